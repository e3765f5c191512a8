/* SPDX-License-Identifier: MIT */
// The platform layer's test controls, where the platform has them.  On
// Windows the module uses the kernel's global memory, which has none: the
// tests that need to fail an allocation or count blocks are skipped there.
#pragma once

#include "platform/global_memory.h"

namespace kit {

#if defined(LZHF_TEST_CONTROLS)
constexpr bool kMemoryControls = true;
inline long LiveBlocks() { return LzhMemTestLiveBlocks(); }
inline void FailAllocationAt(long n) { LzhMemTestFailAt(n); }
inline long MemoryOperations() { return LzhMemTestOperations(); }
inline int SetRelocation(int on) { return LzhMemTestSetRelocation(on); }
inline int SetGuardPages(int on) { return LzhMemTestSetGuardPages(on); }
#else
constexpr bool kMemoryControls = false;
inline long LiveBlocks() { return 0; }
inline void FailAllocationAt(long) {}
inline long MemoryOperations() { return 0; }
inline int SetRelocation(int) { return 0; }
inline int SetGuardPages(int) { return 0; }
#endif

// Guard pages on for a scope, where the controls exist.
class GuardPages {
 public:
  GuardPages() : previous_(SetGuardPages(1)) {}
  ~GuardPages() { SetGuardPages(previous_); }
  GuardPages(const GuardPages &) = delete;
  GuardPages &operator=(const GuardPages &) = delete;

 private:
  int previous_;
};

}  // namespace kit

// For tests that cannot run without the controls.
#define REQUIRE_MEMORY_CONTROLS()                                                     \
  do {                                                                                \
    if (!kit::kMemoryControls) GTEST_SKIP() << "no global-memory test controls here"; \
  } while (0)
