// SPDX-License-Identifier: MIT
#include "decoders/lh3.h"

#include <cstring>

namespace lzhf {

const int32_t kFixedPositionTables[2][16] = {
    {3, 1, 4, 12, 24, 48, 0},        // "-lh1-": 64 codes of 3 to 8 bits
    {2, 1, 1, 3, 6, 13, 31, 78, 0},  // "-lh3-": 128 codes of 2 to 9 bits
};

void LoadFixedPositionLengths(MemberRun &run, int row) {
  uint8_t *lengths = Buffer<uint8_t>(run, kPositionLengths);
  const int32_t *list = kFixedPositionTables[row];
  int32_t length = list[0];
  int cursor = 1;
  for (int i = 0; i < kFixedPositionCodes[row]; ++i) {
    while (cursor < 16 && list[cursor] == i) {
      ++length;
      ++cursor;
    }
    lengths[i] = static_cast<uint8_t>(length);
  }
}

namespace {

// The parts of a block header; false, the member failed, for one that no
// encoder writes.
bool ReadSymbolLengths(MemberRun &run, BitState &bits) {
  uint8_t *lengths = Buffer<uint8_t>(run, kSymbolLengths);
  for (int i = 0; i < kLh3Symbols; ++i) {
    lengths[i] = Get(run, bits, 1) ? static_cast<uint8_t>(Get(run, bits, 4) + 1) : 0;
    if (i == 2 && lengths[0] == 1 && lengths[1] == 1 && lengths[2] == 1) {
      // A block of a single symbol: every symbol is v and consumes no bits.
      uint32_t v = Get(run, bits, 9);
      if (v >= static_cast<uint32_t>(kLh3Symbols)) return Fail(run);
      std::memset(lengths, 0, kLh3Symbols);
      uint16_t *table = Buffer<uint16_t>(run, kSymbolTable);
      FillSingleSymbol(table, 1 << kSymbolTableBits, static_cast<int>(v));
      return true;
    }
  }
  return BuildLookupTable(run, Lh3SymbolCode(run)) || Fail(run);
}

bool ReadPositionLengths(MemberRun &run, BitState &bits, bool *single) {
  uint8_t *lengths = Buffer<uint8_t>(run, kPositionLengths);
  *single = false;
  for (int i = 0; i < kLh3Positions; ++i) {
    lengths[i] = static_cast<uint8_t>(Get(run, bits, 4));
    if (i == 2 && lengths[0] == 1 && lengths[1] == 1 && lengths[2] == 1) {
      uint32_t v = Get(run, bits, 7);
      std::memset(lengths, 0, kLh3Positions);
      uint16_t *table = Buffer<uint16_t>(run, kPositionTable);
      FillSingleSymbol(table, 1 << kSmallTableBits, static_cast<int>(v));
      *single = true;
      return true;
    }
  }
  return true;
}

}  // namespace

BitState ReadLh3BlockHeader(MemberRun &run, BitState bits, uint32_t *count) {
  if (DataExhausted(run, bits)) return Fail(run, bits);  // output still due, but no data left
  const uint32_t items = Get(run, bits, 16);
  *count = items ? items : 0x10000u;
  if (!ReadSymbolLengths(run, bits)) return bits;
  bool single = false;
  if (Get(run, bits, 1))
    ReadPositionLengths(run, bits, &single);
  else
    LoadFixedPositionLengths(run, 1);
  // A single code filled the table itself.
  if (!single && !BuildLookupTable(run, FixedPositionCode(run, kLh3Positions))) Fail(run);
  return bits;
}

}  // namespace lzhf
