/* SPDX-License-Identifier: MIT */
// The instance block: everything the filter knows about one archive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/host_stream.h"
#include "core/member_header.h"
#include "core/work_buffers.h"
#include "lzhfilter/lzhfilter.h"
#include "lzhfilter/lzhfilter_ext.h"

struct FilterProc {
  // The stream offset of the next header to list (after the last member
  // reported, or as VwSetData restored it).
  uint64_t nextHeaderOffset;
  // The number the next member listed gets (its entry in the member index).
  uint16_t memberNumber;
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
  int64_t currentPosition;
  // The offset of the archive's first header (after a self-extracting stub).
  uint64_t archiveStart;
  // The member header read last.
  lzhf::MemberHeader header;
  // The I/O buffer while the buffers are locked; else null.
  uint8_t *ioBuffer;
  // The host's stream during a call.
  lzhf::StreamPort *stream;
  // The port of the current call (stream points here), and the 64-bit
  // stream the host registered (none: the HostStream of each call).
  lzhf::StreamPort port;
  LzhxStream64 *wideStream;
  // The work buffers' movable blocks, and their addresses while locked.
  LzhMemHandle blockHandles[lzhf::kWorkBufferCount];
  uint8_t *blocks[lzhf::kWorkBufferCount];
  // Bytes the window buffer holds: WindowBufferBytes(kOpenWindow) from the
  // open, more once the listing grew it; 0 without buffers.
  uint32_t windowBufferSize;
  // Set when the window buffer's bytes are not known to be spaces: from its
  // allocation or growth until a member's run fills it.  Otherwise every
  // byte of it is a space between runs: each run puts back spaces where it
  // wrote, so that the next one starts from a dictionary of spaces at a cost
  // that follows the size of the member before it, not the window's
  // (extract/driver.h).
  uint8_t windowUnknown;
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
  // Why the last working call failed (LZHX_OK when it did not), and the
  // cause the current call's work named when it failed (LZHX_OK: none
  // named, damage).
  int32_t lastError;
  int32_t failureCause;
  // Set when VwSetData restored the 32-bit offset that stands for one past
  // 4 GiB: the listing refuses to go on from it.
  uint8_t positionUnknown;
};

namespace lzhf {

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

// Names why the call's work fails, where that is not damage (an LZHX_E_
// code): the first cause named stands.
inline void NameCause(FilterProc &proc, int32_t cause) {
  if (proc.failureCause == LZHX_OK) proc.failureCause = cause;
}

}  // namespace lzhf
