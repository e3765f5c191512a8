// SPDX-License-Identifier: MIT
#include "heap_use.h"

#if defined(_WIN32)
#include <windows.h>

#include <vector>
#else
#include <malloc.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LZHF_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LZHF_SANITIZER_ALLOCATOR 1
#endif

#if defined(LZHF_SANITIZER_ALLOCATOR)
#include <sanitizer/allocator_interface.h>
#endif

namespace kit {

// Sums the bytes in allocated blocks, by walking the process's heaps on Windows or asking the
// allocator elsewhere.
uint64_t HeapBytesInUse() {
#if defined(_WIN32)
  std::vector<HANDLE> heaps(64);
  DWORD n = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
  // A result above the array's size is the number of heaps there are, so the array grows and the
  // call is repeated.
  if (n > heaps.size()) {
    heaps.resize(n);
    n = GetProcessHeaps(n, heaps.data());
  }
  uint64_t total = 0;
  for (DWORD i = 0; i < n && i < heaps.size(); ++i) {
    // The lock keeps other threads from changing the heap during the walk.
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry;
    entry.lpData = nullptr;
    while (HeapWalk(heaps[i], &entry))
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
    HeapUnlock(heaps[i]);
  }
  return total;
#elif defined(LZHF_SANITIZER_ALLOCATOR)
  return __sanitizer_get_current_allocated_bytes();
#else
  // mallinfo2 counts in size_t, where mallinfo's int fields would wrap.
  return mallinfo2().uordblks;
#endif
}

}  // namespace kit
