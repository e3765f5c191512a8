/* SPDX-License-Identifier: MIT */
// The LZSS methods "-lzs-" (2048-byte window, bit stream) and "-lz5-"
// (4096-byte window, byte stream with a flag byte before every eight items).
#pragma once

#include <cstdint>

#include "core/member_run.h"
#include "decoders/bit_reader.h"
#include "decoders/bit_word.h"
#include "decoders/corrupt.h"
#include "format/format.h"

namespace lzhf {

// "-lzs-": a 1-bit flag; 1: an 8-bit literal; 0: an 11-bit position, then a
// 4-bit length value (lengths 2 to 17).
// Both LZSS methods store a position of the encoder's ring, not a distance:
// the driver passes the window position of the match (pos) to Position,
// which turns it into one.  The window's size is the ring's and every
// window starts at a multiple of it, so pos is the bytes decoded before the
// match modulo the ring: the methods need no count of their own.
struct LzsMethod {
  static constexpr int kWindowBits = kLzsWindowBits;
  static constexpr uint32_t kMatchOffset = MatchOffset(kLzsMinMatch);
  static constexpr bool kReadsPosition = false;

  // The ring position of the match just read.
  struct Local {
    uint32_t stored;
  };

  static void Start(MemberRun &run, BitState &bits) { StartBits(run, bits); }
  static void Bind(MemberRun &, Local &) {}

  static uint32_t Symbol(MemberRun &run, BitState &bits, Local &local) {
    EnsureForItem(run, bits, 16);
    const uint32_t look = static_cast<uint32_t>(bits.bits >> (kWordBits - 16));
    if (look & 0x8000) {
      Consume(bits, 9);
      return (look >> 7) & 0xFF;
    }
    // A 0 flag, 11 bits of position and 4 of length: exactly 16 bits.
    Consume(bits, 16);
    local.stored = look >> 4;  // the flag bit is 0
    return 256 + (look & 0xF);
  }

  static uint32_t Position(MemberRun &, BitState &, Local &local, uint32_t pos) {
    constexpr uint32_t mask = (1u << kWindowBits) - 1;
    return (pos - local.stored - kLzsPositionBias) & mask;
  }
};

// Fills the "-lz5-" window with the dictionary its encoder starts from.
void FillLz5Window(uint8_t *window);

// "-lz5-": bit 0 of the flag byte first; 1: a literal byte; 0: two bytes b1,
// b2 with the 12-bit position b1 + ((b2 & 0xF0) << 4) and the length value
// b2 & 0x0F (lengths 3 to 18).  Reading past the member's data is damage.
//
// Two forms of its state, by the measurement of each target: where the word
// is 32 bits (i686, eight registers), the flags and their count share one
// register and the position comes from the driver's window position, so
// that the loop keeps its state out of memory (binary data: 8% less time);
// with 64-bit words, where the registers suffice, a flag count and the
// method's own count of bytes run 4-6% faster on the same data.
struct Lz5Method {
  static constexpr int kWindowBits = kLz5WindowBits;
  static constexpr uint32_t kMatchOffset = MatchOffset(kLz5MinMatch);
  static constexpr bool kReadsPosition = false;
  static constexpr bool kOwnCount = kWordBits >= 64;

  // kOwnCount: the flag byte and the flags it still holds, the bytes
  // decoded (modulo 2^32, a multiple of the window), the distance of the
  // match just read.  Else: the flags not yet used, lowest first, above them
  // a 1 bit that marks their end (1 alone: a flag byte is due), and the ring
  // position of the match just read.
  struct Local {
    uint32_t flags;
    uint32_t flagCount;
    uint32_t written;
    uint32_t stored;
  };

  // LArc's dictionary, not spaces, filled at every member's start.
  static constexpr bool kOwnDictionary = true;
  static void Start(MemberRun &run, BitState &) { FillLz5Window(run.blocks[kWindow]); }
  static void Bind(MemberRun &, Local &local) {
    local.flags = kOwnCount ? 0 : 1;
    local.flagCount = 0;
    local.written = 0;
  }

  // A byte past the member's data is damage.
  static uint32_t Byte(MemberRun &run, BitState &bits) {
    if (bits.in < bits.end) return *bits.in++;
    uint8_t b;
    bits = NextByteSlow(run, bits, &b);
    return run.decoder.overrun ? Fail(run, kCorrupt) : b;
  }

  static uint32_t Symbol(MemberRun &run, BitState &bits, Local &st) {
    if (kOwnCount ? st.flagCount == 0 : st.flags == 1) {
      const uint32_t flags = Byte(run, bits);
      if (flags == kCorrupt) return kCorrupt;
      st.flags = kOwnCount ? flags : flags | 0x100u;
      st.flagCount = 8;
    }
    if (kOwnCount) --st.flagCount;
    const uint32_t b1 = Byte(run, bits);
    if (b1 == kCorrupt) return kCorrupt;
    uint32_t result;
    if (st.flags & 1) {
      result = b1;
      if (kOwnCount) ++st.written;
    } else {
      const uint32_t b2 = Byte(run, bits);
      if (b2 == kCorrupt) return kCorrupt;
      st.stored = b1 + ((b2 & 0xF0u) << 4);
      if (kOwnCount) {
        constexpr uint32_t mask = (1u << kWindowBits) - 1;
        st.stored = (st.written - st.stored - kLz5PositionBias) & mask;
        st.written += (b2 & 0x0Fu) + kLz5MinMatch;
      }
      result = (b2 & 0x0Fu) + 0x100u;
    }
    st.flags >>= 1;
    return result;
  }

  static uint32_t Position(MemberRun &, BitState &, Local &local, uint32_t pos) {
    constexpr uint32_t mask = (1u << kWindowBits) - 1;
    return kOwnCount ? local.stored : (pos - local.stored - kLz5PositionBias) & mask;
  }
};

}  // namespace lzhf
