/* SPDX-License-Identifier: MIT */
// LhASFX's Amiga self-extracting programs: where their payload archive
// starts, read from the program's own layout.
#pragma once

#include <cstdint>

namespace lzhf {

// The file offset of the payload archive of an LhASFX program whose first
// `length` bytes are `bytes`, or 0 when they are not one.
//
// Such a program is an AmigaOS hunk executable (big-endian long words):
// HUNK_HEADER (0x3F3) with its resident-library names, table size, first
// and last hunk numbers and hunk sizes; then the first hunk, HUNK_CODE
// (0x3E9) and its size in long words, whose code starts with a 68000 BRA
// (60 00 00 1A), the long 0x0000ABCD, the bytes "SFX!", the long
// 0x00000100 and the payload's file offset.  (The program's HUNK_OVERLAY
// holds an archive of the stub's usage text, then a pad byte, then the
// payload, which is what the stub extracts.)
uint32_t AmigaSfxPayload(const uint8_t *bytes, uint32_t length);

}  // namespace lzhf
