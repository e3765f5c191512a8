// The bit reader: a member's compressed data as a bit stream, most
// significant bit first.
//
// Guarantees:
//  - Bytes come from the host stream in blocks of up to 8192 through the I/O
//    buffer, and never beyond the member's compressed size (compressedLeft):
//    past it the reader supplies zero bits without end, and never reads into
//    the next member's header.
//  - bitBuffer holds bitCount valid bits left-aligned in a machine word
//    (BitWord: 64 bits on 64-bit targets, 32 on 32-bit ones, where a 64-bit
//    buffer would take two registers and several instructions per shift);
//    after Refill, bitCount >= kWordBits - 7 (57 or 25), so a request of up to
//    that many bits (Peek, Get, a skip) is served from the buffer.
//  - A stream that delivers fewer bytes than the compressed size promises
//    sets errorFlag and marks the member corrupt; the missing bytes read as 0.
//  - ConsumedPastEnd tells whether the decoder has taken bits that lie
//    beyond the compressed data: valid data never needs them.
#pragma once

#include <cstdint>

#include "interface/filter_proc.h"

namespace lzhf {

constexpr int kWordBits = 8 * static_cast<int>(sizeof(BitWord));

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
  while (st.bitCount <= kWordBits - 8) {
    st.bitBuffer |= static_cast<BitWord>(NextInputByte(proc)) << (kWordBits - 8 - st.bitCount);
    st.bitCount += 8;
  }
}

// The next n bits (1 to kWordBits - 7) without consuming them.
inline uint32_t PeekBits(FilterProc &proc, int n) {
  DecoderState &st = proc.decoder;
  if (st.bitCount < n) Refill(proc);
  return static_cast<uint32_t>(st.bitBuffer >> (kWordBits - n));
}

// Consumes n bits (0 to kWordBits - 7).
inline void SkipBits(FilterProc &proc, int n) {
  DecoderState &st = proc.decoder;
  if (st.bitCount < n) Refill(proc);
  st.bitBuffer <<= n;
  st.bitCount -= n;
}

// Returns and consumes the next n bits (0 to kWordBits - 7).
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

// ---------------------------------------------------------------------------
// The same reader for the decoding loops: its state as a value that lives in
// registers (no address taken, so stores to the window cannot alias it),
// refilled a word at a time while the I/O buffer holds a word more.
//
// Invariant: the top `count` bits of `bits` are the next bits of the stream;
// the bits below them are either zero or the correct bits that follow (a
// wide refill loads more than it counts), so or-ing the same bytes in again
// is harmless.  The proc's fields hold the state whenever code outside the
// loop (block headers, the fill of the I/O buffer) runs: StoreBits before
// such a call, LoadBits after it.

struct BitState {
  BitWord bits;
  int32_t count;
  const uint8_t *in;
  const uint8_t *end;
};

inline BitState LoadBits(const FilterProc &proc) {
  const DecoderState &st = proc.decoder;
  return {st.bitBuffer, st.bitCount, proc.ioBuffer + st.inputPos, proc.ioBuffer + st.inputEnd};
}

inline void StoreBits(FilterProc &proc, const BitState &s) {
  DecoderState &st = proc.decoder;
  st.bitBuffer = s.bits;
  st.bitCount = s.count;
  st.inputPos = static_cast<uint16_t>(s.in - proc.ioBuffer);
  st.inputEnd = static_cast<uint16_t>(s.end - proc.ioBuffer);
}

// Refills byte by byte through the I/O buffer's fill (its end, or past the
// member's data).  Out of line and by value, so the loop's state stays local.
BitState RefillSlow(FilterProc &proc, BitState s);

inline BitWord ByteSwap(uint64_t w) { return static_cast<BitWord>(__builtin_bswap64(w)); }
inline BitWord ByteSwap(uint32_t w) { return __builtin_bswap32(w); }

// After it, s.count >= kWordBits - 8 (56 or 24).
inline void RefillFast(FilterProc &proc, BitState &s) {
  if (s.end - s.in >= static_cast<int>(sizeof(BitWord))) {
    BitWord w;
    __builtin_memcpy(&w, s.in, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    w = ByteSwap(w);  // the stream's bytes, first byte highest
#endif
    s.bits |= w >> s.count;
    // Whole bytes up to kWordBits-8 .. kWordBits-1 bits: count + 8 * take is
    // kWordBits - 8 + count % 8.
    s.in += (kWordBits - 1 - s.count) >> 3;
    s.count |= kWordBits - 8;
  } else {
    s = RefillSlow(proc, s);
  }
}

inline void Ensure(FilterProc &proc, BitState &s, int n) {
  if (s.count < n) RefillFast(proc, s);
}

// The next n bits (1 to kWordBits - 8), not consumed.
inline uint32_t Peek(FilterProc &proc, BitState &s, int n) {
  Ensure(proc, s, n);
  return static_cast<uint32_t>(s.bits >> (kWordBits - n));
}

// Consumes n bits that a Peek of at least n made available.
inline void Consume(BitState &s, int n) {
  s.bits <<= n;
  s.count -= n;
}

// Returns and consumes n bits (0 to kWordBits - 8).
inline uint32_t Get(FilterProc &proc, BitState &s, int n) {
  if (n == 0) return 0;
  uint32_t v = Peek(proc, s, n);
  Consume(s, n);
  return v;
}

// The next byte of a byte-aligned stream ("-lz5-"), which uses no bits.
uint8_t NextByteSlow(FilterProc &proc, BitState &s);
inline uint8_t NextByte(FilterProc &proc, BitState &s) {
  if (s.in < s.end) return *s.in++;
  return NextByteSlow(proc, s);
}

}  // namespace lzhf
