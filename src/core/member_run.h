/* SPDX-License-Identifier: MIT */
// A member's run: one decode (or copy) of a member's data to a writer, with
// a record of its own.  The run is given the member's sizes and check, the
// writer and progress routine, and the stream and locked buffers of the
// instance it works in; it keeps its own failure, the bytes it handed over
// and their CRC, and the decoders' state.  The extraction makes one for the
// host's writer; the listing's look at a MacLHA member's first bytes makes
// another, for a writer of its own, without touching what the instance
// holds for the host.
#pragma once

#include <cstdint>

#include "core/decoder_state.h"
#include "core/filter_proc.h"
#include "core/member_header.h"
#include "core/work_buffers.h"

namespace lzhf {

// On a cache line of its own start: the run lives in its caller's frame,
// and the decoding loops read its fields among their own spills there;
// where it fell in the frame moved the i686 "-lh1-" loop's time by 2-3%
// with the same instructions.
struct alignas(64) MemberRun {
  // The instance the run works in: its window buffer's record of what that
  // buffer holds (the driver's), and its size.
  FilterProc &proc;
  // The instance's stream, I/O buffer and work buffers, locked for the
  // whole run (copied here, so that the decoding loops reach them as
  // directly as their own state).
  StreamPort *stream = nullptr;
  uint8_t *ioBuffer = nullptr;
  uint8_t *blocks[kWorkBufferCount] = {};

  // The member: its method (MethodId), the bytes it decodes to, the bytes
  // of its data on the stream and where they start (-1: not known), and the
  // CRC-16 its bytes must have where checkCrc is set.
  uint16_t methodId = 0;
  uint64_t size = 0;
  uint64_t dataSize = 0;
  int64_t dataStart = -1;
  uint8_t checkCrc = 0;
  uint16_t dataCrc = 0;

  // Where its bytes go, and its progress routine (none: no reports) with
  // its user word.
  MemberWriter *writer = nullptr;
  ProgressRoutine progressRoutine = nullptr;
  uintptr_t progressUser = 0;

  // Set when the member failed (Fail): damaged data, a stream or writer
  // that failed, a stop asked for.
  uint8_t failed = 0;
  // Set when a read or seek of the host's stream reported failure during
  // the run (as against a stream that ends inside the data).
  uint8_t streamFailed = 0;
  // Set when the writer took less than it was given or said it failed, and
  // when the progress routine asked to stop.
  uint8_t writerFailed = 0;
  uint8_t stopAsked = 0;
  // Where the stream stands as far as the run knows (-1: not known).
  int64_t position = -1;
  // The bytes handed to the writer so far, and their CRC-16.
  uint64_t bytesWritten = 0;
  uint16_t crc = 0;
  // The decoders' and the bit reader's state.
  DecoderState decoder = {};

  // A run in proc (its buffers locked) of the member whose header h holds,
  // its data starting at dataStart, to writer; no progress routine.
  MemberRun(FilterProc &proc, const MemberHeader &h, int64_t dataStart, MemberWriter *writer);
  // A run in proc of no member yet (sizes zero, nothing to write to), for
  // the decoders' own tests.
  explicit MemberRun(FilterProc &proc);
};

template <class T>
inline T *Buffer(MemberRun &run, WorkBuffer which) {
  return reinterpret_cast<T *>(run.blocks[which]);
}

// The one way to say that the member fails and its run stops: sets the
// run's failure and returns result, so that `return Fail(run, kCorrupt);`
// ends a step.  The instance's errorFlag learns of it where the run's caller
// says so (the extraction's result).
template <class T = bool>
inline T Fail(MemberRun &run, T result = T{}) {
  run.failed = 1;
  return result;
}

}  // namespace lzhf
