// SPDX-License-Identifier: MIT
#include "archive/crc16.h"

#include <array>

#include "platform/cpu_features.h"

#if defined(LZHF_X86_FEATURES)
#include <immintrin.h>
#endif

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

uint16_t TableCrc16(uint16_t crc, const uint8_t *p, size_t n) {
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

#if defined(LZHF_X86_FEATURES)
namespace {

// x^e mod P (P = x^16 + x^15 + x^2 + 1) as a 64-bit bit-reflected constant:
// the coefficient of x^j in bit 63 - j.
constexpr uint64_t ReflectedPower(int e) {
  uint32_t r = 1;
  for (int i = 0; i < e; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x18005;
  }
  uint64_t k = 0;
  for (int j = 0; j < 16; ++j)
    if ((r >> j) & 1) k |= uint64_t{1} << (63 - j);
  return k;
}

// The folding constants, computed at compile time: (x^(d+63), x^(d-1)).
constexpr uint64_t kFold128Low = ReflectedPower(191), kFold128High = ReflectedPower(127);
constexpr uint64_t kFold512Low = ReflectedPower(575), kFold512High = ReflectedPower(511);
constexpr uint64_t kFold1024Low = ReflectedPower(1087), kFold1024High = ReflectedPower(1023);

}  // namespace

// Folds with carry-less multiplication.  In the reflected representation a
// 128-bit block is L x^64 + H (L its low quadword); a block Y that follows d
// bits later joins as L x^(d+64) + H x^d + Y, and a carry-less product of two
// reflected operands carries one extra factor x, so the constants are
// x^(d+63) and x^(d-1) mod P.  Four lanes 64 bytes apart keep four products
// in flight (d = 512); they are then folded into one (d = 128), which takes
// the rest 16 bytes at a time.  The last 128 bits are reduced by the table:
// their CRC from 0 is their remainder times x^16.
namespace {

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k, __m128i y) {
  const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);  // L * x^(d+63)
  const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);  // H * x^(d-1)
  return _mm_xor_si128(_mm_xor_si128(lo, hi), y);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const uint8_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// Folds the 16-byte blocks left into x, then gives the CRC of what x holds
// followed by the last n < 16 bytes.
__attribute__((target("pclmul,sse4.1"))) uint16_t FinishFolds(__m128i x, const uint8_t *p,
                                                              size_t n) {
  const __m128i k128 =
      _mm_set_epi64x(static_cast<long long>(kFold128High), static_cast<long long>(kFold128Low));
  while (n >= 16) {
    x = Fold(x, k128, Load(p));
    p += 16;
    n -= 16;
  }
  uint8_t folded[16];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(folded), x);
  return TableCrc16(TableCrc16(0, folded, 16), p, n);
}

__attribute__((target("pclmul,sse4.1"))) uint16_t ClmulCrc16(uint16_t crc, const uint8_t *p,
                                                             size_t n) {
  const __m128i k128 =
      _mm_set_epi64x(static_cast<long long>(kFold128High), static_cast<long long>(kFold128Low));
  const __m128i k512 =
      _mm_set_epi64x(static_cast<long long>(kFold512High), static_cast<long long>(kFold512Low));
  __m128i x = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(crc));
  if (n >= 128) {
    __m128i x1 = Load(p + 16), x2 = Load(p + 32), x3 = Load(p + 48);
    p += 64;
    n -= 64;
    while (n >= 64) {
      x = Fold(x, k512, Load(p));
      x1 = Fold(x1, k512, Load(p + 16));
      x2 = Fold(x2, k512, Load(p + 32));
      x3 = Fold(x3, k512, Load(p + 48));
      p += 64;
      n -= 64;
    }
    x = Fold(Fold(Fold(x, k128, x1), k128, x2), k128, x3);
  } else {
    p += 16;
    n -= 16;
  }
  return FinishFolds(x, p, n);
}

// The same with 256-bit registers: each holds two blocks, and four of them
// fold 128 bytes at a time (d = 1024 in both halves); then their eight
// blocks are folded in order into one (d = 128), and the rest goes on as
// above.  For 256 bytes and more.
#define LZHF_VPCLMUL __attribute__((target("avx2,pclmul,vpclmulqdq")))

LZHF_VPCLMUL inline __m256i Fold256(__m256i x, __m256i k, __m256i y) {
  const __m256i lo = _mm256_clmulepi64_epi128(x, k, 0x00);
  const __m256i hi = _mm256_clmulepi64_epi128(x, k, 0x11);
  return _mm256_xor_si256(_mm256_xor_si256(lo, hi), y);
}

LZHF_VPCLMUL inline __m256i Load256(const uint8_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

LZHF_VPCLMUL uint16_t VpclmulCrc16(uint16_t crc, const uint8_t *p, size_t n) {
  const __m256i k1024 = _mm256_set_epi64x(
      static_cast<long long>(kFold1024High), static_cast<long long>(kFold1024Low),
      static_cast<long long>(kFold1024High), static_cast<long long>(kFold1024Low));
  __m256i y0 = _mm256_xor_si256(Load256(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128(crc)));
  __m256i y1 = Load256(p + 32), y2 = Load256(p + 64), y3 = Load256(p + 96);
  p += 128;
  n -= 128;
  while (n >= 128) {
    y0 = Fold256(y0, k1024, Load256(p));
    y1 = Fold256(y1, k1024, Load256(p + 32));
    y2 = Fold256(y2, k1024, Load256(p + 64));
    y3 = Fold256(y3, k1024, Load256(p + 96));
    p += 128;
    n -= 128;
  }
  const __m128i k128 =
      _mm_set_epi64x(static_cast<long long>(kFold128High), static_cast<long long>(kFold128Low));
  __m128i x = _mm256_castsi256_si128(y0);
  x = Fold(x, k128, _mm256_extracti128_si256(y0, 1));
  x = Fold(x, k128, _mm256_castsi256_si128(y1));
  x = Fold(x, k128, _mm256_extracti128_si256(y1, 1));
  x = Fold(x, k128, _mm256_castsi256_si128(y2));
  x = Fold(x, k128, _mm256_extracti128_si256(y2, 1));
  x = Fold(x, k128, _mm256_castsi256_si128(y3));
  x = Fold(x, k128, _mm256_extracti128_si256(y3, 1));
  return FinishFolds(x, p, n);
}

}  // namespace
#endif

uint16_t UpdateCrc16(uint16_t crc, const uint8_t *p, size_t n) {
#if defined(LZHF_X86_FEATURES)
  if (n >= 256 && HaveVpclmul()) return VpclmulCrc16(crc, p, n);
  if (n >= 64 && HaveClmul()) return ClmulCrc16(crc, p, n);
#endif
  return TableCrc16(crc, p, n);
}

}  // namespace lzhf
