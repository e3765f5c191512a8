// SPDX-License-Identifier: MIT
#include "parse.h"

namespace kit {

// Splits bytes into literals and matches and turns code lengths into prefix codes. The parse
// chains positions by a hash of their three bytes, newest first, and searches a position before
// entering it, so no match has itself as source.
std::vector<Item> Parse(const Bytes &data, uint32_t window, uint32_t minLength, uint32_t maxLength,
                        Tie tie) {
  std::vector<Item> items;
  std::vector<int64_t> head(1 << 16, -1), prev(data.size(), -1);
  auto hash = [&](size_t i) {
    return ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & 0xFFFF;
  };
  size_t i = 0;
  auto insert = [&](size_t k) {
    if (k + 2 < data.size()) {
      uint32_t h = static_cast<uint32_t>(hash(k));
      prev[k] = head[h];
      head[h] = static_cast<int64_t>(k);
    }
  };
  while (i < data.size()) {
    uint32_t bestLength = 0, bestDistance = 0;
    if (i + 2 < data.size()) {
      int64_t c = head[static_cast<uint32_t>(hash(i))];
      for (int steps = 0; c >= 0 && steps < 128; ++steps, c = prev[static_cast<size_t>(c)]) {
        size_t from = static_cast<size_t>(c);
        // Sources only get older along the chain, so the rest are out of reach too.
        if (i - from > window) break;
        uint32_t n = 0;
        while (n < maxLength && i + n < data.size() && data[from + n] == data[i + n]) ++n;
        if (n > bestLength || (n == bestLength && tie == Tie::kFarthest)) {
          bestLength = n;
          bestDistance = static_cast<uint32_t>(i - from - 1);
        }
      }
    }
    if (bestLength >= minLength) {
      items.push_back({bestLength, bestDistance, 0});
      // Positions inside the match are entered as well, so that later matches can start there.
      for (uint32_t k = 0; k < bestLength; ++k) insert(i + k);
      i += bestLength;
    } else {
      items.push_back({0, 0, data[i]});
      insert(i);
      ++i;
    }
  }
  return items;
}

std::vector<uint32_t> CanonicalCodes(const std::vector<int> &lengths) {
  std::vector<uint32_t> codes(lengths.size());
  uint32_t code = 0;
  for (int len = 1; len <= 16; ++len) {
    for (size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s] == len) codes[s] = code++;
    // Lengths 2, 1, 2 give symbol 1 the code 0, the shift turns 1 into 2, and symbols 0 and 2 get
    // binary 10 and 11.
    code <<= 1;
  }
  return codes;
}

}  // namespace kit
