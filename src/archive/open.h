/* SPDX-License-Identifier: MIT */
// Opening and closing an archive; the scan of a self-extracting program.
#pragma once

#include <cstdint>

#include "core/filter_proc.h"

namespace lzhf {

// Opens the stream as an archive of file type fileTypeId (LZHF_TYPE_LZH, or
// LZHF_TYPE_LZH_SFX: a self-extracting program, whose archive is found by
// a scan); LZHF_OK, or the LZHF_E_ code that refuses it.
int16_t StreamOpen(FilterProc &proc, HostStream *stream, uint16_t fileTypeId);
void StreamClose(FilterProc &proc);

// Whether the header at offset reads whole and holds together, by the
// scan's checks; the read takes the I/O buffer and the member-header record
// (its headerOffset kept) and leaves the instance's error flag as it was.
// kNoMemory: the header is longer than the I/O buffer and the window buffer
// could not grow to hold it.
enum class Holding : uint8_t { kHolds, kDoesNot, kNoMemory };
Holding HeaderHoldsAt(FilterProc &proc, uint32_t offset);

}  // namespace lzhf
