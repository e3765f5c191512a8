// SPDX-License-Identifier: MIT
// The exported entry points: a flat C layer over the subsystems.  Nothing is
// thrown across it (the module is built without exceptions).

#include <cstring>

#include "archive/open.h"
#include "core/buffers.h"
#include "core/filter_proc.h"
#include "core/routines.h"
#include "extract/request.h"
#include "interface/info.h"
#include "listing/listing.h"
#include "listing/section.h"
#include "platform/global_memory.h"

using namespace lzhf;

namespace {

// Whether proc is a live instance block: a fixed block that starts there,
// as large as an instance, that names its own handle.  The block is looked
// up by its address before anything of it is read, so that a call on an
// instance already freed (or on an address that never was one) reads
// nothing of it and is refused.  A freed block that a later allocation got
// back is that allocation's: one that is another instance is that instance.
bool LiveInstance(const FilterProc *proc) {
  if (!proc) return false;
  const LzhMemHandle handle = LzhMemHandleOf(proc);
  return handle && LzhMemSize(handle) >= sizeof(FilterProc) && proc->ownHandle == handle;
}

// A stream the module can read: the host's object with its three routines,
// or the 64-bit stream it registered in its place.
bool UsableStream(const FilterProc *proc, const HostStream *stream) {
  if (proc->wideStream) return true;
  return stream && stream->read && stream->seek && stream->tell;
}

// The port of a working call: the call's HostStream, or the registered
// 64-bit stream in its place; nothing failed yet.
StreamPort *Attach(FilterProc &proc, HostStream *stream) {
  proc.port = StreamPort{};
  proc.port.narrow = stream;
  proc.port.wide = proc.wideStream;
  proc.stream = &proc.port;
  return &proc.port;
}

// Whether the request block can be locked and names a writer with its
// write routine (a request that cannot is refused before anything is read).
bool UsableRequest(LzhMemHandle request) {
  if (!request) return false;
  const auto *req = static_cast<const ExtractRequest *>(LzhMemLock(request));
  if (!req) return false;
  const bool usable = req->writer && req->writer->write;
  LzhMemUnlock(request);
  return usable;
}

// A working call's hold on its instance: taken when no other call of the
// instance is running, given back when the call returns.  A call that
// finds the instance held (a host routine calling back into it), or no
// live instance at all, does nothing and reports failure.
class InsideCall {
 public:
  explicit InsideCall(FilterProc *proc)
      : proc_(LiveInstance(proc) && !proc->insideCall ? proc : nullptr) {
    if (proc_) proc_->insideCall = 1;
  }
  ~InsideCall() {
    if (proc_) proc_->insideCall = 0;
  }
  InsideCall(const InsideCall &) = delete;
  InsideCall &operator=(const InsideCall &) = delete;
  bool held() const { return proc_ != nullptr; }

 private:
  FilterProc *proc_;
};

// The 32-bit offset of a ReadPosition that stands for one past 4 GiB.
constexpr uint32_t kUnreachablePosition = 0xFFFFFFFFu;

// The extension's account of a working call: no cause named at its start,
// and at its end why it failed (damage, unless its work named a cause).
void BeginWork(FilterProc &proc) { proc.failureCause = LZHX_OK; }
void EndWork(FilterProc &proc, bool failed) {
  // A host routine's failure or an offset out of the stream's reach is the
  // cause where the work named none of its own.
  if (proc.port.outOfReach) NameCause(proc, LZHX_E_OUT_OF_REACH);
  if (proc.port.failed) NameCause(proc, LZHX_E_STREAM);
  proc.lastError = !failed                        ? LZHX_OK
                   : proc.failureCause != LZHX_OK ? proc.failureCause
                                                  : LZHX_E_DAMAGED;
}

}  // namespace

extern "C" {

// Writes the entries that the host's count covers, and no more.
LZHF_API void LZHF_CALL VwGetRtns(FilterEntry *table, uint32_t count) {
  const FilterEntry entries[LZHF_ENTRY_COUNT] = {
      reinterpret_cast<FilterEntry>(&VwStreamOpen),
      reinterpret_cast<FilterEntry>(&VwStreamSection),
      reinterpret_cast<FilterEntry>(&VwStreamRead),
      reinterpret_cast<FilterEntry>(&VwStreamTell),
      reinterpret_cast<FilterEntry>(&VwStreamSeek),
      reinterpret_cast<FilterEntry>(&VwGetInfo),
      reinterpret_cast<FilterEntry>(&VwGetData),
      reinterpret_cast<FilterEntry>(&VwSetData),
      reinterpret_cast<FilterEntry>(&VwLocalUp),
      reinterpret_cast<FilterEntry>(&VwLocalDown),
      reinterpret_cast<FilterEntry>(&VwAllocProc),
      reinterpret_cast<FilterEntry>(&VwFreeProc),
      reinterpret_cast<FilterEntry>(&VwSetUser),
      reinterpret_cast<FilterEntry>(&VwSetSoRtn),
      reinterpret_cast<FilterEntry>(&VwStreamClose),
      nullptr,
      nullptr,
      reinterpret_cast<FilterEntry>(&VwStreamReadRecord),
      reinterpret_cast<FilterEntry>(&VwDoSpecial),
      nullptr,
      nullptr,
      nullptr,
  };
  if (!table) return;
  // Entries 19 to 21 are written together, when the table has all three.
  constexpr uint32_t kAll = LZHF_ENTRY_COUNT;
  constexpr uint32_t kUpToDoSpecial = LZHF_ENTRY_RESERVED_19;
  uint32_t n = count < kAll ? count : kAll;
  if (n > kUpToDoSpecial && n < kAll) n = kUpToDoSpecial;
  for (uint32_t i = 0; i < n; ++i) table[i] = entries[i];
}

LZHF_API FilterProc *LZHF_CALL VwAllocProc(void) {
  LzhMemHandle handle = LzhMemAlloc(LZH_MEM_FIXED | LZH_MEM_ZEROINIT, sizeof(FilterProc));
  if (!handle) return nullptr;
  auto *proc = static_cast<FilterProc *>(LzhMemLock(handle));
  if (!proc) {
    LzhMemFree(handle);
    return nullptr;
  }
  proc->ownHandle = handle;
  // Every slot a no-op until the host fills it, so that a call before
  // VwLocalUp reaches no null routine.
  ResetRoutines(*proc);
  return proc;
}

LZHF_API void LZHF_CALL VwFreeProc(FilterProc *proc) {
  // Only a live instance block is freed: the block is looked up by its
  // address first, so that a second free of the same block (already gone)
  // reads nothing of it.  The block's own handle marks it as an instance.
  if (!LiveInstance(proc) || proc->insideCall) return;
  const LzhMemHandle handle = proc->ownHandle;
  // Buffers a host left open (no close after a failed or finished open) go
  // with the instance rather than leak.
  ReleaseBuffers(*proc);
  proc->ownHandle = nullptr;
  LzhMemUnlock(handle);
  LzhMemFree(handle);
}

LZHF_API void LZHF_CALL VwSetUser(uintptr_t user1, uintptr_t user2, FilterProc *proc) {
  InsideCall call(proc);
  if (!call.held()) return;
  proc->userWord1 = user1;
  proc->userWord2 = user2;
}

LZHF_API void LZHF_CALL VwLocalUp(uint32_t value, uint32_t *out, FilterProc *proc) {
  if (out) *out = value;
  InsideCall call(proc);
  if (call.held()) ResetRoutines(*proc);
}

LZHF_API uint32_t LZHF_CALL VwLocalDown(uint32_t value, uint32_t *out) {
  if (out) *out = value;
  return value;
}

LZHF_API void LZHF_CALL VwSetSoRtn(int32_t slot, SoRoutine routine, FilterProc *proc) {
  InsideCall call(proc);
  if (call.held()) SetRoutine(*proc, slot, routine);
}

LZHF_API void LZHF_CALL VwGetData(void *position, FilterProc *proc) {
  // Only reads the instance: allowed from a routine, where a host may save
  // the position after a member.
  if (!position || !LiveInstance(proc)) return;
  ReadPosition p;
  // Past 4 GiB the 32-bit offset cannot say where: it says so instead.
  p.nextHeaderOffset = proc->nextHeaderOffset >= kUnreachablePosition
                           ? kUnreachablePosition
                           : static_cast<uint32_t>(proc->nextHeaderOffset);
  p.memberNumber = proc->memberNumber;
  std::memcpy(position, &p, sizeof p);
}

LZHF_API void LZHF_CALL VwSetData(const void *position, FilterProc *proc) {
  InsideCall call(proc);
  if (!call.held() || !position) return;
  ReadPosition p;
  std::memcpy(&p, position, sizeof p);
  proc->nextHeaderOffset = p.nextHeaderOffset;
  proc->memberNumber = p.memberNumber;
  proc->positionUnknown = p.nextHeaderOffset == kUnreachablePosition;
}

LZHF_API uint32_t LZHF_CALL VwGetInfo(void *out, uint32_t code) {
  // No buffer: answered as an unknown code is, with 0 and nothing written.
  if (!out) return 0;
  return GetInfo(out, code);
}

LZHF_API int16_t LZHF_CALL VwStreamOpen(HostStream *stream, uint32_t fileTypeId,
                                        const char * /*fileName*/, FileInformation *info,
                                        FilterProc *proc) {
  InsideCall call(proc);
  if (!call.held()) return LZHF_E_IN_CALL;
  // No stream to read: refused as a call that cannot be made, with the
  // instance and the buffers of an earlier open as they were.
  if (!UsableStream(proc, stream)) {
    proc->lastError = LZHX_E_REFUSED;
    return LZHF_E_IN_CALL;
  }
  // An id with bits above 16 is no id of ours, whatever its low bits say.
  if (fileTypeId > 0xFFFFu) {
    proc->lastError = LZHX_E_REFUSED;
    return LZHF_E_BAD_FILE_TYPE;
  }
  // The file name goes unused: the archive is read from the stream alone.
  const auto id = static_cast<uint16_t>(fileTypeId);
  BeginWork(*proc);
  const int16_t result = StreamOpen(*proc, Attach(*proc, stream), id);
  if (result == LZHF_OK && info) DescribeFileType(id, info);
  if (result == LZHF_E_NO_MEMORY) NameCause(*proc, LZHX_E_NO_MEMORY);
  if (result == LZHF_E_BAD_FILE_TYPE) NameCause(*proc, LZHX_E_REFUSED);
  EndWork(*proc, result != LZHF_OK);
  // No header found, where the stream did not fail on the way.
  if (result == LZHF_E_NO_ARCHIVE && proc->lastError == LZHX_E_DAMAGED)
    proc->lastError = LZHX_E_NO_ARCHIVE;
  return result;
}

LZHF_API void LZHF_CALL VwStreamClose(void *, FilterProc *proc) {
  InsideCall call(proc);
  if (call.held()) StreamClose(*proc);
}

LZHF_API int16_t LZHF_CALL VwStreamSection(void *, FilterProc *proc) {
  InsideCall call(proc);
  if (!call.held()) return 1;
  return StreamSection(*proc);
}

LZHF_API int16_t LZHF_CALL VwStreamRead(HostStream *stream, FilterProc *proc) {
  InsideCall call(proc);
  if (!call.held()) return LZHF_READ_FAILED;
  // No stream to read: refused as the listing refuses a position, through
  // routine 20, with nothing read or changed.
  if (!UsableStream(proc, stream)) {
    proc->lastError = LZHX_E_REFUSED;
    CallRoutine<LZHF_SO_FAILURE>(*proc, 0);
    return LZHF_READ_FAILED;
  }
  BeginWork(*proc);
  const int16_t result = ListMembers(*proc, Attach(*proc, stream));
  EndWork(*proc, result == LZHF_READ_FAILED);
  return result;
}

LZHF_API int32_t LZHF_CALL VwDoSpecial(HostStream *stream, LzhMemHandle request,
                                       ProgressRoutine progress, uintptr_t progressUser,
                                       int16_t *errorOut, uint32_t, FilterProc *proc) {
  InsideCall call(proc);
  if (!call.held()) {
    if (errorOut) *errorOut = 1;
    return 1;
  }
  // No stream, or no writer to hand the member to: refused as any request
  // that cannot be made, before anything is read or written.
  if (!UsableStream(proc, stream) || !UsableRequest(request)) {
    proc->lastError = LZHX_E_REFUSED;
    if (errorOut) *errorOut = 1;
    return CallRoutine<LZHF_SO_FAILURE>(*proc, 0);
  }
  // A host that gives no word for the error still gets the extraction.
  int16_t ignored = 0;
  int16_t *error = errorOut ? errorOut : &ignored;
  BeginWork(*proc);
  const int32_t result =
      DoExtract(*proc, Attach(*proc, stream), request, progress, progressUser, error);
  EndWork(*proc, *error != 0);
  return result;
}

LZHF_API int16_t LZHF_CALL VwStreamTell(void) { return 0; }
LZHF_API int16_t LZHF_CALL VwStreamSeek(void) { return 0; }
LZHF_API void LZHF_CALL VwStreamReadRecord(void) {}
LZHF_API void LZHF_CALL VwGetSectionData(void) {}
LZHF_API void LZHF_CALL VwSetSectionData(void) {}

// The extension.

LZHF_API uint32_t LZHF_CALL LzhxVersion(void) { return LZHX_VERSION; }

LZHF_API int32_t LZHF_CALL LzhxSetEntryRoutine(LzhxEntryRoutine routine, uintptr_t user,
                                               FilterProc *proc) {
  InsideCall call(proc);
  if (!call.held()) return LZHX_E_REFUSED;
  proc->entryRoutine = routine;
  proc->entryUser = user;
  return LZHX_OK;
}

LZHF_API int32_t LZHF_CALL LzhxSetStream64(LzhxStream64 *stream, FilterProc *proc) {
  InsideCall call(proc);
  if (!call.held()) return LZHX_E_REFUSED;
  if (stream && (stream->size < offsetof(LzhxStream64, tell) + sizeof stream->tell ||
                 !stream->read || !stream->seek || !stream->tell))
    return LZHX_E_REFUSED;
  proc->wideStream = stream;
  return LZHX_OK;
}

LZHF_API int32_t LZHF_CALL LzhxGetPosition(LzhxPosition *position, FilterProc *proc) {
  // Only reads the instance, as VwGetData: allowed from a routine.
  if (!LiveInstance(proc) || !position ||
      position->size < offsetof(LzhxPosition, nextHeaderOffset) + sizeof position->nextHeaderOffset)
    return LZHX_E_REFUSED;
  position->memberNumber = proc->memberNumber;
  position->nextHeaderOffset = proc->nextHeaderOffset;
  return LZHX_OK;
}

LZHF_API int32_t LZHF_CALL LzhxSetPosition(const LzhxPosition *position, FilterProc *proc) {
  InsideCall call(proc);
  if (!call.held() || !position ||
      position->size <
          offsetof(LzhxPosition, nextHeaderOffset) + sizeof position->nextHeaderOffset ||
      position->memberNumber > 0xFFFFu)
    return LZHX_E_REFUSED;
  proc->nextHeaderOffset = position->nextHeaderOffset;
  proc->memberNumber = static_cast<uint16_t>(position->memberNumber);
  proc->positionUnknown = 0;
  return LZHX_OK;
}

LZHF_API int32_t LZHF_CALL LzhxLastError(FilterProc *proc) {
  // Only reads the instance: allowed from a routine.
  return LiveInstance(proc) ? proc->lastError : LZHX_E_REFUSED;
}

}  // extern "C"
