// SPDX-License-Identifier: MIT
#include "decoders/bit_reader.h"

#include "core/host_stream.h"

namespace lzhf {
namespace {

// Reads the next block of compressed data into the I/O buffer, sets s.in and
// s.end to the rest of it and returns its first byte; 0 past the end of the
// data.
uint8_t FillInput(FilterProc &proc, BitState &s) {
  DecoderState &st = proc.decoder;
  if (st.compressedLeft == 0) {
    ++st.overrun;
    return 0;
  }
  uint16_t want = st.compressedLeft > kIoBufferSize ? static_cast<uint16_t>(kIoBufferSize)
                                                     : static_cast<uint16_t>(st.compressedLeft);
  uint16_t got = 0;
  const bool failed = !HostRead(proc.stream, proc.ioBuffer, want, &got);
  if (failed || got < want) {
    // The stream ended (or failed) inside the member: the data is cut short.
    st.inputCut = 1;
    if (!st.salvaging) Fail(proc);
    st.compressedLeft = 0;
  } else {
    st.compressedLeft -= want;
  }
  if (got == 0) {
    ++st.overrun;
    return 0;
  }
  s.in = proc.ioBuffer + 1;
  s.end = proc.ioBuffer + got;
  return proc.ioBuffer[0];
}

inline uint8_t NextInputByte(FilterProc &proc, BitState &s) {
  if (s.in < s.end) return *s.in++;
  return FillInput(proc, s);
}

}  // namespace

BitState RefillSlow(FilterProc &proc, BitState s) {
  // Whole bytes while one more fits: kWordBits - 8 to kWordBits - 1 bits
  // after, as Refill leaves them.
  while (s.count <= kWordBits - 9) {
    s.bits |= static_cast<BitWord>(NextInputByte(proc, s)) << (kWordBits - 8 - s.count);
    s.count += 8;
  }
  return s;
}

BitState NextByteSlow(FilterProc &proc, BitState s, uint8_t *byte) {
  *byte = NextInputByte(proc, s);
  return s;
}

}  // namespace lzhf
