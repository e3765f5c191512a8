// SPDX-License-Identifier: MIT
// The exported entry points: a flat C layer over the subsystems.  Nothing is
// thrown across it (the module is built without exceptions).

#include <cstring>

#include "archive/open.h"
#include "core/buffers.h"
#include "core/filter_proc.h"
#include "core/routines.h"
#include "extract/macbinary.h"
#include "extract/request.h"
#include "interface/info.h"
#include "listing/listing.h"
#include "listing/section.h"
#include "platform/global_memory.h"

using namespace lzhf;

namespace {

// A working call's hold on its instance: taken when no other call of the
// instance is running, given back when the call returns.  A call that
// finds the instance held (a host routine calling back into it) does
// nothing and reports failure.
class InsideCall {
 public:
  explicit InsideCall(FilterProc *proc) : proc_(proc && !proc->insideCall ? proc : nullptr) {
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
  if (!proc) return;
  LzhMemHandle handle = LzhMemHandleOf(proc);
  if (!handle || proc->ownHandle != handle || proc->insideCall) return;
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
  if (!proc || !position) return;
  ReadPosition p;
  p.nextHeaderOffset = proc->nextHeaderOffset;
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
}

LZHF_API uint32_t LZHF_CALL VwGetInfo(void *out, uint32_t code) { return GetInfo(out, code); }

LZHF_API int16_t LZHF_CALL VwStreamOpen(HostStream *stream, uint32_t fileTypeId,
                                        const char * /*fileName*/, FileInformation *info,
                                        FilterProc *proc) {
  InsideCall call(proc);
  if (!call.held()) return LZHF_E_IN_CALL;
  // An id with bits above 16 is no id of ours, whatever its low bits say.
  if (fileTypeId > 0xFFFFu) return LZHF_E_BAD_FILE_TYPE;
  // The file name goes unused: the archive is read from the stream alone.
  const auto id = static_cast<uint16_t>(fileTypeId);
  const int16_t result = StreamOpen(*proc, stream, id);
  if (result == LZHF_OK) DescribeFileType(id, info);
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
  // MacLHA members are listed with the size of their data fork, which
  // extraction gives.
  return ListMembers(*proc, stream, &ListedSize);
}

LZHF_API int32_t LZHF_CALL VwDoSpecial(HostStream *stream, LzhMemHandle request,
                                       ProgressRoutine progress, uintptr_t progressUser,
                                       int16_t *errorOut, uint32_t, FilterProc *proc) {
  InsideCall call(proc);
  if (!call.held()) {
    if (errorOut) *errorOut = 1;
    return 1;
  }
  // A host that gives no word for the error still gets the extraction.
  int16_t ignored = 0;
  return DoExtract(*proc, stream, request, progress, progressUser, errorOut ? errorOut : &ignored);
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

LZHF_API int32_t LZHF_CALL LzhxLastError(FilterProc *proc) {
  // Only reads the instance: allowed from a routine.
  return proc ? proc->lastError : LZHX_E_REFUSED;
}

}  // extern "C"
