// The extraction request: find a listed member, re-read its header, and copy
// or decode it to the host's writer.
#pragma once

#include <cstdint>

#include "core/filter_proc.h"
#include "format/methods.h"

namespace lzhf {

int32_t DoExtract(FilterProc &proc, HostStream *stream, LzhMemHandle request,
                  ProgressRoutine progress, uintptr_t progressUser, int16_t *errorOut);

int SeekToMember(FilterProc &proc, uint32_t offset, uint32_t size);
int ExtractMember(FilterProc &proc);
uint16_t ReadChunk(FilterProc &proc, uint16_t length);
void WriteChunk(FilterProc &proc);

// (total - remaining) * 100 / total, truncated; 100 for an empty member.
// Sizes beyond 2^57 are scaled down first, so the product cannot overflow.
inline uint32_t Percent(uint64_t total, uint64_t remaining) {
  if (total == 0) return 100;
  uint64_t done = total - remaining;
  while (total > UINT64_MAX / 100) {
    total >>= 1;
    done >>= 1;
  }
  return static_cast<uint32_t>(done * 100u / total);
}

// Calls the progress routine (none: no reports); 1 when it asks to stop (any
// nonzero result, whichever of its 32 bits are set), else 0.
inline int ReportProgress(FilterProc &proc, uint32_t percent) {
  if (!proc.progressRoutine) return 0;
  return proc.progressRoutine(proc.progressUser, percent) != 0 ? 1 : 0;
}

// Runs the decoder of a compressed member (MethodId 1 to 7 and 9 to 11).
void DecodeMember(FilterProc &proc);

}  // namespace lzhf
