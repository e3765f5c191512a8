/* SPDX-License-Identifier: MIT */
// The bit reader: a member's compressed data as a bit stream, most
// significant bit first.  One reader serves block headers and data alike.
//
// Its state is a value, BitState, that the decoding loop keeps in registers:
// no code out of line takes its address (so that stores to the window cannot
// alias it); what runs out of line (a block header, the slow refill) takes it
// by value and returns it.
//
// Guarantees:
//  - Bytes come from the host stream in blocks of up to 8192 through the I/O
//    buffer, and never beyond the member's compressed size: past it the
//    reader supplies zero bits without end, and never reads into the next
//    member's header.
//  - After Ensure(n), at least n bits are in hand, for any n up to
//    kMaxEnsure (56 where the word is 64 bits, 24 where it is 32): Peek and
//    Consume of up to n bits then need no refill.  Peek and Get ensure their
//    own bits.
//  - A stream that delivers fewer bytes than the compressed size promises
//    fails the member (Fail; not while the driver salvages it) and marks
//    the input cut: the missing bytes read as 0.  A read that reports
//    failure marks the run's stream as failed too.
//  - ConsumedPastEnd tells whether the decoder has taken bits that lie
//    beyond the compressed data: valid data never needs them.
#pragma once

#include <cstdint>

#include "core/member_run.h"
#include "decoders/bit_word.h"

namespace lzhf {

// The bits a refill leaves at the least: whole bytes up to a word less 8.
constexpr int kMaxEnsure = kWordBits - 8;

// Invariant: count is below kWordBits, and the top `count` bits of `bits`
// are the next bits of the stream;
// the bits below them are either zero or the correct bits that follow (a
// wide refill loads more than it counts), so or-ing the same bytes in again
// is harmless.  Then come the bytes in..end-1 of the I/O buffer, then the
// member's bytes still on the stream (the run's compressedLeft), then
// zero bits without end.
struct BitState {
  BitWord bits;
  int32_t count;
  const uint8_t *in;
  const uint8_t *end;
};

// A reader on a member whose compressedSize bytes of data begin at the
// stream's position; nothing is read yet.
inline BitState StartInput(MemberRun &run, uint64_t compressedSize) {
  DecoderState &st = run.decoder;
  st.compressedLeft = compressedSize;
  st.overrun = 0;
  st.inputCut = 0;
  return {0, 0, run.ioBuffer, run.ioBuffer};
}

// Refills byte by byte through the I/O buffer's fill (its end, or past the
// member's data).  Out of line and by value, so the loop's state stays local.
BitState RefillSlow(MemberRun &run, BitState s);

inline BitWord ByteSwap(uint64_t w) { return static_cast<BitWord>(__builtin_bswap64(w)); }
inline BitWord ByteSwap(uint32_t w) { return __builtin_bswap32(w); }

// After it, s.count >= kMaxEnsure.  It may come at any time: with kMaxEnsure
// bits or more in hand it takes no byte (and ors in only the bits that
// follow).
inline void Refill(MemberRun &run, BitState &s) {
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
    s = RefillSlow(run, s);
  }
}

// Starts the reader on the member's data: its first bits are read.
inline void StartBits(MemberRun &run, BitState &s) { Refill(run, s); }

// Makes sure of n bits (up to kMaxEnsure).
inline void Ensure(MemberRun &run, BitState &s, int n) {
  if (s.count < n) Refill(run, s);
}

// Ensure for a decoding loop's item, whose bits in hand depend on the codes
// before it: the 32-bit reader refills without the test, a branch that the
// processor cannot foretell there, and cheaper to skip than to mispredict
// (the refill of a word is a handful of instructions); the 64-bit reader,
// which needs a refill only every few items, keeps the test.
inline void EnsureForItem(MemberRun &run, BitState &s, int n) {
  if constexpr (kWordBits < 64) {
    Refill(run, s);
  } else {
    Ensure(run, s, n);
  }
}

// The next n bits (1 to kMaxEnsure), not consumed.
inline uint32_t Peek(MemberRun &run, BitState &s, int n) {
  Ensure(run, s, n);
  return static_cast<uint32_t>(s.bits >> (kWordBits - n));
}

// Consumes n bits that an Ensure or Peek of at least n made available.
inline void Consume(BitState &s, int n) {
  s.bits <<= n;
  s.count -= n;
}

// Returns and consumes n bits (0 to kMaxEnsure).
inline uint32_t Get(MemberRun &run, BitState &s, int n) {
  if (n == 0) return 0;
  uint32_t v = Peek(run, s, n);
  Consume(s, n);
  return v;
}

// The next byte of a byte-aligned stream ("-lz5-"), which uses no bits,
// when the I/O buffer's block is used up: into *byte (0 past the data), and
// the reader after it.
BitState NextByteSlow(MemberRun &run, BitState s, uint8_t *byte);

// True once the decoder has taken bits that lie beyond the compressed data.
inline bool ConsumedPastEnd(const MemberRun &run, const BitState &s) {
  return static_cast<int64_t>(run.decoder.overrun) * 8 > s.count;
}

// True when every bit of the member's data has been consumed: a block header
// due now would be read from nothing but the zeros past the end.
inline bool DataExhausted(const MemberRun &run, const BitState &s) {
  return run.decoder.compressedLeft == 0 && s.in >= s.end &&
         static_cast<int64_t>(run.decoder.overrun) * 8 >= s.count;
}

}  // namespace lzhf
