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
struct LzsMethod {
  static constexpr int kWindowBits = kLzsWindowBits;
  static constexpr uint32_t kMatchOffset = MatchOffset(kLzsMinMatch);
  static constexpr bool kReadsPosition = true;

  // The stored position of the match just read.
  struct Local {
    int32_t matchPosition;
  };

  static void Start(MemberRun &run, BitState &bits) { StartBits(run, bits); }
  static void Bind(MemberRun &, Local &) {}

  static uint32_t Symbol(MemberRun &run, BitState &bits, Local &local) {
    const uint32_t look = Peek(run, bits, 16);
    if (look & 0x8000) {
      Consume(bits, 9);
      return (look >> 7) & 0xFF;
    }
    // A 0 flag, 11 bits of position and 4 of length: exactly 16 bits.
    Consume(bits, 16);
    local.matchPosition = static_cast<int32_t>((look >> 4) & 0x7FF);
    return 256 + (look & 0xF);
  }

  static uint32_t Position(MemberRun &run, BitState &, Local &local) {
    constexpr uint32_t mask = (1u << kWindowBits) - 1;
    return static_cast<uint16_t>(run.decoder.windowPos - local.matchPosition - kLzsPositionBias) &
           mask;
  }
};

// Fills the "-lz5-" window with the dictionary its encoder starts from.
void FillLz5Window(uint8_t *window);

// "-lz5-": bit 0 of the flag byte first; 1: a literal byte; 0: two bytes b1,
// b2 with the 12-bit position b1 + ((b2 & 0xF0) << 4) and the length value
// b2 & 0x0F (lengths 3 to 18).  Reading past the member's data is damage.
struct Lz5Method {
  static constexpr int kWindowBits = kLz5WindowBits;
  static constexpr uint32_t kMatchOffset = MatchOffset(kLz5MinMatch);
  static constexpr bool kReadsPosition = true;

  // The flag byte and the items it still flags; the stored position of the
  // match just read.
  struct Local {
    int32_t flagByte;
    int32_t flagCount;
    int32_t matchPosition;
  };

  // LArc's dictionary, not spaces, filled at every member's start.
  static constexpr bool kOwnDictionary = true;
  static void Start(MemberRun &run, BitState &) { FillLz5Window(run.blocks[kWindow]); }
  static void Bind(MemberRun &, Local &local) { local.flagCount = 0; }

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
    } else {
      uint32_t b2 = Byte(run, bits);
      if (b2 == kCorrupt) return kCorrupt;
      st.matchPosition = static_cast<int32_t>(b1 + ((b2 & 0xF0u) << 4));
      result = (b2 & 0x0Fu) + 0x100u;
    }
    st.flagByte >>= 1;
    return result;
  }

  static uint32_t Position(MemberRun &run, BitState &, Local &local) {
    constexpr uint32_t mask = (1u << kWindowBits) - 1;
    return static_cast<uint16_t>(run.decoder.windowPos - local.matchPosition - kLz5PositionBias) &
           mask;
  }
};

}  // namespace lzhf
