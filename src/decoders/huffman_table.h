/* SPDX-License-Identifier: MIT */
// Canonical Huffman decoding tables: a direct table indexed by the top tbits
// bits of the look-ahead, and for codes longer than tbits a tree of two-way
// nodes (left: a 0 bit, right: a 1 bit) hanging from the table entry of the
// code's first tbits bits.
//
// Table entries give symbol and length in one read:
//   below 0x8000:  (symbol << 6) | length, for a code of at most tbits bits
//                  (length 0: the one symbol of a single-valued code);
//   0x8000 | node: the first node of the tree of the longer codes under it;
//   0:             no code reaches this entry (an incomplete code), or, while
//                  a table is built, no tree yet.
// In the tree (the work buffers left and right) a value below nsym is a
// symbol and any other a node number; node numbers of one build start at
// nsym.  Symbols are below 512 in every code of the format.
#pragma once

#include <cstdint>

#include "core/member_run.h"
#include "decoders/bit_reader.h"
#include "decoders/corrupt.h"
#include "format/format.h"

namespace lzhf {

constexpr uint16_t kTreeEntry = 0x8000;
constexpr int kSymbolShift = 6;

// The length sits in the low bits so that a shift of the bit buffer by the
// entry itself (masked to 63, as the machine's shift does) consumes it.
constexpr uint16_t TableEntry(int symbol, int length) {
  return static_cast<uint16_t>((symbol << kSymbolShift) | length);
}
constexpr int EntryLength(uint32_t e) { return static_cast<int>(e & 63u); }
constexpr uint32_t EntrySymbol(uint32_t e) { return e >> kSymbolShift; }
// Fills a table so that every pattern decodes as symbol v, consuming nothing.
void FillSingleSymbol(uint16_t *table, int entries, int v);

struct HuffmanCode {
  int nsym;
  const uint8_t *lengths;
  int tbits;
  uint16_t *table;  // 2^tbits entries
  int nodeLimit;    // node numbers of this build stay below it
};

// Builds the table and overflow tree of a code-length list.  Refuses (false)
// a list with a length above 16, one that over-subscribes the code space, or
// one that needs node numbers at or above nodeLimit; a refused list leaves
// the table in an unspecified but in-range state.  An incomplete code leaves
// the patterns it does not reach decoding as symbol 0 of no bits, and an
// all-zero list all of them.
bool BuildLookupTable(MemberRun &run, const HuffmanCode &code);

// Walks the tree of the longer codes from the entry's node with the bits of
// look (16 bits, the table's bits already counted); the symbol, or kCorrupt
// (the member failed) when the walk would pass 16 bits or leave the node
// arrays (a damaged table).
inline uint32_t WalkTree(MemberRun &run, const HuffmanCode &code, uint32_t e, uint32_t look) {
  const uint16_t *left = Buffer<uint16_t>(run, kLeft);
  const uint16_t *right = Buffer<uint16_t>(run, kRight);
  uint32_t mask = 1u << (15 - code.tbits);
  e &= 0x7FFFu;
  do {
    if (mask == 0 || e >= static_cast<uint32_t>(kLongCodeNodes)) return Fail(run, kCorrupt);
    e = (look & mask) ? right[e] : left[e];
    mask >>= 1;
  } while (e >= static_cast<uint32_t>(code.nsym));
  return e;
}

// Decodes one symbol of a built code: the symbol, or kCorrupt.
inline uint32_t DecodeSymbol(MemberRun &run, BitState &bits, const HuffmanCode &code) {
  const uint32_t look = Peek(run, bits, 16);
  const uint32_t e = code.table[look >> (16 - code.tbits)];
  if (e < kTreeEntry) {
    Consume(bits, EntryLength(e));
    return EntrySymbol(e);
  }
  const uint32_t s = WalkTree(run, code, e, look);
  if (s != kCorrupt) Consume(bits, code.lengths[s]);
  return s;
}

}  // namespace lzhf
