// SPDX-License-Identifier: MIT
// A test-only encoder of the "-lh5-" block format ("-lh4-" to "-lh7-" and
// "-lhx-"), which needs nothing of the module: a greedy parse over the whole
// window and fixed, complete codes (every symbol and every position code has
// a code), so that a match may come from any distance the window allows.
#include <algorithm>

#include "bit_writer.h"
#include "encoders.h"

namespace kit {
namespace {

constexpr uint32_t kSymbols = 510;
constexpr uint32_t kMinMatch = 3, kMaxMatch = 256;
constexpr uint32_t kBlockItems = 0xFFFF;

// Lengths of a complete code of n symbols: the first 2^L - n of length
// L - 1, the rest of length L, 2^L the least power of two not below n.
std::vector<int> CompleteLengths(uint32_t n) {
  int bits = 0;
  while ((1u << bits) < n) ++bits;
  std::vector<int> lengths(n, bits);
  for (uint32_t i = 0; i < (1u << bits) - n; ++i) lengths[i] = bits - 1;
  return lengths;
}

int BitLength(uint32_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

// The lengths of a small code (the length code, the position code): 3 bits
// each below 7 (no longer code is used here), after the third of the
// length code a 2-bit count of zeros (written as 0: none).
void PutSmallCode(BitWriter &out, const std::vector<int> &lengths, int countBits, bool special) {
  out.Put(static_cast<uint32_t>(lengths.size()), countBits);
  for (size_t i = 0; i < lengths.size(); ++i) {
    out.Put(static_cast<uint32_t>(lengths[i]), 3);
    if (special && i == 2) out.Put(0, 2);
  }
}

}  // namespace

Bytes EncodeLh5Family(const Bytes &data, int windowBits) {
  const uint32_t window = 1u << windowBits;
  const uint32_t positions = windowBits <= 13 ? 14 : static_cast<uint32_t>(windowBits) + 1;
  const int positionCountBits = positions <= 14 ? 4 : 5;
  const std::vector<Item> items = Parse(data, window, kMinMatch, kMaxMatch, Tie::kFarthest);

  // The symbol code: 2 codes of 8 bits and 508 of 9.  Its lengths go
  // through a length code of two 1-bit codes: symbol 10 (length 8) and 11
  // (length 9).
  const std::vector<int> symbolLengths = CompleteLengths(kSymbols);
  const std::vector<uint32_t> symbolCodes = CanonicalCodes(symbolLengths);
  std::vector<int> lengthCode(12, 0);
  lengthCode[10] = lengthCode[11] = 1;
  const std::vector<int> positionLengths = CompleteLengths(positions);
  const std::vector<uint32_t> positionCodes = CanonicalCodes(positionLengths);

  BitWriter out;
  for (size_t first = 0; first < items.size(); first += kBlockItems) {
    const size_t count = std::min<size_t>(kBlockItems, items.size() - first);
    out.Put(static_cast<uint32_t>(count), 16);
    PutSmallCode(out, lengthCode, 5, true);
    out.Put(kSymbols, 9);
    for (int len : symbolLengths) out.Put(len == 8 ? 0 : 1, 1);
    PutSmallCode(out, positionLengths, positionCountBits, false);
    for (size_t k = first; k < first + count; ++k) {
      const Item &item = items[k];
      if (item.length == 0) {
        out.Put(symbolCodes[item.literal], symbolLengths[item.literal]);
        continue;
      }
      const uint32_t s = 256 + item.length - kMinMatch;
      out.Put(symbolCodes[s], symbolLengths[s]);
      const int j = BitLength(item.distance);
      out.Put(positionCodes[static_cast<size_t>(j)], positionLengths[static_cast<size_t>(j)]);
      if (j > 1) out.Put(item.distance - (1u << (j - 1)), j - 1);
    }
  }
  return out.Bytes();
}

}  // namespace kit
