/* SPDX-License-Identifier: MIT */
/*
 * Global memory: fixed zero-filled and movable blocks behind handles, with
 * lock counts, resize and free.  On Windows these are thin inline wrappers
 * over the kernel's global memory; elsewhere they come from the small shared
 * library liblzhplatform, which the module and the host both link, so that a
 * block one of them allocates can be locked by the other.
 *
 * Behaviour common to both:
 *  - LzhMemAlloc returns a handle (never the block's address) or null.
 *  - LzhMemLock returns the block's address and counts the lock; null for a
 *    bad or freed handle.
 *  - LzhMemUnlock returns nonzero while the block stays locked, 0 once it is
 *    unlocked (and 0 for a bad handle, with LzhMemLastError set).
 *  - LzhMemReAlloc returns the (possibly new) handle, or null on failure, in
 *    which case the old block and its contents are kept.
 *  - LzhMemFree returns null on success and the handle itself on failure.
 *  - LzhMemHandleOf returns the handle of the fixed block that starts at an
 *    address, or null when no live fixed block starts there (a freed one, or
 *    an address that never was a block's); it never reads the address.
 *  - LzhMemSize returns a block's size in bytes, 0 for a bad or freed handle.
 */
#ifndef LZHFILTER_PLATFORM_GLOBAL_MEMORY_H
#define LZHFILTER_PLATFORM_GLOBAL_MEMORY_H

#include <stddef.h>
#include <stdint.h>

#include "lzhfilter/lzhfilter.h"

#define LZH_MEM_FIXED 0x0000u
#define LZH_MEM_MOVABLE 0x0002u
#define LZH_MEM_ZEROINIT 0x0040u

#define LZH_MEM_OK 0
#define LZH_MEM_E_BAD_HANDLE 1 /* unknown, freed or null handle */
#define LZH_MEM_E_NO_MEMORY 2
#define LZH_MEM_E_LOCKED 3     /* resize of a locked block */
#define LZH_MEM_E_NOT_LOCKED 4 /* unlock of a block with no lock */

#if defined(_WIN32)

#include <windows.h>

static inline LzhMemHandle LzhMemAlloc(uint32_t flags, size_t size) {
  return GlobalAlloc(flags, size);
}
static inline void *LzhMemLock(LzhMemHandle h) { return GlobalLock(h); }
static inline int LzhMemUnlock(LzhMemHandle h) { return GlobalUnlock(h) ? 1 : 0; }
static inline LzhMemHandle LzhMemReAlloc(LzhMemHandle h, size_t size, uint32_t flags) {
  return GlobalReAlloc(h, size, flags);
}
static inline LzhMemHandle LzhMemFree(LzhMemHandle h) { return GlobalFree(h); }
static inline LzhMemHandle LzhMemHandleOf(const void *p) { return GlobalHandle(p); }
static inline size_t LzhMemSize(LzhMemHandle h) { return GlobalSize(h); }

#else

#if defined(LZHF_BUILDING_PLATFORM)
#define LZHP_API __attribute__((visibility("default")))
#else
#define LZHP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

LZHP_API LzhMemHandle LzhMemAlloc(uint32_t flags, size_t size);
LZHP_API void *LzhMemLock(LzhMemHandle handle);
LZHP_API int LzhMemUnlock(LzhMemHandle handle);
LZHP_API LzhMemHandle LzhMemReAlloc(LzhMemHandle handle, size_t size, uint32_t flags);
LZHP_API LzhMemHandle LzhMemFree(LzhMemHandle handle);
LZHP_API LzhMemHandle LzhMemHandleOf(const void *address);
LZHP_API size_t LzhMemSize(LzhMemHandle handle);
/* The error of the last failed call on this thread (LZH_MEM_E_...). */
LZHP_API int LzhMemLastError(void);

#if defined(LZHF_TEST_CONTROLS)
/* Test controls, compiled only into test builds.
 *  FailAt(n): the n-th allocation or resize from now fails (1 = the next one);
 *             0 turns failing off.
 *  SetRelocation(on): every lock of a movable block from the unlocked state
 *             moves it to a new address and poisons and frees the old one;
 *             returns the previous setting.
 *  SetGuardPages(on): every movable block allocated, resized or locked from
 *             the unlocked state gets storage of its own whose last byte
 *             lies right before an inaccessible page, so that any access past
 *             its end faults at once (the old storage is unmapped or freed);
 *             returns the previous setting.
 *  LiveBlocks: blocks allocated and not yet freed.
 *  Operations: allocations and resizes attempted since the library loaded.
 * (The switch that turns the processor's features off is in
 * cpu_features.h.) */
LZHP_API void LzhMemTestFailAt(long n);
LZHP_API int LzhMemTestSetRelocation(int on);
LZHP_API int LzhMemTestSetGuardPages(int on);
LZHP_API long LzhMemTestLiveBlocks(void);
LZHP_API long LzhMemTestOperations(void);
#endif

#ifdef __cplusplus
}
#endif

#endif /* !_WIN32 */

#endif
