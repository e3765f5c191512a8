#include "archive/crc16.h"

#include <array>

namespace lzhf {
namespace {

// Sixteen tables for slicing by sixteen bytes at a time: table[k][b] is the
// CRC of byte b followed by k zero bytes.
constexpr int kSlices = 16;
using Tables = std::array<std::array<uint16_t, 256>, kSlices>;

constexpr Tables MakeTables() {
  Tables t{};
  for (unsigned b = 0; b < 256; ++b) {
    uint16_t c = static_cast<uint16_t>(b);
    for (int i = 0; i < 8; ++i) c = static_cast<uint16_t>((c & 1) ? (c >> 1) ^ 0xA001 : c >> 1);
    t[0][b] = c;
  }
  for (unsigned k = 1; k < kSlices; ++k)
    for (unsigned b = 0; b < 256; ++b) {
      uint16_t prev = t[k - 1][b];
      t[k][b] = static_cast<uint16_t>((prev >> 8) ^ t[0][prev & 0xFF]);
    }
  return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

uint16_t UpdateCrc16(uint16_t crc, const uint8_t *p, size_t n) {
  const auto &t = kTables;
  while (n >= kSlices) {
    const uint32_t lo = crc ^ (p[0] | (p[1] << 8));
    uint32_t c = t[15][lo & 0xFF] ^ t[14][lo >> 8];
    for (int k = 2; k < kSlices; ++k) c ^= t[15 - k][p[k]];
    crc = static_cast<uint16_t>(c);
    p += kSlices;
    n -= kSlices;
  }
  while (n--) crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF]);
  return crc;
}

}  // namespace lzhf
