#include "archive/open.h"

#include <cstring>

#include "archive/header.h"
#include "interface/host_stream.h"
#include "platform/global_memory.h"

namespace lzhf {

const FileType kFileTypes[kFileTypeCount] = {
    {LZHF_TYPE_LZH, LZHF_CLASS_ARCHIVE, "LZH Compress"},
    {LZHF_TYPE_LZH_SFX, LZHF_CLASS_ARCHIVE, "Self-Extracting LZH"},
};

namespace {

void Release(LzhMemHandle &handle) {
  if (!handle) return;
  LzhMemFree(handle);
  handle = nullptr;
}

LzhMemHandle AllocMovable(uint32_t size) { return LzhMemAlloc(LZH_MEM_MOVABLE, size); }

void PositionAt(FilterProc &proc, uint32_t offset) {
  HostSeek(proc.stream, static_cast<int32_t>(offset), 0);
  proc.nextHeaderOffset = static_cast<uint32_t>(HostTell(proc.stream));
  proc.currentPosition = HostTell(proc.stream);
}

}  // namespace

bool AllocateBuffers(FilterProc &proc) {
  proc.memberNumber = 0;
  proc.indexCount = 0;
  proc.indexCapacity = kInitialIndexCapacity;
  proc.memberIndexHandle = AllocMovable(kInitialIndexCapacity * 4u);
  if (proc.memberIndexHandle) proc.ioBufferHandle = AllocMovable(kIoBufferSize);
  if (!proc.memberIndexHandle || !proc.ioBufferHandle) {
    Release(proc.memberIndexHandle);
    Release(proc.ioBufferHandle);
    return false;
  }
  bool ok = true;
  for (int i = 0; i < kWorkBufferCount && ok; ++i) {
    proc.blockHandles[i] = AllocMovable(kWorkBufferSizes[i]);
    ok = proc.blockHandles[i] != nullptr;
  }
  if (!ok) ReleaseBuffers(proc);
  return ok;
}

void ReleaseBuffers(FilterProc &proc) {
  Release(proc.memberIndexHandle);
  Release(proc.ioBufferHandle);
  for (auto &handle : proc.blockHandles) Release(handle);
  proc.ioBuffer = nullptr;
  for (auto &block : proc.blocks) block = nullptr;
}

bool LockBuffers(FilterProc &proc) {
  if (!proc.ioBufferHandle) return false;
  proc.ioBuffer = static_cast<uint8_t *>(LzhMemLock(proc.ioBufferHandle));
  bool ok = proc.ioBuffer != nullptr;
  for (int i = 0; i < kWorkBufferCount; ++i) {
    proc.blocks[i] = nullptr;
    if (ok && proc.blockHandles[i]) proc.blocks[i] = static_cast<uint8_t *>(LzhMemLock(proc.blockHandles[i]));
    if (!proc.blocks[i]) ok = false;
  }
  if (!ok) UnlockBuffers(proc);
  return ok;
}

void UnlockBuffers(FilterProc &proc) {
  if (proc.ioBuffer) LzhMemUnlock(proc.ioBufferHandle);
  proc.ioBuffer = nullptr;
  for (int i = 0; i < kWorkBufferCount; ++i) {
    if (proc.blocks[i]) LzhMemUnlock(proc.blockHandles[i]);
    proc.blocks[i] = nullptr;
  }
}

bool ScanForArchive(FilterProc &proc, uint32_t *start) {
  std::memset(proc.ioBuffer, 0, kIoBufferSize);
  uint16_t n = 0;
  HostRead(proc.stream, proc.ioBuffer, kSfxScanSize, &n);
  if (n < 20) return false;
  for (int p = 0; p + 21 <= n; ++p) {
    if (CheckHeaderStart(proc.ioBuffer + p) == 0) {
      *start = static_cast<uint32_t>(p);
      return true;
    }
  }
  return false;
}

int16_t StreamOpen(FilterProc &proc, HostStream *stream, uint16_t fileTypeId,
                   const char *fileName, FileInformation *info) {
  proc.errorFlag = 0;
  proc.stream = stream;
  int row;
  if (fileTypeId == LZHF_TYPE_LZH) {
    row = 0;
    proc.archiveStart = 0;
    PositionAt(proc, 0);
    ReleaseBuffers(proc);  // a second open without a close
    if (!AllocateBuffers(proc)) return LZHF_E_NO_MEMORY;
    if (!LockBuffers(proc)) {
      ReleaseBuffers(proc);
      return LZHF_E_NO_MEMORY;
    }
  } else if (fileTypeId == LZHF_TYPE_LZH_SFX) {
    row = 1;
    ReleaseBuffers(proc);
    if (!AllocateBuffers(proc)) return LZHF_E_NO_MEMORY;
    if (!LockBuffers(proc)) {
      ReleaseBuffers(proc);
      return LZHF_E_NO_MEMORY;
    }
    uint32_t start = 0;
    if (!ScanForArchive(proc, &start)) {
      UnlockBuffers(proc);
      return LZHF_E_NO_ARCHIVE;
    }
    proc.archiveStart = start;
    PositionAt(proc, start);
  } else {
    return LZHF_E_BAD_FILE_TYPE;
  }

  const FileType &type = kFileTypes[row];
  info->classNumber = type.classNumber;
  info->flags = LZHF_FILE_INFO_FLAGS;
  std::memcpy(info->typeName, type.name, sizeof type.name);

  // Names longer than the field are cut, the terminator kept.
  size_t length = std::strlen(fileName);
  if (length > kFileNameSize - 1) length = kFileNameSize - 1;
  std::memset(proc.fileName, 0, sizeof proc.fileName);
  std::memcpy(proc.fileName, fileName, length);
  proc.header.headerOffset = 0;

  UnlockBuffers(proc);
  return LZHF_OK;
}

void StreamClose(FilterProc &proc) { ReleaseBuffers(proc); }

}  // namespace lzhf
