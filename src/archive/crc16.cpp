#include "archive/crc16.h"

#include <array>

namespace lzhf {
namespace {

// Eight tables for slicing by eight bytes at a time: table[k][b] is the CRC
// of byte b followed by k zero bytes.
using Tables = std::array<std::array<uint16_t, 256>, 8>;

constexpr Tables MakeTables() {
  Tables t{};
  for (int b = 0; b < 256; ++b) {
    uint16_t c = static_cast<uint16_t>(b);
    for (int i = 0; i < 8; ++i) c = static_cast<uint16_t>((c & 1) ? (c >> 1) ^ 0xA001 : c >> 1);
    t[0][b] = c;
  }
  for (int k = 1; k < 8; ++k)
    for (int b = 0; b < 256; ++b) {
      uint16_t prev = t[k - 1][b];
      t[k][b] = static_cast<uint16_t>((prev >> 8) ^ t[0][prev & 0xFF]);
    }
  return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

uint16_t UpdateCrc16(uint16_t crc, const uint8_t *p, size_t n) {
  while (n >= 8) {
    uint16_t lo = static_cast<uint16_t>(crc ^ (p[0] | (p[1] << 8)));
    crc = static_cast<uint16_t>(kTables[7][lo & 0xFF] ^ kTables[6][lo >> 8] ^ kTables[5][p[2]] ^
                                kTables[4][p[3]] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^
                                kTables[1][p[6]] ^ kTables[0][p[7]]);
    p += 8;
    n -= 8;
  }
  while (n--) crc = static_cast<uint16_t>((crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFF]);
  return crc;
}

}  // namespace lzhf
