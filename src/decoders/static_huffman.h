/* SPDX-License-Identifier: MIT */
// "-lh4-" to "-lh7-" and "-lhx-": blocks of static Huffman codes.
// Each block header gives the block's symbol count (16 bits, 0 for 65536), a
// 19-symbol code for the symbol code's lengths, the 510-symbol code (256
// literals, 254 match lengths), and the position code (the bit length of a
// distance): 14 symbols with a 4-bit count for the 4 and 8 KiB windows of
// "-lh4-" and "-lh5-", 16 and 17 symbols with a 5-bit count for the 32 and
// 64 KiB windows of "-lh6-" and "-lh7-", and 21 for the 1 MiB window of
// "-lhx-".
#pragma once

#include <cstdint>

#include "core/member_run.h"
#include "decoders/bit_reader.h"
#include "decoders/corrupt.h"
#include "decoders/huffman_table.h"
#include "format/format.h"

namespace lzhf {

// The symbol code, with a table of 2^tableBits entries.
inline HuffmanCode Lh5SymbolCode(MemberRun &run, int tableBits) {
  return {kLh5Symbols, Buffer<uint8_t>(run, kSymbolLengths), tableBits,
          Buffer<uint16_t>(run, kSymbolTable), kLongCodeNodes};
}
// The length code and the position code share the small table; their nodes
// stay below the symbol tree's.
inline HuffmanCode SmallCode(MemberRun &run, int nn) {
  return {nn, Buffer<uint8_t>(run, kPositionLengths), kSmallTableBits,
          Buffer<uint16_t>(run, kPositionTable), kLh5Symbols};
}

// Reads a block header whose position code has np symbols (14, 16 or 17),
// its symbol count into *count, and returns the reader after it; a damaged
// header fails the member.
BitState ReadLh5BlockHeader(MemberRun &run, BitState bits, int np, int tableBits, uint32_t *count);

// The position steps: for each entry of the position code's table, the
// position d that its code and the extra bits after it give, in one value,
// so that a position takes one table read, two shifts and an exclusive or.
// A step is (x << 5) | n: the code and its extra bits are the next n bits
// (0 to 27), and those n bits as a number, exclusive-or x, are d.  (The
// number is the code's c, shifted up by the e extra bits, plus the extra
// bits; d is 2^e plus the extra bits, or 0 for code 0: x is c << e xor
// 2^e, or c for code 0, whose e is 0.)  kLongPositionStep marks an entry
// of the codes longer than the table's bits, which walk the tree.  The
// steps live in the child buffer, which only the adaptive methods use
// otherwise; the block header builds them after the position code.
constexpr uint32_t kLongPositionStep = 31;
constexpr int kMaxStepBits = 27;
constexpr int StepBits(uint32_t step) { return static_cast<int>(step & 31u); }
constexpr uint32_t StepXor(uint32_t step) { return step >> 5; }
inline uint32_t *PositionSteps(MemberRun &run) { return Buffer<uint32_t>(run, kChild); }
static_assert((1u << kSmallTableBits) * sizeof(uint32_t) <= kWorkBufferSizes[kChild]);

// TableBits: the symbol table's index bits, kSymbolTableBits or, for small
// members, kSmallMemberTableBits.  A small member's blocks are short and
// their codes rarely longer than 10 bits: a table of 1024 entries is built
// four times faster than one of 4096, and the rare longer codes take the
// tree.
constexpr int kSmallMemberTableBits = 10;
template <int WindowBits, int TableBits = kSymbolTableBits>
struct Lh5Method {
  static_assert(TableBits <= kSymbolTableBits && WindowBits <= kLhxWindowBits);
  static constexpr int kWindowBits = WindowBits;
  static constexpr uint32_t kMatchOffset = MatchOffset(kLh5MinMatch);
  static constexpr bool kReadsPosition = false;
  static constexpr int kPositions = PositionCodes(WindowBits);
  // Extra bits after the longest position code: np - 2 (12, 14, 15 or 19).
  static constexpr int kMaxExtra = kPositions - 2;
  // Bits a symbol step makes sure of before its table read: a symbol code
  // from the table (at most 12 bits), then a position code from its table
  // (at most 8) and its extra bits.  32, 34, 35 or 39: within the 56 a refill
  // leaves.
  static constexpr int kItemBits = kSymbolTableBits + kSmallTableBits + kMaxExtra;

  static void Start(MemberRun &run, BitState &bits) { StartBits(run, bits); }

  // With a 64-bit reader one refill serves a whole item: the symbol leaves at
  // least 8 + kMaxExtra bits, enough for a position code found in the table
  // (at most 8 bits) and its extra bits.  A 32-bit reader holds 24 bits
  // after a refill: the symbol and the position each make sure of their own
  // (8 + kMaxExtra is at most 23).  EnsureForItem: on i686 the loops' times
  // fell by 8-15% when the refills lost their test; the 64-bit reader loses
  // 5-10% by it.
  static constexpr bool kOneRefill = kWordBits >= 64;
  // The 32-bit reader and the 19 extra bits of "-lhx-": the position code
  // and its extra bits do not fit in one refill, and the extra bits are made
  // sure of after the code is consumed.
  static constexpr bool kSplitExtra = !kOneRefill && kSmallTableBits + kMaxExtra > kMaxEnsure;
  static constexpr int kPositionBits = kSplitExtra ? kSmallTableBits : kSmallTableBits + kMaxExtra;
  static_assert(kOneRefill ? kItemBits <= kMaxEnsure
                           : kPositionBits <= kMaxEnsure && kMaxExtra <= kMaxEnsure);
  // A position code from the table and its extra bits in hand together
  // (all but the 32-bit reader's "-lhx-"): one step gives the position.
  static constexpr bool kStepped = !kSplitExtra;
  static_assert(kSmallTableBits + kMaxExtra <= kMaxStepBits);

  // The tables stay where the block header put them; the loop keeps their
  // addresses and the block's count (less one) in registers.
  struct Local {
    const uint16_t *symbols;
    const uint16_t *positions;  // where not kStepped
    const uint32_t *steps;      // where kStepped
    int32_t blockLeft;
  };

  static void Bind(MemberRun &run, Local &local) {
    local.symbols = Buffer<uint16_t>(run, kSymbolTable);
    local.positions = Buffer<uint16_t>(run, kPositionTable);
    local.steps = PositionSteps(run);
    local.blockLeft = -1;  // a block header first
  }

  static uint32_t Symbol(MemberRun &run, BitState &bits, Local &local) {
    if (--local.blockLeft < 0) {
      uint32_t count = 0;  // apart from local, whose address no call takes
      bits = ReadLh5BlockHeader(run, bits, kPositions, TableBits, &count);
      local.blockLeft = static_cast<int32_t>(count) - 1;
      if (run.failed) return kCorrupt;
    }
    EnsureForItem(run, bits, kOneRefill ? kItemBits : 16);
    const uint32_t e = local.symbols[bits.bits >> (kWordBits - TableBits)];
    // Literals first: one test tells them from matches and tree entries.
    if (e < TableEntry(256, 0)) {
      Consume(bits, EntryLength(e));
      return EntrySymbol(e);
    }
    if (e < kTreeEntry) {
      Consume(bits, EntryLength(e));
      return EntrySymbol(e);
    }
    const HuffmanCode code = Lh5SymbolCode(run, TableBits);
    const uint32_t s = WalkTree(run, code, e, static_cast<uint32_t>(bits.bits >> (kWordBits - 16)));
    if (s == kCorrupt) return kCorrupt;
    Consume(bits, code.lengths[s]);
    if (kOneRefill) Ensure(run, bits, kSmallTableBits + kMaxExtra);
    return s;
  }

  // Position code j gives d = 0 for j = 0, else 2^(j-1) plus j - 1 extra
  // bits: up to 8191, 32767, 65535 or 1048575, less than the window.
  static uint32_t Position(MemberRun &run, BitState &bits, Local &local) {
    if (!kOneRefill) EnsureForItem(run, bits, kPositionBits);
    const uint32_t index = static_cast<uint32_t>(bits.bits >> (kWordBits - kSmallTableBits));
    if constexpr (kStepped) {
      const uint32_t step = local.steps[index];
      if (step != kLongPositionStep) {
        const int n = StepBits(step);
        const uint32_t v = static_cast<uint32_t>((bits.bits >> 1) >> (kWordBits - 1 - n));
        Consume(bits, n);
        return v ^ StepXor(step);
      }
    }
    const uint32_t e =
        kStepped ? Buffer<uint16_t>(run, kPositionTable)[index] : local.positions[index];
    uint32_t j, length;
    if (e < kTreeEntry) {
      j = EntrySymbol(e);
      length = static_cast<uint32_t>(EntryLength(e));
      if constexpr (kSplitExtra) {
        Consume(bits, static_cast<int>(length));
        length = 0;
        Ensure(run, bits, kMaxExtra);
      }
    } else {
      // A code longer than the table's bits: up to 16 bits and kMaxExtra extra.
      Ensure(run, bits, kOneRefill ? kMaxCodeLength + kMaxExtra : kMaxCodeLength);
      const HuffmanCode code = SmallCode(run, kPositions);
      j = WalkTree(run, code, e, static_cast<uint32_t>(bits.bits >> (kWordBits - 16)));
      if (j == kCorrupt) return kCorrupt;
      length = code.lengths[j];
      if (!kOneRefill) {
        Consume(bits, static_cast<int>(length));
        length = 0;
        Ensure(run, bits, kMaxExtra);
      }
    }
    j &= kPositions <= 16 ? 15 : 31;  // below kPositions: the table holds no other symbol
    const uint32_t extra = j ? j - 1 : 0;
    const BitWord after = bits.bits << length;
    const uint32_t d =
        ((1u << j) >> 1) + static_cast<uint32_t>((after >> 1) >> (kWordBits - 1 - extra));
    Consume(bits, static_cast<int>(length + extra));
    return d;
  }
};

}  // namespace lzhf
