// SPDX-License-Identifier: MIT
// The cleanup registry on POSIX systems: any signal that ends lzhview
// removes the temporary files that have names (see output_file_posix.cpp:
// unnamed files need nothing) and the directories made for the members on
// their way, the deepest first, each only if empty; then the signal ends
// lzhview with its default action.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

#include "cleanup.h"

namespace lzhview {

namespace {

struct MadeDirectory {
  int parent;
  char name[256];  // a component longer than a file system's names is never made
};
struct CleanupSlot {
  std::atomic<int> state{kOpen};
  int dir = -1;
  char name[64] = {};  // the temporary file in dir, "" for none
  const MadeDirectory *made = nullptr;
  int madeCount = 0;
};
CleanupSlot gCleanup[kCleanupSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler changes the slots");

void OnSignal(int signal) {
  bool taken[kCleanupSlots] = {};
  for (int k = 0; k < kCleanupSlots; ++k) {
    int expected = kArmed;
    taken[k] =
        gCleanup[k].state.compare_exchange_strong(expected, kTaken, std::memory_order_acq_rel);
    if (taken[k] && gCleanup[k].name[0]) unlinkat(gCleanup[k].dir, gCleanup[k].name, 0);
  }
  // One thread's member may lie in a directory another thread made: the
  // rounds go on while a directory goes, so that each one emptied goes too.
  for (bool removed = true; removed;) {
    removed = false;
    for (int k = 0; k < kCleanupSlots; ++k) {
      if (!taken[k]) continue;
      const CleanupSlot &slot = gCleanup[k];
      for (int d = slot.madeCount; d-- > 0;)
        if (slot.made[d].parent >= 0 &&
            unlinkat(slot.made[d].parent, slot.made[d].name, AT_REMOVEDIR) == 0)
          removed = true;
    }
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_DFL;
  sigaction(signal, &sa, nullptr);
  raise(signal);  // delivered, with its default action, once this returns
}

// Arms the slot when it holds something to remove.
void Publish(CleanupSlot &slot) {
  if (slot.name[0] || slot.madeCount > 0) slot.state.store(kArmed, std::memory_order_release);
}

}  // namespace

void InstallSignalHandlers() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS};
#if defined(SIGPOLL)
    signals.push_back(SIGPOLL);
#endif
#if defined(SIGSTKFLT)
    signals.push_back(SIGSTKFLT);
#endif
#if defined(SIGPWR)
    signals.push_back(SIGPWR);
#endif
#if defined(SIGRTMIN)
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
#endif
    for (int s : signals) {
      struct sigaction old;
      if (sigaction(s, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) ||
          old.sa_handler != SIG_DFL)
        continue;
      struct sigaction sa;
      std::memset(&sa, 0, sizeof sa);
      sa.sa_handler = &OnSignal;
      sigfillset(&sa.sa_mask);  // one cleanup at a time on a thread
      sigaction(s, &sa, nullptr);
    }
  });
}

void ArmFile(int dir, const std::string &name) {
  const int k = ThreadSlot();
  if (k < 0) return;
  CleanupSlot &slot = gCleanup[k];
  Hold(slot.state);
  slot.name[0] = 0;
  if (name.size() < sizeof slot.name) {
    slot.dir = dir;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
  }
  Publish(slot);
}

void DisarmFile() {
  const int k = ThreadSlot();
  if (k < 0) return;
  CleanupSlot &slot = gCleanup[k];
  Hold(slot.state);
  slot.name[0] = 0;
  Publish(slot);
}

void ArmDirectories(const std::vector<std::pair<int, std::string>> &made) {
  const int k = ThreadSlot();
  if (k < 0) return;
  thread_local std::vector<MadeDirectory> store;
  CleanupSlot &slot = gCleanup[k];
  Hold(slot.state);
  slot.madeCount = 0;
  store.clear();
  for (const auto &d : made) {
    if (d.second.size() >= sizeof store[0].name) break;
    MadeDirectory m;
    m.parent = d.first;
    std::memcpy(m.name, d.second.c_str(), d.second.size() + 1);
    store.push_back(m);
  }
  slot.made = store.data();
  slot.madeCount = static_cast<int>(store.size());
  Publish(slot);
}

}  // namespace lzhview
