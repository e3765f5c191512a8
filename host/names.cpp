// SPDX-License-Identifier: MIT
#include "names.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#include <wchar.h>
#endif

namespace lzhview {

// Turns the bytes of a member name into UTF-8 path components and the joined path. DecodeName
// settles the encoding for the whole name, splits the raw bytes at separators, and only then
// passes each component to the decoder for that encoding. NextCodePoint is the one UTF-8 parser:
// both the automatic choice of encoding and the UTF-8 decoder rest on it. The CP932 and UTF-8
// decoders have no failure result, since what they cannot read is written as percent escapes.
bool ParseNameEncoding(const std::string &text, NameEncoding *encoding) {
  static const struct {
    const char *name;
    NameEncoding encoding;
  } kNames[] = {
      {"auto", NameEncoding::kAuto},     {"cp932", NameEncoding::kCp932},
      {"sjis", NameEncoding::kCp932},    {"shift_jis", NameEncoding::kCp932},
      {"utf8", NameEncoding::kUtf8},     {"utf-8", NameEncoding::kUtf8},
      {"latin1", NameEncoding::kLatin1}, {"raw", NameEncoding::kRaw},
  };
  std::string lower;
  // Folds ASCII letters only, whatever the locale, so "Shift_JIS" matches "shift_jis".
  for (char c : text) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (const auto &n : kNames)
    if (lower == n.name) {
      *encoding = n.encoding;
      return true;
    }
  // *encoding is left untouched here, so a value the caller set beforehand survives an unknown
  // name.
  return false;
}

// ------------------------------------------------------------ UTF-8

bool NextCodePoint(const std::string &s, size_t *at, uint32_t *codePoint) {
  // *at must be below the size: the byte there is read without a check.
  const size_t i = *at, n = s.size();
  auto c = static_cast<uint8_t>(s[i]);
  size_t extra;
  uint32_t cp;
  if (c < 0x80) {
    *codePoint = c;
    *at = i + 1;
    // 0xC0 and 0xC1 are left out below because they could only start an overlong form of an ASCII
    // character.
    return true;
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
    *at = i + 1;
    return false;
  }
  // The last byte needed is at i + extra. With E3 81 at the end of the text, 0 + 2 >= 2 holds and
  // the cut-off sequence is refused before the loop reads past the end.
  if (i + extra >= n) {
    *at = i + 1;
    return false;
  }
  for (size_t k = 1; k <= extra; ++k) {
    auto d = static_cast<uint8_t>(s[i + k]);
    if ((d & 0xC0) != 0x80) {
      *at = i + 1;
      return false;
    }
    // Each continuation byte adds six bits: E3 81 82 gives 3, then 0xC1, then 0x3042.
    cp = (cp << 6) | (d & 0x3Fu);
  }
  // Refuses overlong forms, such as E0 80 80, which yields 0, as well as surrogates and values
  // above the Unicode range. Two-byte forms need no check, because the lead 0xC2 already gives at
  // least 0x80.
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

// DecodeLatin1 passes values up to 0xFF, so its characters take one or two bytes: 0xE9 becomes C3
// A9.
void AppendUtf8(std::string &out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A '%' already in a name is not escaped by the decoders, so the escaped text cannot be turned
// back into the original bytes with certainty.
void AppendPercent(std::string &out, const char *bytes, size_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < n; ++i) {
    auto b = static_cast<uint8_t>(bytes[i]);
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
}

// ------------------------------------------------------------ CP932

bool IsLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsTrail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// One CP932 character (one or two bytes) to UTF-8 through the system's
// converter; false when it has no character for them.
#if defined(_WIN32)
bool ConvertCp932(const char *bytes, size_t n, std::string *out) {
  wchar_t wide[4];
  // The flag makes an invalid sequence fail instead of becoming a substitute character, so that
  // the caller can escape the bytes.
  int w = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(n), wide, 4);
  if (w <= 0) return false;
  char utf8[16];
  int u = WideCharToMultiByte(CP_UTF8, 0, wide, w, utf8, sizeof utf8, nullptr, nullptr);
  if (u <= 0) return false;
  out->assign(utf8, static_cast<size_t>(u));
  return true;
}
#else
bool ConvertCp932(const char *bytes, size_t n, std::string *out) {
  // Opened on the first call and kept for later ones. If the system offers no such converter, each
  // call returns false and the bytes end up escaped.
  static iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Puts the converter back in its initial state, so that nothing from an earlier failed call
  // affects this character.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[2] = {bytes[0], n > 1 ? bytes[1] : '\0'};
  char utf8[16];
  char *inp = in, *outp = utf8;
  size_t inLeft = n, outLeft = sizeof utf8;
  if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
    return false;
  out->assign(utf8, static_cast<size_t>(outp - utf8));
  return !out->empty();
}
#endif

std::string DecodeCp932(const std::string &s) {
  std::string out, one;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<uint8_t>(s[i]);
    if (b < 0x80) {
      out += s[i++];
      continue;
    }
    // A lead byte without a valid trail counts as one byte, so the byte after it is read on its
    // own: 81 20 becomes "%81" and a space.
    size_t n = IsLead(b) && i + 1 < s.size() && IsTrail(static_cast<uint8_t>(s[i + 1])) ? 2 : 1;
    // Single bytes are half-width katakana (0xA1 to 0xDF) or nothing: the
    // converters disagree about 0x80, 0xA0 and 0xFD to 0xFF, so both
    // platforms escape them.  A double-byte character that decodes to ASCII
    // would bring back the separator it was split around: escaped too.
    bool singleOk = n == 1 && b >= 0xA1 && b <= 0xDF;
    if ((n == 2 || singleOk) && ConvertCp932(s.data() + i, n, &one) &&
        static_cast<uint8_t>(one[0]) >= 0x80)
      out += one;
    else
      AppendPercent(out, s.data() + i, n);
    i += n;
  }
  return out;
}

std::string DecodeUtf8(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    // NextCodePoint moves i on success and on failure, so the start is kept. A failure moves it by
    // exactly one byte, which is why one byte is escaped.
    size_t start = i;
    uint32_t cp;
    if (NextCodePoint(s, &i, &cp))
      out.append(s, start, i - start);
    else
      AppendPercent(out, s.data() + start, 1);
  }
  return out;
}

std::string DecodeLatin1(const std::string &s) {
  std::string out;
  // The cast to an unsigned byte comes first: where char is signed, 0xE9 would otherwise widen to
  // a huge code point.
  for (char c : s) AppendUtf8(out, static_cast<uint8_t>(c));
  return out;
}

#if defined(_WIN32)
// On Windows a file name is UTF-16: "raw" bytes go through the system's
// code page, as the byte-oriented file API would take them.
std::string DecodeRaw(const std::string &s) {
  // The conversion call below treats a zero length as an error, so an empty component returns
  // early.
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

}  // namespace

DecodedName DecodeName(const std::string &name, NameEncoding encoding) {
  // The test covers the whole name before the split, so all components share one encoding. Plain
  // ASCII counts as UTF-8.
  if (encoding == NameEncoding::kAuto)
    encoding = IsValidUtf8(name) ? NameEncoding::kUtf8 : NameEncoding::kCp932;
  // Separators are found where a Shift-JIS character starts; the raw bytes
  // are split as the guess would read them, so that a trail byte 0x5C
  // never cuts a Shift-JIS name whose bytes are kept.
  const bool pairs = encoding == NameEncoding::kCp932 ||
                     (encoding == NameEncoding::kRaw && !IsValidUtf8(name));
  // Starting with one empty component keeps raw.back() valid and makes an empty name yield one
  // empty component. "a//b" gives "a", "" and "b".
  std::vector<std::string> raw(1);
  for (size_t i = 0; i < name.size();) {
    auto b = static_cast<uint8_t>(name[i]);
    // For the bytes 83 5C, the pair is kept whole; taken singly, 5C would pass for a backslash and
    // cut the character in two.
    if (pairs && IsLead(b) && i + 1 < name.size() &&
        IsTrail(static_cast<uint8_t>(name[i + 1]))) {
      raw.back().append(name, i, 2);
      i += 2;
    } else if (b == '\\' || b == '/') {
      raw.emplace_back();
      ++i;
    } else {
      raw.back() += name[i++];
    }
  }
  DecodedName d;
  for (const std::string &part : raw) {
    switch (encoding) {
      case NameEncoding::kCp932: d.components.push_back(DecodeCp932(part)); break;
      case NameEncoding::kUtf8: d.components.push_back(DecodeUtf8(part)); break;
      case NameEncoding::kLatin1: d.components.push_back(DecodeLatin1(part)); break;
      // kAuto was replaced above, so this case is kRaw.
      default: d.components.push_back(DecodeRaw(part)); break;
    }
    // Counts components instead of testing whether path is empty, so a leading empty component
    // keeps its slash: "\a" becomes "/a".
    if (d.components.size() > 1) d.path += '/';
    d.path += d.components.back();
  }
  return d;
}

// ------------------------------------------------------------ terminal text

}  // namespace lzhview
