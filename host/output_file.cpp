// SPDX-License-Identifier: MIT
// What the two OutputFile implementations share: the per-thread cleanup
// slots' numbering and states, the temporary files' names, and Open's
// retries of a way that vanished.
#include "output_file.h"

#include "paths.h"

#include <atomic>
#include <string>
#include <vector>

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

bool OutputFile::Open(const std::string &root, const std::vector<std::string> &parts, bool force,
                      std::string *why) {
  // A directory on the way can vanish before the file is made in it:
  // another lzhview extracting into the same place removes the directories
  // it made for a member that failed, as long as they are empty.  Then the
  // way is made again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    switch (TryOpen(root, parts, force, why)) {
      case Opened::kYes: return true;
      case Opened::kNo: return false;
      case Opened::kVanished: break;
    }
  }
  *why = "cannot create a file beside " + parts.back() + ": its directory keeps vanishing";
  return false;
}

OutputFile::~OutputFile() { Discard(false); }

}  // namespace lzhview
