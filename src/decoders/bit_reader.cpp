// SPDX-License-Identifier: MIT
#include "decoders/bit_reader.h"

#include "core/host_stream.h"

namespace lzhf {
namespace {

// Reads the next block of compressed data into the I/O buffer, sets s.in and
// s.end to the rest of it and returns its first byte; 0 past the end of the
// data.
uint8_t FillInput(MemberRun &run, BitState &s) {
  DecoderState &st = run.decoder;
  if (st.compressedLeft == 0) {
    ++st.overrun;
    return 0;
  }
  uint16_t want = st.compressedLeft > kIoBufferSize ? static_cast<uint16_t>(kIoBufferSize)
                                                    : static_cast<uint16_t>(st.compressedLeft);
  uint16_t got = 0;
  const bool failed = !HostRead(run.stream, run.ioBuffer, want, &got);
  if (failed || got < want) {
    // The stream ended (or failed) inside the member: the data is cut short.
    st.inputCut = 1;
    if (failed) run.streamFailed = 1;
    if (!st.salvaging) Fail(run);
    st.compressedLeft = 0;
  } else {
    st.compressedLeft -= want;
  }
  if (got == 0) {
    ++st.overrun;
    return 0;
  }
  s.in = run.ioBuffer + 1;
  s.end = run.ioBuffer + got;
  return run.ioBuffer[0];
}

inline uint8_t NextInputByte(MemberRun &run, BitState &s) {
  if (s.in < s.end) return *s.in++;
  return FillInput(run, s);
}

}  // namespace

BitState RefillSlow(MemberRun &run, BitState s) {
  // Whole bytes while one more fits: kWordBits - 8 to kWordBits - 1 bits
  // after, as Refill leaves them.
  while (s.count <= kWordBits - 9) {
    s.bits |= static_cast<BitWord>(NextInputByte(run, s)) << (kWordBits - 8 - s.count);
    s.count += 8;
  }
  return s;
}

BitState NextByteSlow(MemberRun &run, BitState s, uint8_t *byte) {
  *byte = NextInputByte(run, s);
  return s;
}

}  // namespace lzhf
