/* SPDX-License-Identifier: MIT */
// Member names: from the bytes the module lists (in the character set of
// the system that stored them, with '\' between components) to UTF-8 path
// components (the text a terminal may safely show is in terminal_text.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "charsets.h"

namespace lzhview {

// How the bytes of member names are read.
struct NameRule {
  enum Mode {
    kBySystem,  // in the set of the system that stored them (see DecodeName)
    kGiven,     // in the encoding given
    kRaw,       // the bytes unchanged (on Windows: in the system's code page),
                // split between the characters of the set kBySystem takes
  } mode = kBySystem;
  Encoding given;  // kGiven
};

// "auto" (kBySystem), "raw", or an encoding that FindEncoding knows
// ("cp932", "utf8", "latin1", an iconv name...); false for anything else.
bool ParseNameRule(const std::string &text, NameRule *rule);

// A member name decoded: the components between separators, in UTF-8 (in
// kRaw on Linux, the bytes as stored), empty components kept, and the same
// joined with '/' for listings and for matching MEMBER arguments.
struct DecodedName {
  std::vector<std::string> components;
  std::string path;
  std::string encoding;  // the name of the encoding it was read in ("raw" for kRaw)
  bool exact = true;     // every character was one of the encoding's
};

// Splits name at '\' and '/' where a character of the encoding starts (so
// that a Shift-JIS second byte 0x5C stays inside its character) and
// decodes each component.  Bytes that are no character of the encoding,
// and a character that would bring a separator or a NUL into a component,
// become "%XX" per byte: visible, never a separator.
DecodedName DecodeName(const std::string &name, const Encoding &encoding);

// The encodings tried, in order, for a name that the system of OS
// identifier osId stored: 'A' (Amiga, MorphOS) ISO-8859-1; 'm' (Mac OS)
// CP932, then Mac Roman; 'U' (Unix) UTF-8, then CP932, then EUC-JP; every
// other (MS-DOS, Windows, OS/2, Human68K..., or none stored) CP932, then
// CP437.
std::vector<Encoding> SystemEncodings(uint8_t osId);

// The name as the rule reads it: kBySystem in the first of
// SystemEncodings(osId) that holds the whole name, else in the last; a
// name that the module made UTF-8 from the header's UTF-16 names
// (fromUtf16) as UTF-8 whatever the rule.
DecodedName DecodeName(const std::string &name, const NameRule &rule, uint8_t osId, bool fromUtf16);

// True when the bytes are well-formed UTF-8 (shortest forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(const std::string &bytes);

// Reads the code point at *at and moves *at past it; false (and *at moved
// by one byte) when no valid UTF-8 sequence starts there.
bool NextCodePoint(const std::string &text, size_t *at, uint32_t *codePoint);

}  // namespace lzhview
