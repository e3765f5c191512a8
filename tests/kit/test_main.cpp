// SPDX-License-Identifier: MIT
// The test runner: with the relocation control on, every movable block moves
// and is poisoned whenever it is locked from the unlocked state; where the
// platform layer counts its blocks, every test must give back each block
// that it (or the module, for it) took.
#include <gtest/gtest.h>

#include "memory_controls.h"
#include "platform/global_memory.h"

#if defined(_WIN32)
#include <windows.h>

#include <gtest/gtest-spi.h>
#include <tlhelp32.h>

// GoogleTest on Windows keeps its per-thread values (the result reporter, the
// SCOPED_TRACE stack) in a registry of its own, which starts a watcher thread
// (to clean up after the thread ends) the first time a thread uses one: a
// reported skip or failure, a trace.  A test that does so just before the
// process ends leaves that watcher still starting up while the process exits,
// and wine (8.0, i386) then dies with SIGSEGV in the new thread's signal
// handler.  So the main thread's watcher is started here, before any test,
// and the run waits until the loader has attached it: the callback below runs
// on each new thread once it is up.
namespace {

HANDLE threadAttached = nullptr;  // set once, never closed: the callback may run at any time

void NTAPI OnThreadAttach(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_ATTACH && threadAttached) SetEvent(threadAttached);
}

int ThreadsOfThisProcess() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  CloseHandle(snapshot);
  return count;
}

void StartReporterWatcher() {
  threadAttached = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  int before = ThreadsOfThisProcess();
  testing::TestPartResultArray ignored;
  {
    // Installing a reporter for this thread makes GoogleTest register it.
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &ignored);
  }
  if (threadAttached && ThreadsOfThisProcess() > before)
    WaitForSingleObject(threadAttached, INFINITE);
}

}  // namespace

// In the loader's list of TLS callbacks, between the runtime's first and last.
extern "C" __attribute__((section(".CRT$XLK"), used))
const PIMAGE_TLS_CALLBACK lzhfTestThreadAttach = OnThreadAttach;
#endif

namespace {

// A block of global memory that a test leaves behind (an instance, a
// buffer or a request never freed) fails that test: the live blocks at
// its end must be those at its start.
class LiveBlocksCheck : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo &) override { start_ = kit::LiveBlocks(); }
  void OnTestEnd(const ::testing::TestInfo &) override {
    EXPECT_EQ(kit::LiveBlocks(), start_) << "blocks of global memory not given back";
  }
  long start_ = 0;
};

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (kit::kMemoryControls)
    ::testing::UnitTest::GetInstance()->listeners().Append(new LiveBlocksCheck);
#if defined(_WIN32)
  StartReporterWatcher();
#endif
#if defined(LZHF_RELOCATE_BLOCKS) && defined(LZHF_TEST_CONTROLS)
  LzhMemTestSetRelocation(1);
#endif
  return RUN_ALL_TESTS();
}
