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

extern "C" {

LZHF_API void LZHF_CALL VwGetRtns(FilterEntry *table, uint32_t count) {
  uint16_t n = static_cast<uint16_t>(count);
  table[LZHF_ENTRY_STREAM_OPEN] = reinterpret_cast<FilterEntry>(&VwStreamOpen);
  table[LZHF_ENTRY_STREAM_SECTION] = reinterpret_cast<FilterEntry>(&VwStreamSection);
  table[LZHF_ENTRY_STREAM_READ] = reinterpret_cast<FilterEntry>(&VwStreamRead);
  table[LZHF_ENTRY_STREAM_TELL] = reinterpret_cast<FilterEntry>(&VwStreamTell);
  table[LZHF_ENTRY_STREAM_SEEK] = reinterpret_cast<FilterEntry>(&VwStreamSeek);
  table[LZHF_ENTRY_GET_INFO] = reinterpret_cast<FilterEntry>(&VwGetInfo);
  table[LZHF_ENTRY_GET_DATA] = reinterpret_cast<FilterEntry>(&VwGetData);
  table[LZHF_ENTRY_SET_DATA] = reinterpret_cast<FilterEntry>(&VwSetData);
  table[LZHF_ENTRY_LOCAL_UP] = reinterpret_cast<FilterEntry>(&VwLocalUp);
  table[LZHF_ENTRY_LOCAL_DOWN] = reinterpret_cast<FilterEntry>(&VwLocalDown);
  table[LZHF_ENTRY_ALLOC_PROC] = reinterpret_cast<FilterEntry>(&VwAllocProc);
  table[LZHF_ENTRY_FREE_PROC] = reinterpret_cast<FilterEntry>(&VwFreeProc);
  table[LZHF_ENTRY_SET_USER] = reinterpret_cast<FilterEntry>(&VwSetUser);
  table[LZHF_ENTRY_SET_SO_RTN] = reinterpret_cast<FilterEntry>(&VwSetSoRtn);
  table[LZHF_ENTRY_STREAM_CLOSE] = reinterpret_cast<FilterEntry>(&VwStreamClose);
  table[LZHF_ENTRY_RESERVED_15] = nullptr;
  table[LZHF_ENTRY_RESERVED_16] = nullptr;
  table[LZHF_ENTRY_STREAM_READ_RECORD] = reinterpret_cast<FilterEntry>(&VwStreamReadRecord);
  if (n >= 19) table[LZHF_ENTRY_DO_SPECIAL] = reinterpret_cast<FilterEntry>(&VwDoSpecial);
  if (n >= 22) {
    table[LZHF_ENTRY_RESERVED_19] = nullptr;
    table[LZHF_ENTRY_RESERVED_20] = nullptr;
    table[LZHF_ENTRY_RESERVED_21] = nullptr;
  }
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
  return proc;
}

LZHF_API void LZHF_CALL VwFreeProc(FilterProc *proc) {
  if (!proc->ownHandle) return;
  // Buffers a host left open (no close after a failed or finished open) go
  // with the instance rather than leak.
  ReleaseBuffers(*proc);
  LzhMemHandle handle = proc->ownHandle;
  LzhMemUnlock(handle);
  LzhMemFree(handle);
}

LZHF_API void LZHF_CALL VwSetUser(uintptr_t user1, uintptr_t user2, FilterProc *proc) {
  proc->userWord1 = user1;
  proc->userWord2 = user2;
}

LZHF_API void LZHF_CALL VwLocalUp(uint32_t value, uint32_t *out, FilterProc *proc) {
  *out = value;
  ResetRoutines(*proc);
}

LZHF_API uint32_t LZHF_CALL VwLocalDown(uint32_t value, uint32_t *out) {
  *out = value;
  return value;
}

LZHF_API void LZHF_CALL VwSetSoRtn(int32_t slot, SoRoutine routine, FilterProc *proc) {
  SetRoutine(*proc, static_cast<int16_t>(slot), routine);
}

LZHF_API void LZHF_CALL VwGetData(void *position, FilterProc *proc) {
  ReadPosition p;
  p.nextHeaderOffset = proc->nextHeaderOffset;
  p.memberNumber = proc->memberNumber;
  std::memcpy(position, &p, sizeof p);
}

LZHF_API void LZHF_CALL VwSetData(const void *position, FilterProc *proc) {
  ReadPosition p;
  std::memcpy(&p, position, sizeof p);
  proc->nextHeaderOffset = p.nextHeaderOffset;
  proc->memberNumber = p.memberNumber;
}

LZHF_API uint32_t LZHF_CALL VwGetInfo(void *out, uint32_t code) { return GetInfo(out, code); }

LZHF_API int16_t LZHF_CALL VwStreamOpen(HostStream *stream, uint32_t fileTypeId,
                                        const char *fileName, FileInformation *info,
                                        FilterProc *proc) {
  return StreamOpen(*proc, stream, static_cast<uint16_t>(fileTypeId), fileName, info);
}

LZHF_API void LZHF_CALL VwStreamClose(void *, FilterProc *proc) { StreamClose(*proc); }

LZHF_API int16_t LZHF_CALL VwStreamSection(void *, FilterProc *proc) {
  return StreamSection(*proc);
}

LZHF_API int16_t LZHF_CALL VwStreamRead(HostStream *stream, FilterProc *proc) {
  // MacLHA members are listed with the size of their data fork, which
  // extraction gives.
  return ListMembers(*proc, stream, &ListedSize);
}

LZHF_API int32_t LZHF_CALL VwDoSpecial(HostStream *stream, LzhMemHandle request,
                                       ProgressRoutine progress, uintptr_t progressUser,
                                       int16_t *errorOut, uint32_t, FilterProc *proc) {
  return DoExtract(*proc, stream, request, progress, progressUser, errorOut);
}

LZHF_API int16_t LZHF_CALL VwStreamTell(void) { return 0; }
LZHF_API int16_t LZHF_CALL VwStreamSeek(void) { return 0; }
LZHF_API void LZHF_CALL VwStreamReadRecord(void) {}
LZHF_API void LZHF_CALL VwGetSectionData(void) {}
LZHF_API void LZHF_CALL VwSetSectionData(void) {}

}  // extern "C"
