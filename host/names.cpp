// SPDX-License-Identifier: MIT
#include "names.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace lzhview {

// "auto" and "raw" match in any ASCII case, while any other text goes to FindEncoding as typed.
// *rule is written only on success, and is reset first so that no earlier `given` stays in it.
bool ParseNameRule(const std::string &text, NameRule *rule) {
  std::string lower;
  for (char c : text) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (lower == "auto" || lower == "raw") {
    *rule = NameRule();
    rule->mode = lower == "auto" ? NameRule::kBySystem : NameRule::kRaw;
    return true;
  }
  Encoding e;
  if (!FindEncoding(text, &e)) return false;
  *rule = NameRule();
  rule->mode = NameRule::kGiven;
  rule->given = e;
  return true;
}

// ------------------------------------------------------------ UTF-8

bool NextCodePoint(const std::string &s, size_t *at, uint32_t *codePoint) {
  // *at must be below s.size(): at the end, the string's terminating NUL would be read as a code
  // point.
  const size_t i = *at, n = s.size();
  auto c = static_cast<uint8_t>(s[i]);
  size_t extra;
  uint32_t cp;
  if (c < 0x80) {
    *codePoint = c;
    *at = i + 1;
    return true;
  } else if (c >= 0xC2 && c <= 0xDF) {
    // C0 and C1 could only start an overlong form, so two-byte leads begin at C2.
    extra = 1;
    cp = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2;
    cp = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3;
    cp = c & 0x07u;
  } else {
    *at = i + 1;
    return false;
  }
  // i + extra is the index of the last byte needed: E3 81 at the end of a string gives 0 + 2 >= 2
  // and fails.
  if (i + extra >= n) {
    *at = i + 1;
    return false;
  }
  for (size_t k = 1; k <= extra; ++k) {
    auto d = static_cast<uint8_t>(s[i + k]);
    if ((d & 0xC0) != 0x80) {
      *at = i + 1;
      // Only the lead byte is passed, so in E3 41 the 'A' is still read as a character of its own.
      return false;
    }
    cp = (cp << 6) | (d & 0x3Fu);
  }
  // The bit patterns alone admit bad values: E0 80 AF would give 0x2F ('/'), ED A0 80 the
  // surrogate 0xD800, and F4 90 80 80 gives 0x110000.
  if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    *at = i + 1;
    return false;
  }
  *codePoint = cp;
  *at = i + extra + 1;
  return true;
}

bool IsValidUtf8(const std::string &s) {
  size_t i = 0;
  uint32_t cp;
  while (i < s.size())
    if (!NextCodePoint(s, &i, &cp)) return false;
  return true;
}

namespace {

void AppendPercent(std::string &out, const char *bytes, size_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < n; ++i) {
    // Where char is signed, a byte from 0x80 up would be negative and index outside kHex without
    // this cast.
    auto b = static_cast<uint8_t>(bytes[i]);
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
}

#if defined(_WIN32)
// On Windows a file name is UTF-16: "raw" bytes go through the system's
// code page, as the byte-oriented file API would take them.
std::string DecodeRaw(const std::string &s) {
  // MultiByteToWideChar treats a length of 0 as an error, so an empty component returns here.
  if (s.empty()) return s;
  int w = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(w), L'\0');
  MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), wide.data(), w);
  int u = WideCharToMultiByte(CP_UTF8, 0, wide.data(), w, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(u), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), w, out.data(), u, nullptr, nullptr);
  return out;
}
#else
std::string DecodeRaw(const std::string &s) { return s; }
#endif

// The name decoded, and the bytes of each of its components.
DecodedName Decode(const std::string &name, const Encoding &encoding,
                   std::vector<std::string> *rawComponents) {
  // Both lists start with one empty component and grow together, so "a//b" gives "a", "", "b" and
  // an empty name gives one empty component.
  DecodedName d;
  d.encoding = EncodingName(encoding);
  d.components.emplace_back();
  rawComponents->emplace_back();
  CharacterReader reader(encoding);
  for (size_t i = 0; i < name.size();) {
    const Character c = reader.Next(name, i);
    const auto b = static_cast<uint8_t>(name[i]);
    // c.ok is not asked here: a lone separator byte splits the name in any encoding.
    if (c.length == 1 && (b == '\\' || b == '/')) {
      d.components.emplace_back();
      rawComponents->emplace_back();
    } else {
      // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
      const bool fits = c.ok && c.utf8.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
      if (fits) {
        d.components.back() += c.utf8;
      } else {
        AppendPercent(d.components.back(), name.data() + i, c.length);
        d.exact = false;
      }
      // The stored bytes are kept even where the decoded text got "%XX", so raw mode never sees
      // the escapes.
      rawComponents->back().append(name, i, c.length);
    }
    i += c.length;
  }
  for (size_t k = 0; k < d.components.size(); ++k) d.path += (k ? "/" : "") + d.components[k];
  return d;
}

}  // namespace

DecodedName DecodeName(const std::string &name, const Encoding &encoding) {
  std::vector<std::string> raw;
  return Decode(name, encoding, &raw);
}

// Order decides the result, since the first set that fits the whole name wins: UTF-8 precedes
// CP932 because its strict form rejects most CP932 text.
std::vector<Encoding> SystemEncodings(uint8_t osId) {
  auto set = [](Charset c) { return Encoding{c, ""}; };
  switch (osId) {
    case 'A': return {set(Charset::kLatin1)};
    case 'm': return {set(Charset::kCp932), set(Charset::kMacRoman)};
    case 'U': return {set(Charset::kUtf8), set(Charset::kCp932), set(Charset::kEucJp)};
    default: return {set(Charset::kCp932), set(Charset::kCp437)};
  }
}

DecodedName DecodeName(const std::string &name, const NameRule &rule, uint8_t osId,
                       bool fromUtf16) {
  std::vector<std::string> raw;
  if (fromUtf16) return Decode(name, Encoding{Charset::kUtf8, ""}, &raw);
  if (rule.mode == NameRule::kGiven) return Decode(name, rule.given, &raw);
  DecodedName d;
  for (const Encoding &e : SystemEncodings(osId)) {
    // Decode appends to raw, so the components of a failed attempt must go first.
    raw.clear();
    d = Decode(name, e, &raw);
    // With no exact fit, d and raw both stay those of the last set tried.
    if (d.exact) break;
  }
  if (rule.mode == NameRule::kBySystem) return d;
  // Raw: the bytes of the components that the guess found.
  DecodedName r;
  r.encoding = "raw";
  for (const std::string &part : raw) {
    r.components.push_back(DecodeRaw(part));
    // The part is already pushed, so a size above 1 means that it is not the first and needs a
    // '/'.
    r.path += (r.components.size() > 1 ? "/" : "") + r.components.back();
  }
  return r;
}

}  // namespace lzhview
