// SPDX-License-Identifier: MIT
#include "charsets.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "names.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace lzhview {

// The number of bytes follows from the range of cp: one below 0x80, two below 0x800, three below
// 0x10000, else four. The first byte's high bits give that length, and each later byte carries six
// bits under 0x80. The value is not checked, so the caller must pass a real code point and not a
// surrogate half.
void AppendUtf8(std::string &out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // For example, 0x20AC (the euro sign) gives 0xE2, 0x82, 0xAC.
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

namespace {

// ------------------------------------------------------------ names

// The name as compared: lower case, without '-', '_' and spaces.
std::string Folded(const std::string &text) {
  // "Shift_JIS" becomes "shiftjis" and "ISO-8859-1" becomes "iso88591". Only ASCII letters are
  // lowered, whatever the locale; other bytes pass through unchanged.
  std::string out;
  for (char c : text) {
    if (c == '-' || c == '_' || c == ' ') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// FindEncoding compares these with a folded name, so an entry with a capital, '-', '_' or a space
// would never match. The list is searched before the system is asked, so these names never become
// kNamed.
const struct {
  const char *name;  // folded
  Charset charset;
} kBuiltIn[] = {
    {"cp932", Charset::kCp932},       {"shiftjis", Charset::kCp932},
    {"sjis", Charset::kCp932},        {"ms932", Charset::kCp932},
    {"windows31j", Charset::kCp932},  {"utf8", Charset::kUtf8},
    {"eucjp", Charset::kEucJp},       {"latin1", Charset::kLatin1},
    {"iso88591", Charset::kLatin1},   {"l1", Charset::kLatin1},
    {"cp437", Charset::kCp437},       {"ibm437", Charset::kCp437},
    {"437", Charset::kCp437},         {"macintosh", Charset::kMacRoman},
    {"macroman", Charset::kMacRoman}, {"mac", Charset::kMacRoman},
};

#if defined(_WIN32)
// The code page that a name gives, or 0.
unsigned CodePageOf(const std::string &folded) {
  // Names that the number rules below cannot turn into their code page, matched whole.
  static const struct {
    const char *name;
    unsigned codePage;
  } kNames[] = {
      {"koi8r", 20866},   {"koi8u", 21866}, {"gbk", 936},    {"gb2312", 936},
      {"big5", 950},      {"euckr", 949},   {"uhc", 949},    {"gb18030", 54936},
      {"usascii", 20127}, {"ascii", 20127}, {"tis620", 874}, {"johab", 1361},
  };
  for (const auto &n : kNames)
    if (folded == n.name) return n.codePage;
  // What is left after a known prefix must be the number itself: "windows1252" and "cp1252" both
  // leave "1252", and a bare "1252" passes as it is.
  std::string digits = folded;
  for (const char *prefix : {"windows", "cp", "ibm"})
    if (digits.rfind(prefix, 0) == 0) digits = digits.substr(std::string(prefix).size());
  unsigned base = 0;
  // The ISO 8859 parts lie at 28590 plus the part number: "iso885915" leaves "15" and gives 28605.
  if (folded.rfind("iso8859", 0) == 0) {
    digits = folded.substr(7);
    base = 28590;
  }
  // strtoul would accept a sign or leading spaces and stop quietly at a letter, so anything but
  // digits is refused first. Five digits at most keep the value far from overflow.
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  const unsigned n = static_cast<unsigned>(std::strtoul(digits.c_str(), nullptr, 10));
  // Parts outside 1 to 16 are refused, since the sum would otherwise name an unrelated code page.
  if (base && (n < 1 || n > 16)) return 0;
  return base + n;
}
#endif

// ------------------------------------------------------------ single-byte tables

// The characters of bytes 0x80 to 0xFF (0x00 to 0x7F are ASCII).
const uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Apple's table, with the euro sign at 0xDB and the Apple logo (a private
// use code point) at 0xF0.
const uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// The length stays at its default of 1, so this suits only characters stored in one byte.
Character Single(uint32_t cp) {
  Character c;
  c.ok = true;
  AppendUtf8(c.utf8, cp);
  return c;
}

// Bytes below 0x80 stand for themselves, and the rest index the table from 0: 0x80 reads high[0],
// 0xFF reads high[127].
Character Table(const uint16_t *high, uint8_t b) { return Single(b < 0x80 ? b : high[b - 0x80]); }

// ------------------------------------------------------------ CP932

bool IsLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// The range takes in ASCII values such as 0x5C, the backslash, so a trail byte must be consumed
// with its lead and never examined alone. 0x7F is not a trail byte.
bool IsTrail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// One CP932 character (one or two bytes) to UTF-8 through the system's
// converter; false when it has no character for them.
#if defined(_WIN32)
bool ConvertCp932(const char *bytes, size_t n, std::string *out) {
  // MB_ERR_INVALID_CHARS makes undefined bytes fail instead of turning into a substitute
  // character.
  wchar_t wide[4];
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
  // The descriptor is opened on the first call and kept for the life of the process; if that open
  // fails, every later call returns false too.
  static iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Puts the descriptor back in its initial state, so that nothing from an earlier failed
  // conversion affects this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // iconv wants a pointer to non-const input, hence the copy.
  char in[2] = {bytes[0], n > 1 ? bytes[1] : '\0'};
  char utf8[16];
  char *inp = in, *outp = utf8;
  size_t inLeft = n, outLeft = sizeof utf8;
  if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
    return false;
  out->assign(utf8, static_cast<size_t>(outp - utf8));
  // Cp932Bytes looks at the first byte of the result, so success must mean that there is one.
  return !out->empty();
}
#endif

// The character of n (1 or 2) CP932 bytes.  Single bytes are half-width
// katakana (0xA1 to 0xDF) or nothing: the converters disagree about 0x80,
// 0xA0 and 0xFD to 0xFF, so both platforms take them as no character.  A
// double-byte character is never ASCII (one that a converter made ASCII
// would bring back a separator that the name was split around).
Character Cp932Bytes(const char *bytes, size_t n) {
  Character c;
  // The length is set before the outcome is known: a pair with no character assigned is still
  // skipped as two bytes.
  c.length = n;
  const auto b = static_cast<uint8_t>(bytes[0]);
  const bool singleOk = n == 1 && b >= 0xA1 && b <= 0xDF;
  // The order matters: utf8[0] is read only after the conversion succeeded, which guarantees a
  // non-empty string.
  c.ok = (n == 2 || singleOk) && ConvertCp932(bytes, n, &c.utf8) &&
         static_cast<uint8_t>(c.utf8[0]) >= 0x80;
  // A result refused for being ASCII is already in utf8, and must not reach the caller.
  if (!c.ok) c.utf8.clear();
  return c;
}

// A lead byte without a valid trail byte is taken alone and reported as no character, so the byte
// after it is read on its own. With 0x83 then '/', the first call fails with length 1 and the '/'
// survives.
Character Cp932(const std::string &s, size_t i) {
  const auto b = static_cast<uint8_t>(s[i]);
  if (b < 0x80) return Single(b);
  const bool pair = IsLead(b) && i + 1 < s.size() && IsTrail(static_cast<uint8_t>(s[i + 1]));
  return Cp932Bytes(s.data() + i, pair ? 2 : 1);
}

// EUC-JP: a JIS X 0208 character (two bytes 0xA1 to 0xFE) is the CP932
// character of the same row and cell, half-width katakana (0x8E, then 0xA1
// to 0xDF) CP932's single byte.  JIS X 0212 (0x8F and two bytes) is not
// read: no character.
Character EucJp(const std::string &s, size_t i) {
  const auto b = static_cast<uint8_t>(s[i]);
  if (b < 0x80) return Single(b);
  // Past the end this yields 0, which lies in none of the ranges tested below, so a sequence cut
  // short falls through to the final return.
  auto at = [&](size_t k) {
    return i + k < s.size() ? static_cast<uint8_t>(s[i + k]) : uint8_t{0};
  };
  auto high = [](uint8_t v) { return v >= 0xA1 && v <= 0xFE; };
  if (b == 0x8E && at(1) >= 0xA1 && at(1) <= 0xDF) {
    const char kana = static_cast<char>(at(1));
    Character c = Cp932Bytes(&kana, 1);
    // Cp932Bytes counted the one byte it was given, but two were used in the EUC-JP text.
    c.length = 2;
    return c;
  }
  if (b == 0x8F && high(at(1)) && high(at(2))) {
    Character c;
    c.length = 3;
    return c;
  }
  if (high(b) && high(at(1))) {
    // Two rows share one lead byte, the odd row using the lower trail bytes and the even row the
    // upper. 0xA4 0xA2 is row 4, cell 2, giving 0x82 0xA0; 0xA5 0xA2 is row 5, cell 2, giving 0x83
    // 0x41. Rows above 62 jump from lead 0x9F to 0xE0, past the half-width katakana, and cells
    // from 64 in odd rows move up by one to avoid 0x7F.
    const unsigned row = b - 0xA0u, cell = at(1) - 0xA0u;  // 1 to 94
    const unsigned lead = (row + 1) / 2 + (row <= 62 ? 0x80u : 0xC0u);
    const unsigned trail = row % 2 ? cell + 0x3Fu + (cell >= 64 ? 1u : 0u) : cell + 0x9Eu;
    const char sjis[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    return Cp932Bytes(sjis, 2);
  }
  // Not ok with length 1, so reading resumes at the very next byte.
  return Character();
}

Character Utf8(const std::string &s, size_t i) {
  Character c;
  size_t end = i;
  uint32_t cp;
  // NextCodePoint moves end, and the length is taken from that even when it fails. A valid
  // character is copied as its original bytes, not encoded again.
  c.ok = NextCodePoint(s, &end, &cp);
  c.length = end - i;
  if (c.ok) c.utf8.assign(s, i, c.length);
  return c;
}

}  // namespace

// *encoding is written only when the result is true.
bool FindEncoding(const std::string &text, Encoding *encoding) {
  const std::string folded = Folded(text);
  if (folded.empty()) return false;
  for (const auto &b : kBuiltIn)
    if (folded == b.name) {
      *encoding = Encoding{b.charset, ""};
      return true;
    }
#if defined(_WIN32)
  // The number is stored as text; CharacterReader parses it back and EncodingName puts "CP" before
  // it.
  const unsigned codePage = CodePageOf(folded);
  if (codePage == 0 || !IsValidCodePage(codePage)) return false;
  *encoding = Encoding{Charset::kNamed, std::to_string(codePage)};
  return true;
#else
  // Opened only to learn whether iconv knows the name; each CharacterReader opens its own
  // descriptor. The text goes in as typed, because folding would strip hyphens that iconv names
  // may need.
  iconv_t cd = iconv_open("UTF-8", text.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  *encoding = Encoding{Charset::kNamed, text};
  return true;
#endif
}

std::string EncodingName(const Encoding &e) {
  switch (e.charset) {
    case Charset::kUtf8: return "UTF-8";
    case Charset::kCp932: return "CP932";
    case Charset::kEucJp: return "EUC-JP";
    case Charset::kLatin1: return "ISO-8859-1";
    case Charset::kCp437: return "CP437";
    case Charset::kMacRoman: return "Mac Roman";
    case Charset::kNamed: break;
  }
#if defined(_WIN32)
  return "CP" + e.name;
#else
  return e.name;
#endif
}

CharacterReader::CharacterReader(const Encoding &encoding) : encoding_(encoding) {
  if (encoding_.charset != Charset::kNamed) return;
#if defined(_WIN32)
  codePage_ = static_cast<unsigned>(std::strtoul(encoding_.name.c_str(), nullptr, 10));
#else
  iconv_t cd = iconv_open("UTF-8", encoding_.name.c_str());
  // If the open fails, converter_ stays null and Next reports each byte as no character.
  if (cd != reinterpret_cast<iconv_t>(-1)) converter_ = cd;
#endif
}

CharacterReader::~CharacterReader() {
#if !defined(_WIN32)
  // Copying is deleted, so the descriptor has one owner and is closed once.
  if (converter_) iconv_close(static_cast<iconv_t>(converter_));
#endif
}

// The caller moves on by the returned length, whether ok or not. For a stateful named set the
// calls must go through the text in order, since the converter remembers the shift state; the
// built-in sets keep nothing between calls.
Character CharacterReader::Next(const std::string &s, size_t at) {
  const auto b = static_cast<uint8_t>(s[at]);
  switch (encoding_.charset) {
    case Charset::kUtf8: return Utf8(s, at);
    case Charset::kCp932: return Cp932(s, at);
    case Charset::kEucJp: return EucJp(s, at);
    case Charset::kLatin1: return Single(b);
    case Charset::kCp437: return Table(kCp437High, b);
    case Charset::kMacRoman: return Table(kMacRomanHigh, b);
    case Charset::kNamed: break;
  }
  // The system's converter, given one byte more each time until the bytes
  // make a character (a set's longest is 4 bytes, or an escape sequence of
  // a stateful set up to 8); a character is one code point.
  Character c;
  const size_t most = std::min<size_t>(8, s.size() - at);
#if defined(_WIN32)
  const UINT cp = codePage_;
  size_t first = 1;
  // A lead byte is never tried alone. If it is the last byte of the text the loop does not run,
  // and it is reported as no character.
  if (IsDBCSLeadByteEx(cp, b)) first = 2;
  for (size_t n = first; n <= most && n <= 4; ++n) {
    wchar_t wide[4];
    int w =
        MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, s.data() + at, static_cast<int>(n), wide, 4);
    // Some code pages do not accept the strict flag. Without it bad bytes may come back as U+FFFD,
    // which the check below therefore treats as a failure.
    if (w <= 0 && GetLastError() == ERROR_INVALID_FLAGS)
      w = MultiByteToWideChar(cp, 0, s.data() + at, static_cast<int>(n), wide, 4);
    // One UTF-16 unit, or a surrogate pair, is one code point; two ordinary units would be two
    // characters run together.
    const bool one = w == 1 || (w == 2 && wide[0] >= 0xD800 && wide[0] <= 0xDBFF);
    if (w <= 0 || !one || wide[0] == 0xFFFD) continue;
    char utf8[16];
    int u = WideCharToMultiByte(CP_UTF8, 0, wide, w, utf8, sizeof utf8, nullptr, nullptr);
    if (u <= 0) break;
    c.length = n;
    c.ok = true;
    c.utf8.assign(utf8, static_cast<size_t>(u));
    return c;
  }
  return c;
#else
  if (!converter_) return c;
  auto cd = static_cast<iconv_t>(converter_);
  // Each try starts again from the first byte of the character. In ISO-2022-JP the three-byte
  // escape ESC $ B is cut short at one and two bytes, then converts to nothing at three: it is
  // returned as ok with length 3 and an empty utf8.
  for (size_t n = 1; n <= most; ++n) {
    char in[8];
    for (size_t k = 0; k < n; ++k) in[k] = s[at + k];
    char out[32];
    char *inp = in, *outp = out;
    size_t inLeft = n, outLeft = sizeof out;
    const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    if (r == static_cast<size_t>(-1) && errno == EINVAL) continue;  // cut short: one byte more
    if (r == static_cast<size_t>(-1) || inLeft != 0)
      break;  // no character (the
              // state is as it was)
    std::string utf8(out, static_cast<size_t>(outp - out));
    size_t i = 0;
    uint32_t cp;
    // Empty output is let through for shift sequences; anything else must be exactly one code
    // point.
    if (!utf8.empty() && (!NextCodePoint(utf8, &i, &cp) || i != utf8.size())) break;
    c.length = n;
    c.ok = true;
    c.utf8 = utf8;
    return c;
  }
  return c;
#endif
}

}  // namespace lzhview
