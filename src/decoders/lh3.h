/* SPDX-License-Identifier: MIT */
// "-lh3-": blocks of static Huffman codes over 286 symbols (literals, match
// lengths 3..31, and an escape for 32..287), with position codes sent
// explicitly or taken from a built-in table.  Also the static position
// decoder that "-lh1-" shares.
#pragma once

#include <cstdint>

#include "core/member_run.h"
#include "decoders/bit_reader.h"
#include "decoders/corrupt.h"
#include "decoders/huffman_table.h"
#include "format/format.h"

namespace lzhf {

// Element 0 a starting length; then the position codes, ascending, at which
// the length grows by one; ended by 0.  Row 0 is the table of "-lh1-", row 1
// that of "-lh3-"; kFixedPositionCodes, the codes of each.
extern const int32_t kFixedPositionTables[2][16];
constexpr int kFixedPositionCodes[2] = {kLh1Positions, kLh3Positions};

void LoadFixedPositionLengths(MemberRun &run, int row);
// Reads a block header, its item count into *count, and returns the reader
// after it; a damaged header fails the member.
BitState ReadLh3BlockHeader(MemberRun &run, BitState bits, uint32_t *count);

inline HuffmanCode Lh3SymbolCode(MemberRun &run) {
  return {kLh3Symbols, Buffer<uint8_t>(run, kSymbolLengths), kSymbolTableBits,
          Buffer<uint16_t>(run, kSymbolTable), kLongCodeNodes};
}
// The position code of count symbols (kLh1Positions or kLh3Positions).
inline HuffmanCode FixedPositionCode(MemberRun &run, int count) {
  return {count, Buffer<uint8_t>(run, kPositionLengths), kSmallTableBits,
          Buffer<uint16_t>(run, kPositionTable), kLh3Symbols};
}

// The position operation of "-lh1-" and "-lh3-": a position code of count
// symbols, then its low bits.
inline uint32_t FixedPosition(MemberRun &run, BitState &bits, int count) {
  const uint32_t code = DecodeSymbol(run, bits, FixedPositionCode(run, count));
  if (code == kCorrupt) return kCorrupt;
  return static_cast<uint16_t>((code << kPositionLowBits) + Get(run, bits, kPositionLowBits));
}

struct Lh3Method {
  static constexpr int kWindowBits = kLh3WindowBits;
  static constexpr uint32_t kMatchOffset = MatchOffset(kLh3MinMatch);
  static constexpr bool kReadsPosition = false;

  // The items left in the current block.
  struct Local {
    uint32_t blockRemaining;
  };

  static void Start(MemberRun &run, BitState &bits) { StartBits(run, bits); }
  static void Bind(MemberRun &, Local &local) { local.blockRemaining = 0; }

  static uint32_t Symbol(MemberRun &run, BitState &bits, Local &local) {
    if (local.blockRemaining == 0) {
      uint32_t count = 0;  // apart from local, whose address no call takes
      bits = ReadLh3BlockHeader(run, bits, &count);
      local.blockRemaining = count;
      if (run.failed) return kCorrupt;
    }
    --local.blockRemaining;
    uint32_t s = DecodeSymbol(run, bits, Lh3SymbolCode(run));
    if (s == kLh3Escape) s += Get(run, bits, kEscapeBits);
    return s;
  }

  static uint32_t Position(MemberRun &run, BitState &bits, Local &) {
    return FixedPosition(run, bits, kLh3Positions);
  }
};

}  // namespace lzhf
