/* SPDX-License-Identifier: MIT */
// The greedy LZSS parse and the canonical codes that the test encoders
// share; nothing of the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kit {

using Bytes = std::vector<uint8_t>;

struct Item {
  uint32_t length;    // 0: a literal
  uint32_t distance;  // the position value d: copy from d + 1 bytes back
  uint8_t literal;
};

// Which of the longest matches a parse takes: the nearest, or the farthest
// back (to reach a window's far end).
enum class Tie { kNearest, kFarthest };

// Greedy parse: at each byte the longest match of minLength to maxLength
// bytes whose source starts at most window bytes back (d below window),
// found through a hash chain of the earlier positions of the same three
// bytes (128 steps at the most); else a literal.
std::vector<Item> Parse(const Bytes &data, uint32_t window, uint32_t minLength, uint32_t maxLength,
                        Tie tie = Tie::kNearest);

// Canonical codes of a length list: codes of equal length in symbol order,
// shorter first.
std::vector<uint32_t> CanonicalCodes(const std::vector<int> &lengths);

}  // namespace kit
