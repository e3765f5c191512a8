// SPDX-License-Identifier: MIT
#include "core/buffers.h"

#include "platform/global_memory.h"

namespace lzhf {
namespace {

// Clearing the handle makes a repeated release do nothing, as a null handle returns early.
void Release(LzhMemHandle &handle) {
  if (!handle) return;
  LzhMemFree(handle);
  handle = nullptr;
}

LzhMemHandle AllocMovable(uint32_t size) { return LzhMemAlloc(LZH_MEM_MOVABLE, size); }

}  // namespace

// Overwrites the handles without freeing what they held, so ReleaseBuffers has to run first, as
// AllocateAndLock does.
bool AllocateBuffers(FilterProc &proc) {
  proc.memberNumber = 0;
  proc.indexCount = 0;
  proc.indexCapacity = kInitialIndexCapacity;
  proc.memberIndexHandle = AllocMovable(kInitialIndexCapacity * kIndexEntryBytes);
  if (proc.memberIndexHandle) proc.ioBufferHandle = AllocMovable(kIoBufferSize);
  if (!proc.memberIndexHandle || !proc.ioBufferHandle) {
    Release(proc.memberIndexHandle);
    Release(proc.ioBufferHandle);
    return false;
  }
  bool ok = true;
  // Stops at the first block that cannot be had; ReleaseBuffers then frees those already made and
  // skips null handles.
  for (int i = 0; i < kWorkBufferCount && ok; ++i) {
    proc.blockHandles[i] = AllocMovable(kWorkBufferSizes[i]);
    ok = proc.blockHandles[i] != nullptr;
  }
  if (!ok) ReleaseBuffers(proc);
  if (ok) {
    proc.windowBufferSize = kWorkBufferSizes[kWindow];
    proc.windowUnknown = 1;
  }
  return ok;
}

void ReleaseBuffers(FilterProc &proc) {
  Release(proc.memberIndexHandle);
  Release(proc.ioBufferHandle);
  for (auto &handle : proc.blockHandles) Release(handle);
  // With the addresses null, a later UnlockBuffers does not unlock a freed block.
  proc.ioBuffer = nullptr;
  for (auto &block : proc.blocks) block = nullptr;
  proc.windowBufferSize = 0;
}

bool GrowWindow(FilterProc &proc, uint32_t window) {
  if (window > kLargestWindow) return false;
  return GrowWindowBytes(proc, WindowBufferBytes(window));
}

bool GrowWindowBytes(FilterProc &proc, uint32_t size) {
  // The buffer never shrinks: a request it already meets leaves block and address alone.
  if (size <= proc.windowBufferSize) return true;
  if (!proc.blockHandles[kWindow]) return false;
  // Resized unlocked, so that it may move; its contents need not be kept.
  const bool locked = proc.blocks[kWindow] != nullptr;
  if (locked) LzhMemUnlock(proc.blockHandles[kWindow]);
  LzhMemHandle grown = LzhMemReAlloc(proc.blockHandles[kWindow], size, LZH_MEM_MOVABLE);
  // On failure the old handle and size stand, and the old block is locked again below.
  if (grown) {
    proc.blockHandles[kWindow] = grown;
    proc.windowBufferSize = size;
    proc.windowUnknown = 1;
  }
  if (!locked) return grown != nullptr;
  // The block may have moved, so an address of the window taken before this call must be fetched
  // again from blocks.
  proc.blocks[kWindow] = static_cast<uint8_t *>(LzhMemLock(proc.blockHandles[kWindow]));
  return grown && proc.blocks[kWindow];
}

bool LockBuffers(FilterProc &proc) {
  if (!proc.ioBufferHandle) return false;
  proc.ioBuffer = static_cast<uint8_t *>(LzhMemLock(proc.ioBufferHandle));
  bool ok = proc.ioBuffer != nullptr;
  // Runs on after a failure so that every later address becomes null; UnlockBuffers then unlocks
  // only what was locked here.
  for (int i = 0; i < kWorkBufferCount; ++i) {
    proc.blocks[i] = nullptr;
    if (ok && proc.blockHandles[i])
      proc.blocks[i] = static_cast<uint8_t *>(LzhMemLock(proc.blockHandles[i]));
    if (!proc.blocks[i]) ok = false;
  }
  if (!ok) UnlockBuffers(proc);
  return ok;
}

// A non-null address marks a held lock, so a second call does nothing.
void UnlockBuffers(FilterProc &proc) {
  if (proc.ioBuffer) LzhMemUnlock(proc.ioBufferHandle);
  proc.ioBuffer = nullptr;
  for (int i = 0; i < kWorkBufferCount; ++i) {
    if (proc.blocks[i]) LzhMemUnlock(proc.blockHandles[i]);
    proc.blocks[i] = nullptr;
  }
}

}  // namespace lzhf
