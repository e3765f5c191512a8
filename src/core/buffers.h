/* SPDX-License-Identifier: MIT */
// The instance's buffers: the member index, the I/O buffer and the fourteen
// work buffers, movable blocks allocated at the open and released at the
// close, and locked only while a call runs, so that between calls the
// instance holds no pointer into them.
#pragma once

#include "core/filter_proc.h"

namespace lzhf {

// Allocates the member index, the I/O buffer and the fourteen work buffers;
// on failure releases what it made and returns false.
bool AllocateBuffers(FilterProc &proc);
// Releases every buffer that exists, clearing its handle.  Safe to repeat.
void ReleaseBuffers(FilterProc &proc);
// Makes the window buffer hold a window of `window` bytes (at most
// kLargestWindow: WindowBufferBytes(window) in all), the buffers being
// locked: the window is unlocked, resized and locked again.  False, the
// window as it was, when that fails.
bool GrowWindow(FilterProc &proc, uint32_t window);
// The same for a window buffer of at least size bytes in all (the header
// framer's room for a header longer than the I/O buffer).
bool GrowWindowBytes(FilterProc &proc, uint32_t size);
// Locks the I/O buffer and the work buffers (not the member index).  False,
// with nothing left locked, if a buffer is missing or cannot be locked.
bool LockBuffers(FilterProc &proc);
void UnlockBuffers(FilterProc &proc);

}  // namespace lzhf
