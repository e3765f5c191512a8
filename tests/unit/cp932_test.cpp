// SPDX-License-Identifier: MIT
// The module's CP932 table, whole, against the C library's converter.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "archive/cp932.h"

#if !defined(_WIN32)
#include <iconv.h>

namespace {

// The code point of bytes as the system's CP932 converter reads them, 0
// where it refuses them (or reads them as more than one character).
uint32_t SystemCp932(const uint8_t *bytes, size_t n, iconv_t cd) {
  char in[2];
  for (size_t i = 0; i < n; ++i) in[i] = static_cast<char>(bytes[i]);
  uint32_t out[2] = {};
  char *inp = in, *outp = reinterpret_cast<char *>(out);
  size_t inLeft = n, outLeft = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1)) return 0;
  if (inLeft != 0 || outLeft != sizeof out - 4) return 0;
  return out[0];
}

TEST(Cp932, EveryCharacterAsTheSystemReadsIt) {
  iconv_t cd = iconv_open("UTF-32LE", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "the C library has no CP932 converter";
  int pairs = 0, mismatches = 0;
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    for (unsigned trail = 0x00; trail <= 0xFF; ++trail) {
      const uint8_t b[2] = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
      size_t i = 0;
      const uint32_t module = lzhf::NextCp932(b, 2, &i);
      // A character the module reads must be two bytes exactly here, and
      // where it refuses the lead byte alone, no pair starts there.
      if (!lzhf::IsCp932Lead(b[0])) continue;
      ++pairs;
      const uint32_t system = SystemCp932(b, 2, cd);
      EXPECT_EQ(module != 0, lzhf::IsCp932Trail(b[1]) && system != 0)
          << std::hex << lead << " " << trail;
      if (module != 0 && i != 2)
        ADD_FAILURE() << std::hex << lead << " " << trail << " read as one byte";
      if (module != system) {
        ++mismatches;
        ADD_FAILURE() << std::hex << "0x" << lead << trail << ": module U+" << module
                      << ", system U+" << system;
      }
      if (mismatches > 20) break;
    }
  }
  EXPECT_EQ(pairs, lzhf::kCp932Leads * 256);
  // The single bytes: ASCII and the half-width katakana.
  for (unsigned c = 0x01; c <= 0xDF; ++c) {
    if (c >= 0x80 && c < 0xA1) continue;
    const uint8_t b[1] = {static_cast<uint8_t>(c)};
    size_t i = 0;
    EXPECT_EQ(lzhf::NextCp932(b, 1, &i), SystemCp932(b, 1, cd)) << std::hex << c;
    EXPECT_EQ(i, 1u);
  }
  iconv_close(cd);
}

}  // namespace
#endif
