// "-lh4-", "-lh5-", "-lh6-" and "-lh7-": blocks of static Huffman codes.
// Each block header gives the block's symbol count (16 bits, 0 for 65536), a
// 19-symbol code for the symbol code's lengths, the 510-symbol code (256
// literals, 254 match lengths), and the position code (the bit length of a
// distance): 14 symbols with a 4-bit count for the 4 and 8 KiB windows of
// "-lh4-" and "-lh5-", 16 and 17 symbols with a 5-bit count for the 32 and
// 64 KiB windows of "-lh6-" and "-lh7-".
#pragma once

#include <cstdint>

#include "decoders/huffman_table.h"
#include "extract/bit_reader.h"
#include "extract/driver.h"
#include "interface/filter_proc.h"

namespace lzhf {

constexpr int kLh5Symbols = 510;
constexpr int kLh5Positions = 14;
constexpr int kLengthCodeSymbols = 19;

// The position alphabet of a window: codes 0 to np - 1 reach distances up to
// 2^(np - 1), so "-lh6-" (15 bits) has 16 and "-lh7-" (16 bits) 17; "-lh4-"
// keeps the 14 codes of "-lh5-".  The count of their lengths in a block
// header is 4 bits wide for 14 codes and 5 bits for more.
constexpr int PositionCodes(int windowBits) { return windowBits <= 13 ? kLh5Positions : windowBits + 1; }
constexpr int PositionCountBits(int positions) { return positions <= kLh5Positions ? 4 : 5; }

inline HuffmanCode Lh5SymbolCode(FilterProc &proc) {
  return {kLh5Symbols, Buffer<uint8_t>(proc, kSymbolLengths), proc.decoder.symbolTableBits,
          Buffer<uint16_t>(proc, kSymbolTable), kTreeNodes};
}
// The length code and the position code share the small table; their nodes
// stay below the symbol tree's.
inline HuffmanCode SmallCode(FilterProc &proc, int nn) {
  return {nn, Buffer<uint8_t>(proc, kPositionLengths), 8, Buffer<uint16_t>(proc, kPositionTable),
          kLh5Symbols};
}

// Reads the lengths of a code of nn symbols (19, or 14, 16 or 17) with an
// nbits-wide count, a 2-bit zero run after `special` lengths (-1: none), and
// builds the small table.  False for a header no encoder writes.
bool ReadSmallCode(FilterProc &proc, int nn, int nbits, int special);
// Reads the 510 symbol-code lengths coded with the length code.
bool ReadSymbolCode(FilterProc &proc);
// Reads a block header whose position code has np symbols (14, 16 or 17);
// false (member corrupt) for a damaged one.
bool ReadLh5BlockHeader(FilterProc &proc, int np);

// TableBits: the symbol table's index bits.  A small member's blocks are
// short and their codes rarely longer than 10 bits: a table of 1024 entries
// is built four times faster than one of 4096, and the rare longer codes take
// the tree.
template <int WindowBits, int TableBits = 12>
struct Lh5Method {
  static_assert(TableBits <= 12 && WindowBits <= 16);
  static constexpr int kWindowBits = WindowBits;
  static constexpr uint32_t kMatchOffset = 253;
  static constexpr uint32_t kMaxMatch = kLh5Symbols - 1 - kMatchOffset;  // 256
  static constexpr bool kReadsPosition = false;
  static constexpr int kPositions = PositionCodes(WindowBits);
  // Extra bits after the longest position code: np - 2 (12, 14 or 15).
  static constexpr int kMaxExtra = kPositions - 2;
  // Bits a symbol step makes sure of before its table read: a symbol code
  // from the table (at most 12 bits), then a position code from its table
  // (at most 8) and its extra bits.  32, 34 or 35: within the 56 a refill
  // leaves.
  static constexpr int kItemBits = 12 + 8 + kMaxExtra;

  static void Start(FilterProc &proc) {
    StartBits(proc);
    proc.decoder.blockLeft = 0;
    proc.decoder.symbolTableBits = TableBits;
  }

  // The tables stay where the block header put them; the loop keeps their
  // addresses and the block's count (less one) in registers.
  struct Local {
    const uint16_t *symbols;
    const uint16_t *positions;
    int32_t blockLeft;
  };

  static void Bind(FilterProc &proc, Local &local) {
    local.symbols = Buffer<uint16_t>(proc, kSymbolTable);
    local.positions = Buffer<uint16_t>(proc, kPositionTable);
    local.blockLeft = static_cast<int32_t>(proc.decoder.blockLeft) - 1;
  }

  // With a 64-bit reader one refill serves a whole item: the symbol leaves at
  // least 8 + kMaxExtra bits, enough for a position code found in the table
  // (at most 8 bits) and its extra bits.  A 32-bit reader holds 24 bits
  // after a refill: the symbol and the position each make sure of their own
  // (8 + kMaxExtra is at most 23).
  static constexpr bool kOneRefill = kWordBits >= 64;
  static_assert(kOneRefill ? kItemBits <= kWordBits - 8 : 8 + kMaxExtra <= kWordBits - 8);

  static uint32_t Symbol(FilterProc &proc, BitState &bits, Local &local) {
    if (--local.blockLeft < 0) {
      StoreBits(proc, bits);
      bool ok = ReadLh5BlockHeader(proc, kPositions);
      bits = LoadBits(proc);
      local.blockLeft = static_cast<int32_t>(proc.decoder.blockLeft) - 1;
      if (!ok) return kCorrupt;
    }
    Ensure(proc, bits, kOneRefill ? kItemBits : 16);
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
    const HuffmanCode code = Lh5SymbolCode(proc);
    int s = WalkTree(proc, code, e, static_cast<uint32_t>(bits.bits >> (kWordBits - 16)));
    if (s < 0) return kCorrupt;
    Consume(bits, code.lengths[s]);
    if (kOneRefill) Ensure(proc, bits, 8 + kMaxExtra);
    return static_cast<uint32_t>(s);
  }

  // Position code j gives d = 0 for j = 0, else 2^(j-1) plus j - 1 extra
  // bits: up to 8191, 32767 or 65535, less than the window.
  static uint32_t Position(FilterProc &proc, BitState &bits, Local &local) {
    if (!kOneRefill) Ensure(proc, bits, 8 + kMaxExtra);
    const uint32_t e = local.positions[bits.bits >> (kWordBits - 8)];
    uint32_t j, length;
    if (e < kTreeEntry) {
      j = EntrySymbol(e);
      length = static_cast<uint32_t>(EntryLength(e));
    } else {
      // A code longer than 8 bits: up to 16 bits and kMaxExtra extra.
      Ensure(proc, bits, kOneRefill ? 16 + kMaxExtra : 16);
      const HuffmanCode code = SmallCode(proc, kPositions);
      const int walked =
          WalkTree(proc, code, e, static_cast<uint32_t>(bits.bits >> (kWordBits - 16)));
      if (walked < 0) return kCorrupt;
      j = static_cast<uint32_t>(walked);
      length = code.lengths[j];
      if (!kOneRefill) {
        Consume(bits, static_cast<int>(length));
        length = 0;
        Ensure(proc, bits, kMaxExtra);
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

// The driver loops of "-lh4-" to "-lh7-" are built in their own unit
// (extract/static_huffman_loops.cpp), with the scheduling options that
// 32-bit builds need.
extern template void RunDriver<Lh5Method<12>, kChunk>(FilterProc &);
extern template void RunDriver<Lh5Method<13>, kChunk>(FilterProc &);
extern template void RunDriver<Lh5Method<12, 10>, kChunk>(FilterProc &);
extern template void RunDriver<Lh5Method<13, 10>, kChunk>(FilterProc &);
extern template void RunDriver<Lh5Method<15>, kChunk>(FilterProc &);
extern template void RunDriver<Lh5Method<16>, kChunk>(FilterProc &);
extern template void RunDriver<Lh5Method<15, 10>, kChunk>(FilterProc &);
extern template void RunDriver<Lh5Method<16, 10>, kChunk>(FilterProc &);

}  // namespace lzhf
