/* SPDX-License-Identifier: MIT */
// The three wrappers through which the filter reaches the host's stream.
#pragma once

#include <cstdint>

#include "lzhfilter/lzhfilter.h"
#include "lzhfilter/lzhfilter_ext.h"

namespace lzhf {

// The module's side of the host's stream, for one working call: the
// HostStream the call was given (32-bit offsets, handed over and read as
// unsigned), or the 64-bit stream that the host registered, which then
// takes its place.  Offsets here are 64 bits either way.  It remembers
// whether any of the host's routines reported failure during the call, and
// whether an offset past the 32-bit stream's reach was asked for, so that
// the call can say why it failed.
struct StreamPort {
  HostStream *narrow = nullptr;
  LzhxStream64 *wide = nullptr;
  bool failed = false;
  bool outOfReach = false;
};
// The largest offset the module asks for: past it, sizes that add up
// further are damage (and a walk that wrapped around cannot go on).
constexpr uint64_t kMaxStreamOffset = uint64_t{1} << 62;

// Reads count bytes (low 16 bits) into buffer, calling the host's read
// again after a short one (a pipe or a network stream delivers what it
// has), until count bytes have come, a read delivers nothing (the end of
// the stream) or a read reports failure.  *received gets the count
// delivered (never more than asked).  False when a read reported failure:
// the bytes it should have given are not there, and a caller that needs
// them treats the stream as failed, not as ended.
bool HostRead(StreamPort *stream, void *buffer, uint32_t count, uint16_t *received);
// How a read that needs every byte it asks for came out.
enum class ReadOutcome { kWhole, kShort, kFailed };
// kWhole when count bytes came; kShort when the stream ended first; kFailed
// when a read reported failure (whatever it delivered).
ReadOutcome HostReadAll(StreamPort *stream, void *buffer, uint16_t count);
// True when the read delivered exactly count bytes without a failure.
bool HostReadExact(StreamPort *stream, void *buffer, uint16_t count);
// Where a seek's offset counts from (the host's seek routine takes 0 or 1).
enum class SeekOrigin : int32_t { kStart = 0, kCurrent = 1 };
// Puts the stream at offset (from its start; kCurrent: from where it
// stands, for the 32-bit stream only); false when the host's seek fails, or
// the 32-bit stream cannot reach the offset (4 GiB and more).
bool HostSeek(StreamPort *stream, SeekOrigin origin, int64_t offset);
// The stream's offset, or -1 when the tell routine fails.
int64_t HostTell(StreamPort *stream);

}  // namespace lzhf
