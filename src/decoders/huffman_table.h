// Canonical Huffman decoding tables: a direct table indexed by the top tbits
// bits of the look-ahead, and for codes longer than tbits a tree of two-way
// nodes (left: a 0 bit, right: a 1 bit) hanging from the table entry of the
// code's first tbits bits.  An entry below nsym is a symbol; an entry at or
// above it is a node number.  Node numbers of one build start at nsym.
#pragma once

#include <cstdint>

#include "extract/bit_reader.h"
#include "interface/filter_proc.h"

namespace lzhf {

constexpr int kTreeNodes = 1019;  // entries of left and right
constexpr int kMaxCodeLength = 16;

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
// the table in an unspecified but in-range state.  An all-zero list leaves
// the table untouched; an incomplete code leaves the patterns it does not
// reach decoding as symbol 0.
bool BuildLookupTable(FilterProc &proc, const HuffmanCode &code);

// Decodes one symbol of a built code from the bit reader.  -1 when the tree
// walk would pass 16 bits (a table from a refused build).
inline int DecodeSymbol(FilterProc &proc, const HuffmanCode &code) {
  const uint32_t look = PeekBits(proc, 16);
  uint32_t e = code.table[look >> (16 - code.tbits)];
  if (e >= static_cast<uint32_t>(code.nsym)) {
    const uint16_t *left = Buffer<uint16_t>(proc, kLeft);
    const uint16_t *right = Buffer<uint16_t>(proc, kRight);
    uint32_t mask = 1u << (15 - code.tbits);
    do {
      if (mask == 0 || e >= static_cast<uint32_t>(kTreeNodes)) return -1;
      e = (look & mask) ? right[e] : left[e];
      mask >>= 1;
    } while (e >= static_cast<uint32_t>(code.nsym));
  }
  SkipBits(proc, code.lengths[e]);
  return static_cast<int>(e);
}

}  // namespace lzhf
