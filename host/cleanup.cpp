// SPDX-License-Identifier: MIT
// What the cleanup registries of POSIX systems and of Windows share: the
// per-thread slots' numbering and states, and the temporary files' names.
#include "cleanup.h"

#include <atomic>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace lzhview {

// The number is kept in a thread_local without a destructor: mingw-w64 may
// free a thread's thread_local storage before the destructors of its
// objects run.
int ThreadSlot() {
  static std::atomic<int> next{0};
  thread_local int slot = -2;
  if (slot == -2) {
    const int k = next.fetch_add(1, std::memory_order_relaxed);
    slot = k < kCleanupSlots ? k : -1;  // -1: a thread past them cleans nothing up
  }
  return slot;
}

void Hold(std::atomic<int> &state) {
  int expected = kArmed;
  if (state.compare_exchange_strong(expected, kOpen, std::memory_order_acq_rel) ||
      expected != kTaken)
    return;
  for (;;) {
#if defined(_WIN32)
    Sleep(INFINITE);
#else
    pause();
#endif
  }
}

std::string TemporaryName() {
#if defined(_WIN32)
  static const unsigned long process = GetCurrentProcessId();
#else
  static const unsigned long process = static_cast<unsigned long>(getpid());
#endif
  static std::atomic<unsigned> next{0};
  return ".lzhview-" + std::to_string(process) + "-" + std::to_string(next++) + ".tmp";
}

}  // namespace lzhview
