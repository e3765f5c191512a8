/* SPDX-License-Identifier: MIT */
// The character sets that member names are stored in, read one character at
// a time into UTF-8.  The sets that lzhview guesses by the system that
// stored a name are built in, the same on every platform; any other set the
// user names is the system's (iconv, or a Windows code page).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lzhview {

enum class Charset {
  kUtf8,
  kCp932,     // Shift-JIS with the Windows extensions
  kEucJp,     // JIS X 0208 and half-width katakana, with CP932's characters for them
  kLatin1,    // ISO-8859-1: one code point per byte
  kCp437,     // the IBM PC's code page
  kMacRoman,  // Mac OS Roman
  kNamed,     // another set, that the system converts by its name
};

struct Encoding {
  Charset charset = Charset::kUtf8;
  std::string name;  // kNamed: an iconv name (on Windows: the code page's number)
};

// The encoding that text names: the built-in sets by their usual names
// ("cp932", "shift_jis", "sjis", "utf-8", "euc-jp", "latin1", "iso-8859-1",
// "cp437", "ibm437", "macintosh", "macroman"; case, '-' and '_' aside),
// else a set the system converts (Linux: one iconv knows; Windows: a code
// page given as "cpNNN", "windows-NNN", "ibmNNN", "iso-8859-N", a few
// common names, or its number, that the system has).  False for anything else.
bool FindEncoding(const std::string &text, Encoding *encoding);

// The encoding's name as messages and listings show it ("CP932", "UTF-8",
// "EUC-JP", "ISO-8859-1", "CP437", "Mac Roman", or the name given).
std::string EncodingName(const Encoding &encoding);

// One character read: how many bytes it took (at least 1), and whether
// they are a character of the encoding (utf8 its UTF-8; empty for a shift
// sequence of a stateful set, which stands for no character) or not (a
// byte that no character starts with, a sequence cut short, a code with
// no character assigned).
struct Character {
  size_t length = 1;
  bool ok = false;
  std::string utf8;
};

// Reads the characters of one text from its start: a stateful set (the
// system's ISO-2022-JP) keeps its shift state from one character to the
// next.
class CharacterReader {
 public:
  explicit CharacterReader(const Encoding &encoding);
  ~CharacterReader();
  CharacterReader(const CharacterReader &) = delete;
  CharacterReader &operator=(const CharacterReader &) = delete;

  // The character of bytes that starts at `at` (< bytes.size()).
  Character Next(const std::string &bytes, size_t at);

 private:
  Encoding encoding_;
#if defined(_WIN32)
  unsigned codePage_ = 0;  // kNamed
#else
  void *converter_ = nullptr;  // kNamed: the iconv descriptor
#endif
};

// Appends code point cp to out as UTF-8.
void AppendUtf8(std::string &out, uint32_t cp);

}  // namespace lzhview
