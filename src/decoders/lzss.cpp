#include "decoders/lzss.h"

#include <cstring>

namespace lzhf {

void FillLz5Window(uint8_t *w) {
  // LArc's window starts with bytes 0 to 17 zero, not spaces.
  std::memset(w, 0, 18);
  for (int v = 0; v < 256; ++v) std::memset(w + 18 + 13 * v, v, 13);  // 18 .. 3345
  for (int v = 0; v < 256; ++v) w[3346 + v] = static_cast<uint8_t>(v);        // ascending
  for (int v = 0; v < 256; ++v) w[3602 + v] = static_cast<uint8_t>(255 - v);  // descending
  std::memset(w + 3858, 0, 128);
  std::memset(w + 3986, ' ', 110);
}

}  // namespace lzhf
