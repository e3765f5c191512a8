// SPDX-License-Identifier: MIT
// Text for the terminal: which code points never reach it as they are,
// names made printable, and the columns text takes there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lzhview {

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
