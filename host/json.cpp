// SPDX-License-Identifier: MIT
#include "json.h"

#include <cstdint>

#include "names.h"
#include "terminal_text.h"

namespace lzhview {

namespace {

// Builds JSON text from arbitrary bytes. JsonString tests the whole string once: in valid UTF-8,
// plain characters beyond ASCII are copied whole and the rest pass through AppendEscaped;
// otherwise each byte goes there as a Latin-1 code point. JsonObject gathers finished pairs in
// members_, and Text puts the braces round them.
void AppendEscaped(std::string &out, uint32_t cp) {
  static const char kHex[] = "0123456789abcdef";
  switch (cp) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (IsControl(cp) || IsInvisible(cp)) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
  } else if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else {  // U+00A0..U+00FF, a Latin-1 byte, as UTF-8
    // Two bytes are enough up to U+00FF: 0xE9 becomes C3 A9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string JsonString(const std::string &s) {
  std::string out = "\"";
  if (IsValidUtf8(s)) {
    for (size_t i = 0; i < s.size();) {
      size_t start = i;
      uint32_t cp = 0;
      NextCodePoint(s, &i, &cp);
      if (cp < 0x80 || IsControl(cp) || IsInvisible(cp))
        AppendEscaped(out, cp);
      else
        out.append(s, start, i - start);
    }
  } else {
    // Without the cast, a signed char such as 0xE9 would widen to 0xFFFFFFE9.
    for (char ch : s) AppendEscaped(out, static_cast<uint8_t>(ch));
  }
  out += '"';
  return out;
}

std::string HexBytes(const std::string &s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (char ch : s) {
    auto c = static_cast<uint8_t>(ch);
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

// Only the key is escaped; json must already be valid.
JsonObject &JsonObject::Raw(const char *key, const std::string &json) {
  if (!members_.empty()) members_ += ", ";
  members_ += JsonString(key) + ": " + json;
  return *this;
}

}  // namespace lzhview
