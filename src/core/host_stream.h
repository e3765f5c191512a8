// The three wrappers through which the filter reaches the host's stream.
#pragma once

#include <cstdint>

#include "lzhfilter/lzhfilter.h"

namespace lzhf {

// Reads up to count bytes (low 16 bits) into buffer; *received gets the count
// delivered (never more than asked).  0 on success, -1 on failure.
int16_t HostRead(HostStream *stream, void *buffer, uint32_t count, uint16_t *received);
// True when the read delivered exactly count bytes.
bool HostReadExact(HostStream *stream, void *buffer, uint16_t count);
// origin 0: from the start; 1: from the current position.  0 or -1.
int16_t HostSeek(HostStream *stream, int32_t offset, int32_t origin);
// The stream's offset, or -1 when the tell routine fails.
int32_t HostTell(HostStream *stream);

}  // namespace lzhf
