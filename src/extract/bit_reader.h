// The bit reader: a member's compressed data as a bit stream, most
// significant bit first.
//
// Guarantees:
//  - Bytes come from the host stream in blocks of up to 8192 through the I/O
//    buffer, and never beyond the member's compressed size (compressedLeft):
//    past it the reader supplies zero bits without end, and never reads into
//    the next member's header.
//  - bitBuffer holds bitCount valid bits left-aligned in 64 bits; after
//    Refill, bitCount >= 57, so any request of up to 32 bits (Peek, Get) or a
//    skip of up to 57 bits is served from the buffer.
//  - A stream that delivers fewer bytes than the compressed size promises
//    sets errorFlag and marks the member corrupt; the missing bytes read as 0.
//  - ConsumedPastEnd tells whether the decoder has taken bits that lie
//    beyond the compressed data: valid data never needs them.
#pragma once

#include <cstdint>

#include "interface/filter_proc.h"

namespace lzhf {

// Reads the next block of compressed data into the I/O buffer and returns
// its first byte; 0 past the end of the data.
uint8_t FillInput(FilterProc &proc);

inline uint8_t NextInputByte(FilterProc &proc) {
  DecoderState &st = proc.decoder;
  if (st.inputPos < st.inputEnd) return proc.ioBuffer[st.inputPos++];
  return FillInput(proc);
}

// Sets up the input of a member whose data begins at the stream's position.
inline void StartInput(FilterProc &proc, uint32_t compressedSize) {
  DecoderState &st = proc.decoder;
  st.compressedLeft = compressedSize;
  st.inputPos = 0;
  st.inputEnd = 0;
  st.overrun = 0;
  st.bitBuffer = 0;
  st.bitCount = 0;
}

inline void Refill(FilterProc &proc) {
  DecoderState &st = proc.decoder;
  while (st.bitCount <= 56) {
    st.bitBuffer |= static_cast<uint64_t>(NextInputByte(proc)) << (56 - st.bitCount);
    st.bitCount += 8;
  }
}

// The next n bits (1 to 32) without consuming them.
inline uint32_t PeekBits(FilterProc &proc, int n) {
  DecoderState &st = proc.decoder;
  if (st.bitCount < n) Refill(proc);
  return static_cast<uint32_t>(st.bitBuffer >> (64 - n));
}

// Consumes n bits (0 to 57).
inline void SkipBits(FilterProc &proc, int n) {
  DecoderState &st = proc.decoder;
  if (st.bitCount < n) Refill(proc);
  st.bitBuffer <<= n;
  st.bitCount -= n;
}

// Returns and consumes the next n bits (0 to 32).
inline uint32_t GetBits(FilterProc &proc, int n) {
  if (n == 0) return 0;
  uint32_t v = PeekBits(proc, n);
  SkipBits(proc, n);
  return v;
}

// The 16-bit look-ahead: the next 16 bits of the stream.
inline uint16_t BitBuffer16(FilterProc &proc) { return static_cast<uint16_t>(PeekBits(proc, 16)); }

// Starts the reader on the member's data: the first 16 bits are available.
inline void StartBits(FilterProc &proc) {
  DecoderState &st = proc.decoder;
  st.bitBuffer = 0;
  st.bitCount = 0;
  Refill(proc);
}

inline bool ConsumedPastEnd(const FilterProc &proc) {
  const DecoderState &st = proc.decoder;
  return static_cast<int64_t>(st.overrun) * 8 > st.bitCount;
}

}  // namespace lzhf
