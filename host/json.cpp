#include "json.h"

#include <cstdint>

namespace lzhview {

bool IsValidUtf8(const std::string &s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    auto c = static_cast<uint8_t>(s[i]);
    size_t extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07u;
    } else {
      return false;
    }
    if (i + extra >= n) return false;
    for (size_t k = 1; k <= extra; ++k) {
      auto d = static_cast<uint8_t>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3Fu);
    }
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

namespace {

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
  if (cp < 0x20 || cp == 0x7F) {
    out += "\\u00";
    out += kHex[(cp >> 4) & 0xF];
    out += kHex[cp & 0xF];
  } else if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else {  // U+0080..U+00FF as UTF-8
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string JsonString(const std::string &s) {
  std::string out = "\"";
  bool utf8 = IsValidUtf8(s);
  for (char ch : s) {
    auto c = static_cast<uint8_t>(ch);
    if (utf8 && c >= 0x80)
      out += ch;  // part of a valid sequence
    else
      AppendEscaped(out, c);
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

}  // namespace lzhview
