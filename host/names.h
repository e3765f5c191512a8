/* SPDX-License-Identifier: MIT */
// Member names: from the bytes the module lists (often Shift-JIS, with '\'
// between components) to UTF-8 path components (the text a terminal may
// safely show is in terminal_text.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lzhview {

// How the bytes of a member name are read.
enum class NameEncoding {
  kAuto,    // valid UTF-8 stays as it is, anything else is read as CP932
  kCp932,   // Shift-JIS with the Windows extensions (most Japanese archives)
  kUtf8,    // UTF-8; bytes outside a valid sequence are escaped
  kLatin1,  // one character per byte
  kRaw,     // the bytes unchanged (on Windows: in the system's code page)
};

// "auto", "cp932" (also "sjis", "shift_jis"), "utf8", "latin1", "raw";
// false for anything else.
bool ParseNameEncoding(const std::string &text, NameEncoding *encoding);

// A member name decoded: the components between separators, in UTF-8 (in
// kRaw on Linux, the bytes as stored), empty components kept, and the same
// joined with '/' for listings and for matching MEMBER arguments.
struct DecodedName {
  std::vector<std::string> components;
  std::string path;
};

// Splits name at '\' and '/' where a character starts (so a Shift-JIS trail
// byte 0x5C stays inside its character; in kRaw, where the bytes are not
// valid UTF-8) and decodes each component.  A byte
// or a double-byte character that cannot be decoded becomes "%XX" per byte:
// visible, never a separator.
DecodedName DecodeName(const std::string &name, NameEncoding encoding);

// True when the bytes are well-formed UTF-8 (shortest forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(const std::string &bytes);

// Reads the code point at *at and moves *at past it; false (and *at moved
// by one byte) when no valid UTF-8 sequence starts there.
bool NextCodePoint(const std::string &text, size_t *at, uint32_t *codePoint);

}  // namespace lzhview
