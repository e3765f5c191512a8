// SPDX-License-Identifier: MIT
#include "terminal_text.h"

#include <clocale>
#include <cstdio>

#include "names.h"

#if !defined(_WIN32)
#include <wchar.h>
#endif

namespace lzhview {

// Turns names into text a terminal can show and measures it in columns. Printable decodes UTF-8
// one code point at a time and escapes what the two predicates reject; the width functions decode
// the same way and add up columns per code point. They share one flag, set by InitCharacterWidths,
// that picks the C library's widths over the built-in table, so results can differ before and
// after that call.
bool IsControl(uint32_t cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E ||
         cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

bool IsInvisible(uint32_t cp) {
  return cp == 0x200B || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF;
}

std::string Printable(const std::string &text) {
  std::string out;
  char escape[12];
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    uint32_t cp;
    if (!NextCodePoint(text, &i, &cp)) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<uint8_t>(text[start]));
      out += escape;
    } else if (IsControl(cp) || IsInvisible(cp)) {
      std::snprintf(escape, sizeof escape, cp < 0x80 ? "\\x%02x" : "\\u%04x",
                    static_cast<unsigned>(cp));
      out += escape;
    } else {
      out.append(text, start, i - start);
    }
  }
  return out;
}

namespace {

#if !defined(_WIN32)
bool gLibcWidths = false;
#endif

// East Asian wide and fullwidth ranges and the common combining marks, for
// where the C library has no widths (Windows, or no UTF-8 locale).
int TableWidth(uint32_t cp) {
  static const struct {
    uint32_t first, last;
    int width;
  } kRanges[] = {
      {0x0300, 0x036F, 0},   {0x1100, 0x115F, 2},   {0x1AB0, 0x1AFF, 0}, {0x1DC0, 0x1DFF, 0},
      {0x200B, 0x200F, 0},   {0x20D0, 0x20FF, 0},   {0x2E80, 0x303E, 2}, {0x3041, 0x3098, 2},
      {0x3099, 0x309A, 0},   {0x309B, 0x33FF, 2},   {0x3400, 0x4DBF, 2}, {0x4E00, 0x9FFF, 2},
      {0xA000, 0xA4CF, 2},   {0xAC00, 0xD7A3, 2},   {0xF900, 0xFAFF, 2}, {0xFE20, 0xFE2F, 0},
      {0xFE30, 0xFE4F, 2},   {0xFF00, 0xFF60, 2},   {0xFFE0, 0xFFE6, 2}, {0x1F300, 0x1F64F, 2},
      {0x1F900, 0x1F9FF, 2}, {0x20000, 0x3FFFD, 2},
  };
  for (const auto &r : kRanges)
    if (cp >= r.first && cp <= r.last) return r.width;
  return 1;
}

size_t Width(uint32_t cp) {
#if !defined(_WIN32)
  if (gLibcWidths) {
    int w = wcwidth(static_cast<wchar_t>(cp));
    // wcwidth gives -1 for a code point it holds unprintable; counting one column keeps the cast
    // from turning that into a huge size.
    return w < 0 ? 1 : static_cast<size_t>(w);
  }
#endif
  return static_cast<size_t>(TableWidth(cp));
}

}  // namespace

void InitCharacterWidths() {
#if !defined(_WIN32)
  for (const char *name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", ""}) {
    // A locale can be selected and still lack usable widths, so a wide ideograph and a combining
    // accent are tried before it is trusted.
    if (std::setlocale(LC_CTYPE, name) && wcwidth(0x4E00) == 2 && wcwidth(0x0301) == 0) {
      gLibcWidths = true;
      return;
    }
  }
  // A rejected candidate may still be selected here, so the character type goes back to "C".
  std::setlocale(LC_CTYPE, "C");
#endif
}

size_t DisplayWidth(const std::string &text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp;
    width += NextCodePoint(text, &i, &cp) ? Width(cp) : 1;
  }
  return width;
}

std::string TailToWidth(const std::string &text, size_t width) {
  if (DisplayWidth(text) <= width) return text;
  if (width < 4) return std::string(width, '.');
  // Start offsets are gathered going forwards so that the walk back from the end cuts only between
  // decoded units.
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size();) {
    starts.push_back(i);
    uint32_t cp;
    NextCodePoint(text, &i, &cp);
  }
  size_t used = 0, from = text.size();
  for (size_t k = starts.size(); k-- > 0;) {
    size_t at = starts[k];
    uint32_t cp;
    size_t w = NextCodePoint(text, &at, &cp) ? Width(cp) : 1;
    // Three columns are kept for the dots: "abcdefgh" at width 6 gives "...fgh". A two-column
    // character that would overshoot is left out, so the result can be a column short.
    if (used + w > width - 3) break;
    used += w;
    from = starts[k];
  }
  return "..." + text.substr(from);
}

std::string PadToWidth(const std::string &text, size_t width) {
  size_t w = DisplayWidth(text);
  // The comparison also keeps the unsigned subtraction from wrapping; text already too wide comes
  // back uncut.
  return w >= width ? text : text + std::string(width - w, ' ');
}

}  // namespace lzhview
