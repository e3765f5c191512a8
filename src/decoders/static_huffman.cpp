// SPDX-License-Identifier: MIT
#include "decoders/static_huffman.h"

#include <cstring>

namespace lzhf {
namespace {

// Reads the lengths of a code of nn symbols (19, or 14, 16 or 17) with an
// nbits-wide count, a 2-bit zero run after `special` lengths (-1: none), and
// builds the small table.  False, the member failed, for a header no encoder
// writes.
bool ReadSmallCode(MemberRun &run, BitState &bits, int nn, int nbits, int special) {
  uint8_t *lengths = Buffer<uint8_t>(run, kPositionLengths);
  uint16_t *table = Buffer<uint16_t>(run, kPositionTable);
  int n = static_cast<int>(Get(run, bits, nbits));
  if (n == 0) {
    // A single symbol of length 0: decoding it consumes no bits.
    uint32_t v = Get(run, bits, nbits);
    if (v >= static_cast<uint32_t>(nn)) return Fail(run);
    std::memset(lengths, 0, static_cast<size_t>(nn));
    FillSingleSymbol(table, 1 << kSmallTableBits, static_cast<int>(v));
    return true;
  }
  if (n > nn) return Fail(run);
  int i = 0;
  while (i < n) {
    uint32_t look = Peek(run, bits, 16);
    int len = static_cast<int>(look >> 13);
    if (len == 7) {
      // Unary extension: a 1 bit for each further length, ended by a 0 bit.
      uint32_t mask = 0x1000;
      while (mask && (look & mask)) {
        ++len;
        mask >>= 1;
      }
      if (len > kMaxCodeLength) return Fail(run);
      Consume(bits, len - 3);
    } else {
      Consume(bits, 3);
    }
    lengths[i++] = static_cast<uint8_t>(len);
    if (i == special) {
      int z = static_cast<int>(Get(run, bits, 2));
      if (i + z > nn) return Fail(run);
      while (z-- > 0) lengths[i++] = 0;
    }
  }
  if (i < nn) std::memset(lengths + i, 0, static_cast<size_t>(nn - i));
  return BuildLookupTable(run, SmallCode(run, nn)) || Fail(run);
}

// Reads the 510 symbol-code lengths coded with the length code and builds
// the symbol table of 2^tableBits entries.
bool ReadSymbolCode(MemberRun &run, BitState &bits, int tableBits) {
  uint8_t *lengths = Buffer<uint8_t>(run, kSymbolLengths);
  uint16_t *table = Buffer<uint16_t>(run, kSymbolTable);
  int n = static_cast<int>(Get(run, bits, 9));
  if (n == 0) {
    uint32_t v = Get(run, bits, 9);
    if (v >= static_cast<uint32_t>(kLh5Symbols)) return Fail(run);
    std::memset(lengths, 0, kLh5Symbols);
    FillSingleSymbol(table, 1 << tableBits, static_cast<int>(v));
    return true;
  }
  if (n > kLh5Symbols) return Fail(run);
  const HuffmanCode lengthCode = SmallCode(run, kLengthCodeSymbols);
  int i = 0;
  while (i < n) {
    const uint32_t t = DecodeSymbol(run, bits, lengthCode);
    if (t == kCorrupt) return false;
    if (t <= 2) {
      int z = t == 0   ? 1
              : t == 1 ? static_cast<int>(Get(run, bits, 4)) + 3
                       : static_cast<int>(Get(run, bits, 9)) + 20;
      if (i + z > kLh5Symbols) return Fail(run);  // a zero run past the alphabet
      std::memset(lengths + i, 0, static_cast<size_t>(z));
      i += z;
    } else {
      lengths[i++] = static_cast<uint8_t>(t - 2);
    }
  }
  std::memset(lengths + i, 0, static_cast<size_t>(kLh5Symbols - i));
  return BuildLookupTable(run, Lh5SymbolCode(run, tableBits)) || Fail(run);
}

// Builds the position steps from the position code's table (np symbols).
void BuildPositionSteps(MemberRun &run, int np) {
  const uint16_t *table = Buffer<uint16_t>(run, kPositionTable);
  uint32_t *steps = PositionSteps(run);
  // The table holds no symbol of np or above: the mask changes none.
  const uint32_t mask = np <= 16 ? 15 : 31;
  for (uint32_t i = 0; i < (1u << kSmallTableBits); ++i) {
    const uint32_t e = table[i];
    if (e >= kTreeEntry) {
      steps[i] = kLongPositionStep;
      continue;
    }
    // A code of `length` bits (at most the table's; 0 for the single symbol
    // of a one-valued code, or where an incomplete code reaches no symbol).
    const uint32_t j = EntrySymbol(e) & mask;
    const uint32_t length = static_cast<uint32_t>(EntryLength(e));
    const uint32_t extra = j ? j - 1 : 0;
    const uint32_t code = i >> (kSmallTableBits - length);
    steps[i] = (((code << extra) ^ ((1u << j) >> 1)) << 5) | (length + extra);
  }
}

}  // namespace

BitState ReadLh5BlockHeader(MemberRun &run, BitState bits, int np, int tableBits, uint32_t *count) {
  if (DataExhausted(run, bits)) return Fail(run, bits);  // output still due, but no data left
  const uint32_t size = Get(run, bits, 16);
  *count = size ? size : 0x10000u;
  if (ReadSmallCode(run, bits, kLengthCodeSymbols, 5, 3) && ReadSymbolCode(run, bits, tableBits) &&
      ReadSmallCode(run, bits, np, PositionCountBits(np), -1))
    BuildPositionSteps(run, np);
  return bits;
}

}  // namespace lzhf
