// SPDX-License-Identifier: MIT
// The cleanup registry on Windows: the console's interrupt handler (which
// runs on a thread of its own) deletes the temporary files being written.
// Each is opened with delete sharing, so deleting it marks it for removal
// when the process ends.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "cleanup.h"

namespace lzhview {

namespace {

struct CleanupSlot {
  std::atomic<int> state{kOpen};
  wchar_t path[32768];
};
CleanupSlot gCleanup[kCleanupSlots];

BOOL WINAPI OnConsoleInterrupt(DWORD) {
  for (CleanupSlot &slot : gCleanup) {
    int expected = kArmed;
    if (slot.state.compare_exchange_strong(expected, kTaken, std::memory_order_acq_rel))
      DeleteFileW(slot.path);
  }
  return FALSE;  // the default handler ends the process
}

}  // namespace

void ArmFile(const std::wstring &path) {
  static std::once_flag installed;
  std::call_once(installed, [] { SetConsoleCtrlHandler(&OnConsoleInterrupt, TRUE); });
  const int k = ThreadSlot();
  if (k < 0 || path.size() >= sizeof gCleanup[k].path / sizeof gCleanup[k].path[0]) return;
  CleanupSlot &slot = gCleanup[k];
  Hold(slot.state);
  std::memcpy(slot.path, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
  slot.state.store(kArmed, std::memory_order_release);
}

void DisarmFile() {
  const int k = ThreadSlot();
  if (k >= 0) Hold(gCleanup[k].state);
}

}  // namespace lzhview
