#include "decoders/static_huffman.h"

#include <cstring>

namespace lzhf {

namespace {
// True when every bit of the member's data has been consumed: a block header
// due now would be read from nothing but the zeros past the end.
bool DataExhausted(const FilterProc &proc) {
  const DecoderState &st = proc.decoder;
  return st.compressedLeft == 0 && st.inputPos >= st.inputEnd &&
         static_cast<int64_t>(st.overrun) * 8 >= st.bitCount;
}
}  // namespace

bool ReadSmallCode(FilterProc &proc, int nn, int nbits, int special) {
  uint8_t *lengths = Buffer<uint8_t>(proc, kPositionLengths);
  uint16_t *table = Buffer<uint16_t>(proc, kPositionTable);
  int n = static_cast<int>(GetBits(proc, nbits));
  if (n == 0) {
    // A single symbol of length 0: decoding it consumes no bits.
    uint32_t v = GetBits(proc, nbits);
    if (v >= static_cast<uint32_t>(nn)) return false;
    std::memset(lengths, 0, static_cast<size_t>(nn));
    FillSingleSymbol(table, 256, static_cast<int>(v));
    return true;
  }
  if (n > nn) return false;
  int i = 0;
  while (i < n) {
    uint32_t look = PeekBits(proc, 16);
    int len = static_cast<int>(look >> 13);
    if (len == 7) {
      // Unary extension: a 1 bit for each further length, ended by a 0 bit.
      uint32_t mask = 0x1000;
      while (mask && (look & mask)) {
        ++len;
        mask >>= 1;
      }
      if (len > kMaxCodeLength) return false;
      SkipBits(proc, len - 3);
    } else {
      SkipBits(proc, 3);
    }
    lengths[i++] = static_cast<uint8_t>(len);
    if (i == special) {
      int z = static_cast<int>(GetBits(proc, 2));
      if (i + z > nn) return false;
      while (z-- > 0) lengths[i++] = 0;
    }
  }
  if (i < nn) std::memset(lengths + i, 0, static_cast<size_t>(nn - i));
  return BuildLookupTable(proc, SmallCode(proc, nn));
}

bool ReadSymbolCode(FilterProc &proc) {
  uint8_t *lengths = Buffer<uint8_t>(proc, kSymbolLengths);
  uint16_t *table = Buffer<uint16_t>(proc, kSymbolTable);
  int n = static_cast<int>(GetBits(proc, 9));
  if (n == 0) {
    uint32_t v = GetBits(proc, 9);
    if (v >= static_cast<uint32_t>(kLh5Symbols)) return false;
    std::memset(lengths, 0, kLh5Symbols);
    FillSingleSymbol(table, 1 << proc.decoder.symbolTableBits, static_cast<int>(v));
    return true;
  }
  if (n > kLh5Symbols) return false;
  const HuffmanCode lengthCode = SmallCode(proc, kLengthCodeSymbols);
  int i = 0;
  while (i < n) {
    int t = DecodeSymbol(proc, lengthCode);
    if (t < 0) return false;
    if (t <= 2) {
      int z = t == 0 ? 1 : t == 1 ? static_cast<int>(GetBits(proc, 4)) + 3
                                  : static_cast<int>(GetBits(proc, 9)) + 20;
      if (i + z > kLh5Symbols) return false;  // a zero run past the alphabet
      std::memset(lengths + i, 0, static_cast<size_t>(z));
      i += z;
    } else {
      lengths[i++] = static_cast<uint8_t>(t - 2);
    }
  }
  std::memset(lengths + i, 0, static_cast<size_t>(kLh5Symbols - i));
  return BuildLookupTable(proc, Lh5SymbolCode(proc));
}

bool ReadLh5BlockHeader(FilterProc &proc, int np) {
  if (DataExhausted(proc)) return false;  // output still due, but no data left
  uint32_t size = GetBits(proc, 16);
  proc.decoder.blockLeft = size ? size : 0x10000u;
  return ReadSmallCode(proc, kLengthCodeSymbols, 5, 3) && ReadSymbolCode(proc) &&
         ReadSmallCode(proc, np, PositionCountBits(np), -1);
}

}  // namespace lzhf
