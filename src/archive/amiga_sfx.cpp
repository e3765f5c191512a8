// SPDX-License-Identifier: MIT
#include "archive/amiga_sfx.h"

namespace lzhf {
namespace {

constexpr uint32_t kHunkHeader = 0x3F3;
constexpr uint32_t kHunkCode = 0x3E9;
// A hunk size's top two bits are memory flags.
constexpr uint32_t kSizeMask = 0x3FFFFFFF;
constexpr uint32_t kBranch = 0x6000001A;  // BRA.W over the stub's data
constexpr uint32_t kMagic = 0x0000ABCD;
constexpr uint32_t kVersion = 0x00000100;
// More hunks or library names than any stub has: not one.
constexpr uint32_t kMostHunks = 64;
constexpr uint32_t kMostNameLongs = 64;

// Reads big-endian long words from the bytes, and says whether every one
// it was asked for was there.
class Longs {
 public:
  Longs(const uint8_t *bytes, uint32_t length) : bytes_(bytes), length_(length) {}
  uint32_t Next() {
    if (at_ + 4 > length_) {
      short_ = true;
      return 0;
    }
    const uint8_t *p = bytes_ + at_;
    at_ += 4;
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
  }
  void Skip(uint32_t longs) {
    if (longs > (length_ - at_) / 4) {
      short_ = true;
      at_ = length_;
    } else {
      at_ += 4 * longs;
    }
  }
  bool whole() const { return !short_; }

 private:
  const uint8_t *bytes_;
  uint32_t length_;
  uint32_t at_ = 0;
  bool short_ = false;
};

}  // namespace

uint32_t AmigaSfxPayload(const uint8_t *bytes, uint32_t length) {
  Longs in(bytes, length);
  if (in.Next() != kHunkHeader) return 0;
  // The resident-library names: each its length in long words, then the
  // name; a zero length ends them.
  for (uint32_t names = 0;; ++names) {
    const uint32_t longs = in.Next();
    if (!in.whole() || names > kMostHunks || longs > kMostNameLongs) return 0;
    if (longs == 0) break;
    in.Skip(longs);
  }
  in.Next();  // the table size
  const uint32_t first = in.Next();
  const uint32_t last = in.Next();
  if (!in.whole() || last < first || last - first >= kMostHunks) return 0;
  in.Skip(last - first + 1);  // the hunk sizes
  if (in.Next() != kHunkCode) return 0;
  const uint32_t codeLongs = in.Next() & kSizeMask;
  if (codeLongs < 5) return 0;
  if (in.Next() != kBranch || in.Next() != kMagic) return 0;
  const uint32_t sfx = in.Next();
  if (sfx != 0x53465821u) return 0;  // "SFX!"
  if (in.Next() != kVersion) return 0;
  const uint32_t payload = in.Next();
  return in.whole() ? payload : 0;
}

}  // namespace lzhf
