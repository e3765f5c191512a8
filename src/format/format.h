// The numbers of the LZH format, named once: the fixed header sizes, each
// method's window and matches, and the window that "-lz5-" starts from.
#pragma once

#include <cstdint>

namespace lzhf {

// ---------------------------------------------------------------- headers

// The fixed parts of level-2 and level-3 headers, which their chains of
// extended headers follow.  Level-3 sizes are 32 bits wide; a header or an
// extended header of more than 64 KiB is damage, as it cannot be at levels
// 0 to 2.
constexpr uint16_t kLevel2FixedSize = 26;
constexpr uint16_t kLevel3FixedSize = 32;
constexpr uint32_t kMaxLevel3Size = 0xFFFF;

// The fixed part of a level-2 or level-3 header.
constexpr uint16_t FixedHeaderSize(uint8_t level) {
  return level == 3 ? kLevel3FixedSize : kLevel2FixedSize;
}

// ---------------------------------------------------------------- matches

// A symbol s of 256 or more is a match of s - MatchOffset(minimum) bytes,
// the method's shortest match having the first match symbol, 256.
constexpr uint32_t MatchOffset(uint32_t minMatch) { return 256 - minMatch; }

// "-lzs-": a 2 KiB window, matches of 2 to 17 bytes.  A stored position is
// an index of the encoder's ring, whose writing began 17 bytes before its
// end: the match copies from d + 1 bytes back, d = window position - stored
// position - 18, modulo the window.
constexpr int kLzsWindowBits = 11;
constexpr uint32_t kLzsMinMatch = 2;
constexpr uint32_t kLzsMaxMatch = 17;
constexpr uint32_t kLzsPositionBias = 18;

// "-lz5-": a 4 KiB window, matches of 3 to 18 bytes; the ring's writing
// began 18 bytes before its end, so d = window position - stored position
// - 19, modulo the window.
constexpr int kLz5WindowBits = 12;
constexpr uint32_t kLz5MinMatch = 3;
constexpr uint32_t kLz5MaxMatch = 18;
constexpr uint32_t kLz5PositionBias = 19;

// The window that "-lz5-" starts from: bytes 0 to 17 zero (LArc's, where
// other writers put spaces), then a run of 13 of every byte value, the byte
// values ascending and descending, 128 zeros, and spaces to the end.
constexpr uint32_t kLz5ZeroStart = 18;
constexpr uint32_t kLz5RunLength = 13;
constexpr uint32_t kLz5Runs = kLz5ZeroStart;                        // 18
constexpr uint32_t kLz5Ascending = kLz5Runs + 256 * kLz5RunLength;  // 3346
constexpr uint32_t kLz5Descending = kLz5Ascending + 256;            // 3602
constexpr uint32_t kLz5Zeros = kLz5Descending + 256;                // 3858
constexpr uint32_t kLz5ZeroLength = 128;
constexpr uint32_t kLz5Spaces = kLz5Zeros + kLz5ZeroLength;         // 3986
static_assert(kLz5Spaces < (1u << kLz5WindowBits));

}  // namespace lzhf
