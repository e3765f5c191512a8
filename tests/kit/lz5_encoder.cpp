// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstring>

#include "encoders.h"

namespace kit {

Bytes EncodeLz5(const Bytes &data) {
  constexpr uint32_t kSize = 4096, kMask = kSize - 1;
  uint8_t window[kSize];
  std::memset(window, 0, 18);
  for (int v = 0; v < 256; ++v) std::memset(window + 18 + 13 * v, v, 13);
  for (int v = 0; v < 256; ++v) window[3346 + v] = static_cast<uint8_t>(v);
  for (int v = 0; v < 256; ++v) window[3602 + v] = static_cast<uint8_t>(255 - v);
  std::memset(window + 3858, 0, 128);
  std::memset(window + 3986, ' ', 110);

  Bytes out;
  size_t flagAt = 0;
  int items = 8;
  uint32_t pos = 0;  // where the decoder writes the next byte
  size_t i = 0;
  while (i < data.size()) {
    if (items == 8) {
      flagAt = out.size();
      out.push_back(0);
      items = 0;
    }
    // The longest match: the byte the decoder copies from index j + k is
    // one this match has written already when j + k lies in [pos, pos + k).
    uint32_t best = 0, bestFrom = 0;
    const uint32_t most = static_cast<uint32_t>(std::min<size_t>(18, data.size() - i));
    for (uint32_t j = 0; j < kSize && best < most; ++j) {
      uint32_t k = 0;
      for (; k < most; ++k) {
        const uint32_t from = (j + k) & kMask;
        const uint32_t ahead = (from - pos) & kMask;
        const uint8_t byte = ahead < k ? data[i + ahead] : window[from];
        if (byte != data[i + k]) break;
      }
      if (k > best) {
        best = k;
        bestFrom = j;
      }
    }
    uint32_t length = 1;
    if (best >= 3) {
      // Stored positions count from 18 bytes before the window's start.
      const uint32_t field = (bestFrom - 18) & kMask;
      out.push_back(static_cast<uint8_t>(field));
      out.push_back(static_cast<uint8_t>(((field >> 4) & 0xF0) | (best - 3)));
      length = best;
    } else {
      out[flagAt] = static_cast<uint8_t>(out[flagAt] | (1u << items));
      out.push_back(data[i]);
    }
    ++items;
    for (uint32_t k = 0; k < length; ++k) window[(pos + k) & kMask] = data[i + k];
    pos = (pos + length) & kMask;
    i += length;
  }
  return out;
}

}  // namespace kit
