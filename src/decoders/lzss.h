/* SPDX-License-Identifier: MIT */
// The LZSS methods "-lzs-" (2048-byte window, bit stream) and "-lz5-"
// (4096-byte window, byte stream with a flag byte before every eight items).
#pragma once

#include <cstdint>

#include "core/member_run.h"
#include "decoders/bit_reader.h"
#include "decoders/corrupt.h"
#include "format/format.h"

namespace lzhf {

// "-lzs-": a 1-bit flag; 1: an 8-bit literal; 0: an 11-bit position, then a
// 4-bit length value (lengths 2 to 17).
// Both LZSS methods count their own output (Local's written, the bytes
// before the item, modulo 2^32, a multiple of the window) to turn a stored
// position into a distance as they read the match: the driver keeps no
// window position for them.
struct LzsMethod {
  static constexpr int kWindowBits = kLzsWindowBits;
  static constexpr uint32_t kMatchOffset = MatchOffset(kLzsMinMatch);
  static constexpr bool kReadsPosition = false;

  // The bytes decoded; the distance of the match just read.
  struct Local {
    uint32_t written;
    uint32_t distance;
  };

  static void Start(MemberRun &run, BitState &bits) { StartBits(run, bits); }
  static void Bind(MemberRun &, Local &local) { local.written = 0; }

  static uint32_t Symbol(MemberRun &run, BitState &bits, Local &local) {
    constexpr uint32_t mask = (1u << kWindowBits) - 1;
    const uint32_t look = Peek(run, bits, 16);
    if (look & 0x8000) {
      Consume(bits, 9);
      ++local.written;
      return (look >> 7) & 0xFF;
    }
    // A 0 flag, 11 bits of position and 4 of length: exactly 16 bits.
    Consume(bits, 16);
    local.distance = (local.written - ((look >> 4) & 0x7FF) - kLzsPositionBias) & mask;
    local.written += (look & 0xF) + kLzsMinMatch;
    return 256 + (look & 0xF);
  }

  static uint32_t Position(MemberRun &, BitState &, Local &local) { return local.distance; }
};

// Fills the "-lz5-" window with the dictionary its encoder starts from.
void FillLz5Window(uint8_t *window);

// "-lz5-": bit 0 of the flag byte first; 1: a literal byte; 0: two bytes b1,
// b2 with the 12-bit position b1 + ((b2 & 0xF0) << 4) and the length value
// b2 & 0x0F (lengths 3 to 18).  Reading past the member's data is damage.
struct Lz5Method {
  static constexpr int kWindowBits = kLz5WindowBits;
  static constexpr uint32_t kMatchOffset = MatchOffset(kLz5MinMatch);
  static constexpr bool kReadsPosition = false;

  // The flag byte and the items it still flags; the bytes decoded; the
  // distance of the match just read.
  struct Local {
    int32_t flagByte;
    int32_t flagCount;
    uint32_t written;
    uint32_t distance;
  };

  // LArc's dictionary, not spaces, filled at every member's start.
  static constexpr bool kOwnDictionary = true;
  static void Start(MemberRun &run, BitState &) { FillLz5Window(run.blocks[kWindow]); }
  static void Bind(MemberRun &, Local &local) {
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
    if (st.flagCount == 0) {
      uint32_t flags = Byte(run, bits);
      if (flags == kCorrupt) return kCorrupt;
      st.flagByte = static_cast<int32_t>(flags);
      st.flagCount = 8;
    }
    --st.flagCount;
    uint32_t b1 = Byte(run, bits);
    if (b1 == kCorrupt) return kCorrupt;
    uint32_t result;
    if (st.flagByte & 1) {
      result = b1;
      ++st.written;
    } else {
      constexpr uint32_t mask = (1u << kWindowBits) - 1;
      uint32_t b2 = Byte(run, bits);
      if (b2 == kCorrupt) return kCorrupt;
      st.distance = (st.written - (b1 + ((b2 & 0xF0u) << 4)) - kLz5PositionBias) & mask;
      st.written += (b2 & 0x0Fu) + kLz5MinMatch;
      result = (b2 & 0x0Fu) + 0x100u;
    }
    st.flagByte >>= 1;
    return result;
  }

  static uint32_t Position(MemberRun &, BitState &, Local &local) { return local.distance; }
};

}  // namespace lzhf
