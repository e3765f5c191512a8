/* SPDX-License-Identifier: MIT */
// CP932 (the Shift-JIS of Windows) to Unicode, for the parts of a member's
// name that have no UTF-16 form when the rest of the name is listed from
// its UTF-16 form (see ext_headers.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lzhf {

constexpr int kCp932Leads = 60;    // 0x81-0x9F, 0xE0-0xFC
constexpr int kCp932Trails = 189;  // 0x40-0xFC
extern const uint16_t kCp932Table[kCp932Leads][kCp932Trails];

// The Shift-JIS byte classes of CP932: a lead byte starts a two-byte
// character whose second byte is a trail byte (0x40-0xFC but 0x7F, which
// includes 0x5C, the path separator).
constexpr bool IsCp932Lead(uint8_t c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
constexpr bool IsCp932Trail(uint8_t c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// The Unicode value of the character at text[*i] (one byte or two), *i moved
// past it; 0 when the bytes are no CP932 character (or the text ends inside
// one).  ASCII and the half-width katakana 0xA1-0xDF are single bytes.
inline uint32_t NextCp932(const uint8_t *text, size_t length, size_t *i) {
  const uint8_t c = text[*i];
  ++*i;
  if (c < 0x80) return c;
  if (c >= 0xA1 && c <= 0xDF) return 0xFF61u + (c - 0xA1u);
  if (!IsCp932Lead(c) || *i >= length) return 0;
  const int lead = c <= 0x9F ? c - 0x81 : c - 0xE0 + 31;
  const uint8_t t = text[*i];
  if (!IsCp932Trail(t)) return 0;
  ++*i;
  return kCp932Table[lead][t - 0x40];
}

}  // namespace lzhf
