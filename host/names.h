/* SPDX-License-Identifier: MIT */
// Member names: from the bytes the module lists (often Shift-JIS, with '\'
// between components) to UTF-8 path components, and from UTF-8 to the text
// a terminal may safely show.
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

// Code points that must never reach a terminal as they are, nor a file
// name: C0 controls, DEL, C1 controls and the bidirectional marks,
// embeddings, overrides and isolates.
bool IsControl(uint32_t codePoint);

// Code points that a terminal shows as nothing or as a line break, so that
// a name would hide part of itself or seem to end: the zero width space,
// the line and paragraph separators and the zero width no-break space
// (a byte order mark).
bool IsInvisible(uint32_t codePoint);

// The text as a terminal may show it: controls and the invisible code
// points as "\x1b" (below 0x80) or "\u202e", bytes outside valid UTF-8 as
// "\xNN", the rest as it is.
std::string Printable(const std::string &text);

// Columns that text (valid UTF-8, as Printable makes it) takes on a
// terminal: East Asian wide characters count two, combining marks none.
size_t DisplayWidth(const std::string &text);

// The end of text that fits in width columns, after "..." when the start
// had to go.
std::string TailToWidth(const std::string &text, size_t width);

// text followed by spaces up to width columns.
std::string PadToWidth(const std::string &text, size_t width);

// Makes the width functions use the C library's character widths where it
// has them (a UTF-8 character type is selected); call once at start-up.
void InitCharacterWidths();

}  // namespace lzhview
