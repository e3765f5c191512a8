/* SPDX-License-Identifier: MIT */
// The three wrappers through which the filter reaches the host's stream.
#pragma once

#include <cstdint>

#include "lzhfilter/lzhfilter.h"

namespace lzhf {

// Reads count bytes (low 16 bits) into buffer, calling the host's read
// again after a short one (a pipe or a network stream delivers what it
// has), until count bytes have come, a read delivers nothing (the end of
// the stream) or a read reports failure.  *received gets the count
// delivered (never more than asked).  False when a read reported failure:
// the bytes it should have given are not there, and a caller that needs
// them treats the stream as failed, not as ended.
bool HostRead(HostStream *stream, void *buffer, uint32_t count, uint16_t *received);
// How a read that needs every byte it asks for came out.
enum class ReadOutcome { kWhole, kShort, kFailed };
// kWhole when count bytes came; kShort when the stream ended first; kFailed
// when a read reported failure (whatever it delivered).
ReadOutcome HostReadAll(HostStream *stream, void *buffer, uint16_t count);
// True when the read delivered exactly count bytes without a failure.
bool HostReadExact(HostStream *stream, void *buffer, uint16_t count);
// Where a seek's offset counts from (the host's seek routine takes 0 or 1).
enum class SeekOrigin : int32_t { kStart = 0, kCurrent = 1 };
// Seeks as the host's routine does, with its arguments in its order; false
// when the host's seek fails.
bool HostSeek(HostStream *stream, SeekOrigin origin, int32_t offset);
// The stream's offset, or -1 when the tell routine fails.
int32_t HostTell(HostStream *stream);

}  // namespace lzhf
