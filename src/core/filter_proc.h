/* SPDX-License-Identifier: MIT */
// The instance block: everything the filter knows about one archive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/decoder_state.h"
#include "core/member_header.h"
#include "core/work_buffers.h"
#include "lzhfilter/lzhfilter.h"
#include "lzhfilter/lzhfilter_ext.h"

struct FilterProc {
  // The stream offset of the next header to list (after the last member
  // reported, or as VwSetData restored it).
  uint32_t nextHeaderOffset;
  // The number the next member listed gets (its entry in the member index).
  uint16_t memberNumber;
  // The extraction's progress routine (none: no reports) and its user word.
  ProgressRoutine progressRoutine;
  uintptr_t progressUser;
  // Set when the current call's work failed (Fail); the call's result says so.
  int16_t errorFlag;
  // The movable block of the I/O buffer (kIoBufferSize bytes).
  LzhMemHandle ioBufferHandle;
  // The movable block of the member index: each listed member's header offset.
  LzhMemHandle memberIndexHandle;
  // The entries the member index has room for, and those it holds.
  uint16_t indexCapacity;
  uint16_t indexCount;
  // Where the stream stands as far as the instance knows (-1: not known).
  int32_t currentPosition;
  // The offset of the archive's first header (after a self-extracting stub).
  uint32_t archiveStart;
  // The member header read last.
  lzhf::MemberHeader header;
  // The I/O buffer while the buffers are locked; else null.
  uint8_t *ioBuffer;
  // The host's writer during an extraction.
  MemberWriter *writer;
  // The host's stream during a call.
  HostStream *stream;
  // The decoders' and the driver's state for the current member.
  lzhf::DecoderState decoder;
  // The work buffers' movable blocks, and their addresses while locked.
  LzhMemHandle blockHandles[lzhf::kWorkBufferCount];
  uint8_t *blocks[lzhf::kWorkBufferCount];
  // Bytes the window buffer holds: WindowBufferBytes(kOpenWindow) from the
  // open, more once the listing grew it; 0 without buffers.
  uint32_t windowBufferSize;
  // The host's output routines by slot (1 to 102), each slot's no-op where
  // the host set none.
  SoRoutine routines[LZHF_SO_COUNT];
  // The two user words passed to every output routine (VwSetUser).
  uintptr_t userWord1;
  uintptr_t userWord2;
  // The fixed block that holds this instance (VwAllocProc), for VwFreeProc.
  LzhMemHandle ownHandle;
  // Set while a working call runs (from its start until it returns), so
  // that a host routine calling back into the same instance (closing the
  // stream from the writer, listing from the status routine) is refused
  // rather than pulling the buffers from under the call.
  uint8_t insideCall;
  // The extension's entry routine (none: no entry records) and its user
  // word; VwLocalUp leaves them.
  LzhxEntryRoutine entryRoutine;
  uintptr_t entryUser;
  // Why the last working call failed (LZHX_OK when it did not).
  int32_t lastError;
};

namespace lzhf {

template <class T>
inline T *Buffer(FilterProc &proc, WorkBuffer which) {
  return reinterpret_cast<T *>(proc.blocks[which]);
}

// An internal operation that can fail says so with a bool: true when it
// worked, false when it did not (a host routine that reported failure, a
// refusal, damage); where that fails the call's work it has called Fail.
// The host's conventions (a status of 0 for success, the LZHF_ codes) are
// met only where the module calls the host or answers it: the host-stream
// wrappers, the writer's path, the exports.
//
// The one way to say that the call's work fails and stops: damaged data, a
// stream or writer that failed, or a stop asked for.  Sets the instance's
// errorFlag, which the host learns of through the call's result, and
// returns result, so that `return Fail(proc, kHeaderDamaged);` ends a step.
template <class T = bool>
inline T Fail(FilterProc &proc, T result = T{}) {
  proc.errorFlag = 1;
  return result;
}

}  // namespace lzhf
