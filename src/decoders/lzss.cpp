// SPDX-License-Identifier: MIT
#include "decoders/lzss.h"

#include <cstring>

namespace lzhf {

// Lays out byte runs, ramps, zeros and spaces as the starting dictionary, so matches can copy from
// it before any output exists.
void FillLz5Window(uint8_t *w) {
  constexpr uint32_t size = 1u << kLz5WindowBits;
  std::memset(w, 0, kLz5ZeroStart);
  for (uint32_t v = 0; v < 256; ++v)
    std::memset(w + kLz5Runs + kLz5RunLength * v, static_cast<int>(v), kLz5RunLength);
  for (uint32_t v = 0; v < 256; ++v) w[kLz5Ascending + v] = static_cast<uint8_t>(v);
  for (uint32_t v = 0; v < 256; ++v) w[kLz5Descending + v] = static_cast<uint8_t>(255 - v);
  std::memset(w + kLz5Zeros, 0, kLz5ZeroLength);
  // The length is what remains after kLz5Spaces, so the fill ends at byte 4095.
  std::memset(w + kLz5Spaces, ' ', size - kLz5Spaces);
}

}  // namespace lzhf
