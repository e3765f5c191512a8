/* SPDX-License-Identifier: MIT */
// The one path from an extraction to the host's writer: every byte the
// module hands a writer (a decoded window, a stored member's chunk, the good
// part of a cut member, a MacLHA member's data fork) goes through HandOver,
// in calls of at most kMaxWrite bytes, and a member's progress reports and
// its closing check come from here too.
#pragma once

#include <cstdint>

#include "core/member_run.h"

namespace lzhf {

// The most bytes one call of the host's writer is given: the bound of
// MemberWriterWrite in the public header ("1 to 8192").
constexpr uint32_t kMaxWrite = 8192;
// A stored member's chunk goes out in one call.
static_assert(kIoBufferSize <= kMaxWrite);

// Hands length bytes at data to writer, in order, in calls of at most
// kMaxWrite bytes, and stops at the first call that does not take exactly
// the bytes it was given or, where statusCounts, returns a nonzero status:
// true when no call stopped it.  *taken gets the bytes taken in all (a
// call's count is held to the bytes it was given); *crc, where given,
// counts every byte handed over, after its call.
bool HandOver(MemberWriter *writer, const uint8_t *data, uint32_t length, bool statusCounts,
              uint16_t *crc, uint32_t *taken);

// Hands a member's bytes to the run's writer and counts them into the run's
// CRC and bytesWritten.  False, the member failed, on a short write or a
// writer that says it failed (however many bytes it took).
bool WriteMember(MemberRun &run, const uint8_t *data, uint32_t length);

// Hands the writer the bytes of data (output offsets at to at + length)
// that it has not had yet (from the run's bytesWritten on), for a member
// that failed already: no CRC, and the writer's status does not count.
// False on a short write.
bool WriteSalvaged(MemberRun &run, const uint8_t *data, uint64_t at, uint32_t length);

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

// Calls the progress routine (none: no reports); false when it asks to stop
// (any nonzero result, whichever of its 32 bits are set).
inline bool ReportProgress(MemberRun &run, uint32_t percent) {
  if (!run.progressRoutine) return true;
  return run.progressRoutine(run.progressUser, percent) == 0;
}

// Reports a member's progress with remaining of its total bytes still to
// come; false, the member failed, when the routine asks to stop.
bool ReportStep(MemberRun &run, uint64_t total, uint64_t remaining);

// Ends a member: it fails when incomplete (bytes missing, or bits read past
// its data) or when its data has another CRC than it stores (where the run
// checks one); then 100 is reported, failed or not.
void FinishMember(MemberRun &run, bool incomplete);

}  // namespace lzhf
