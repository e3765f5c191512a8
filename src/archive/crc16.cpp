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
    // Two 64-bit loads instead of sixteen byte loads: the table lookups are
    // what the loop waits for.
    uint64_t a, b;
    __builtin_memcpy(&a, p, 8);
    __builtin_memcpy(&b, p + 8, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    a = __builtin_bswap64(a);
    b = __builtin_bswap64(b);
#endif
    a ^= crc;
    uint32_t c = 0;
    for (int k = 0; k < 8; ++k) c ^= t[15 - k][(a >> (8 * k)) & 0xFF];
    for (int k = 0; k < 8; ++k) c ^= t[7 - k][(b >> (8 * k)) & 0xFF];
    crc = static_cast<uint16_t>(c);
    p += kSlices;
    n -= kSlices;
  }
  while (n--) crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF]);
  return crc;
}

}  // namespace lzhf
