// SPDX-License-Identifier: MIT
// The global-memory layer: handles, locks, resize, free, bad handles and the
// test controls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/global_memory.h"

namespace {

TEST(GlobalMemory, HandlesLocksAndContents) {
  long live = LzhMemTestLiveBlocks();
  LzhMemHandle fixed = LzhMemAlloc(LZH_MEM_FIXED | LZH_MEM_ZEROINIT, 100);
  LzhMemHandle movable = LzhMemAlloc(LZH_MEM_MOVABLE, 64);
  ASSERT_NE(fixed, nullptr);
  ASSERT_NE(movable, nullptr);
  EXPECT_EQ(LzhMemTestLiveBlocks(), live + 2);
  auto *p = static_cast<unsigned char *>(LzhMemLock(fixed));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(static_cast<void *>(p), fixed);  // a handle is not the address
  for (int i = 0; i < 100; ++i) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(LzhMemLock(fixed), p);  // second lock: same address, count 2
  EXPECT_EQ(LzhMemUnlock(fixed), 1);
  EXPECT_EQ(LzhMemUnlock(fixed), 0);
  EXPECT_EQ(LzhMemUnlock(fixed), 0);  // not locked any more
  EXPECT_EQ(LzhMemLastError(), LZH_MEM_E_NOT_LOCKED);

  auto *m = static_cast<unsigned char *>(LzhMemLock(movable));
  std::memset(m, 0x5A, 64);
  EXPECT_EQ(LzhMemReAlloc(movable, 128, LZH_MEM_FIXED), nullptr);  // locked
  EXPECT_EQ(LzhMemLastError(), LZH_MEM_E_LOCKED);
  LzhMemUnlock(movable);
  LzhMemHandle grown = LzhMemReAlloc(movable, 128, LZH_MEM_MOVABLE);
  ASSERT_EQ(grown, movable);
  m = static_cast<unsigned char *>(LzhMemLock(grown));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(m[i], 0x5A);
  LzhMemUnlock(grown);

  EXPECT_EQ(LzhMemFree(fixed), nullptr);
  EXPECT_EQ(LzhMemFree(grown), nullptr);
  EXPECT_EQ(LzhMemTestLiveBlocks(), live);
}

TEST(GlobalMemory, BadAndFreedHandlesFailClearly) {
  LzhMemHandle h = LzhMemAlloc(LZH_MEM_MOVABLE, 8);
  ASSERT_EQ(LzhMemFree(h), nullptr);
  LzhMemHandle again = LzhMemAlloc(LZH_MEM_MOVABLE, 8);  // may reuse the slot
  for (LzhMemHandle bad :
       {h, static_cast<LzhMemHandle>(nullptr), reinterpret_cast<LzhMemHandle>(0x1000)}) {
    EXPECT_EQ(LzhMemLock(bad), nullptr);
    EXPECT_EQ(LzhMemLastError(), LZH_MEM_E_BAD_HANDLE);
    EXPECT_EQ(LzhMemUnlock(bad), 0);
    EXPECT_EQ(LzhMemReAlloc(bad, 16, LZH_MEM_MOVABLE), nullptr);
    EXPECT_EQ(LzhMemFree(bad), bad);
  }
  EXPECT_NE(LzhMemLock(again), nullptr);  // the live block is untouched
  LzhMemUnlock(again);
  LzhMemFree(again);
}

// A fixed block is found by its address, and only while it is allocated:
// not a movable block's address, not an address inside a block, not once
// freed (nor its old handle); sizes follow the block through a resize.
TEST(GlobalMemory, FixedBlocksByAddressAndSizes) {
  LzhMemHandle fixed = LzhMemAlloc(LZH_MEM_FIXED | LZH_MEM_ZEROINIT, 40);
  LzhMemHandle movable = LzhMemAlloc(LZH_MEM_MOVABLE, 24);
  ASSERT_NE(fixed, nullptr);
  ASSERT_NE(movable, nullptr);
  auto *f = static_cast<unsigned char *>(LzhMemLock(fixed));
  auto *m = static_cast<unsigned char *>(LzhMemLock(movable));
  ASSERT_NE(f, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(LzhMemHandleOf(f), fixed);
  EXPECT_EQ(LzhMemHandleOf(m), nullptr);
  EXPECT_EQ(LzhMemHandleOf(f + 1), nullptr);
  EXPECT_EQ(LzhMemHandleOf(nullptr), nullptr);
  EXPECT_EQ(LzhMemLastError(), LZH_MEM_E_BAD_HANDLE);
  EXPECT_EQ(LzhMemSize(fixed), 40u);
  EXPECT_EQ(LzhMemSize(movable), 24u);
  LzhMemUnlock(fixed);
  LzhMemUnlock(movable);
  LzhMemHandle grown = LzhMemReAlloc(fixed, 300, LZH_MEM_FIXED);
  ASSERT_EQ(grown, fixed);
  EXPECT_EQ(LzhMemSize(grown), 300u);
  auto *g = static_cast<unsigned char *>(LzhMemLock(grown));
  EXPECT_EQ(LzhMemHandleOf(g), grown);  // found at its new address
  if (g != f) {
    EXPECT_EQ(LzhMemHandleOf(f), nullptr);
  }
  LzhMemUnlock(grown);
  ASSERT_EQ(LzhMemFree(grown), nullptr);
  EXPECT_EQ(LzhMemHandleOf(g), nullptr);
  EXPECT_EQ(LzhMemSize(grown), 0u);
  EXPECT_EQ(LzhMemFree(movable), nullptr);
  EXPECT_EQ(LzhMemSize(movable), 0u);
}

TEST(GlobalMemory, FailAtAndRelocation) {
  long ops = LzhMemTestOperations();
  LzhMemTestFailAt(2);
  LzhMemHandle a = LzhMemAlloc(LZH_MEM_MOVABLE, 8);
  LzhMemHandle b = LzhMemAlloc(LZH_MEM_MOVABLE, 8);
  LzhMemHandle c = LzhMemAlloc(LZH_MEM_MOVABLE, 8);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(LzhMemLastError(), LZH_MEM_E_NO_MEMORY);
  EXPECT_NE(c, nullptr);
  LzhMemTestFailAt(1);
  EXPECT_EQ(LzhMemReAlloc(a, 32, LZH_MEM_MOVABLE), nullptr);  // resizes count too
  EXPECT_EQ(LzhMemTestOperations() - ops, 4);

  int was = LzhMemTestSetRelocation(1);
  auto *p1 = static_cast<char *>(LzhMemLock(a));
  std::strcpy(p1, "keep");
  EXPECT_EQ(LzhMemLock(a), p1);  // locked again: no move
  LzhMemUnlock(a);
  LzhMemUnlock(a);
  auto *p2 = static_cast<char *>(LzhMemLock(a));
  EXPECT_NE(p2, p1);  // moved: the old block was still held when the new one came
  EXPECT_STREQ(p2, "keep");
  LzhMemUnlock(a);
  LzhMemTestSetRelocation(was);
  LzhMemFree(a);
  LzhMemFree(c);
}

// Guard pages: a movable block ends right before an inaccessible page, so
// the first byte past it faults; each lock from the unlocked state moves it
// and unmaps the old place, so a pointer kept across the unlock faults too.
TEST(GlobalMemoryDeathTest, GuardPagesFaultPastTheEndAndOnStalePointers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int was = LzhMemTestSetGuardPages(1);
  for (size_t size : {size_t{1}, size_t{884}, size_t{4096}, size_t{8192}}) {
    SCOPED_TRACE(size);
    LzhMemHandle h = LzhMemAlloc(LZH_MEM_MOVABLE, size);
    ASSERT_NE(h, nullptr);
    auto *p = static_cast<volatile unsigned char *>(LzhMemLock(h));
    ASSERT_NE(p, nullptr);
    for (size_t i = 0; i < size; ++i) p[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(p[size - 1], static_cast<unsigned char>(size - 1));
    EXPECT_DEATH(p[size] = 1, "");
    LzhMemUnlock(h);
    auto *q = static_cast<volatile unsigned char *>(LzhMemLock(h));
    EXPECT_NE(q, p);
    EXPECT_EQ(q[size - 1], static_cast<unsigned char>(size - 1));  // the contents moved
    EXPECT_DEATH(p[0] = 1, "");
    EXPECT_DEATH(q[size] = 1, "");
    LzhMemUnlock(h);
    // A resize keeps the guard at the new end.
    LzhMemHandle grown = LzhMemReAlloc(h, size + 3, LZH_MEM_MOVABLE);
    ASSERT_EQ(grown, h);
    q = static_cast<volatile unsigned char *>(LzhMemLock(h));
    EXPECT_EQ(q[size - 1], static_cast<unsigned char>(size - 1));
    q[size + 2] = 7;
    EXPECT_DEATH(q[size + 3] = 1, "");
    LzhMemUnlock(h);
    EXPECT_EQ(LzhMemFree(h), nullptr);
  }
  LzhMemTestSetGuardPages(was);
}

// The layer is shared by every instance and by the host, as the kernel's is:
// eight threads allocate, lock, fill, resize, check and free their own blocks
// at once, with relocation on (every first lock moves a block, under the
// table's lock) and off (locks and unlocks take no lock of the table's),
// find their fixed blocks by address, and provoke errors of their own; each
// must find its bytes and its last error as it left them, and the table
// must end as it started.
class GlobalMemoryThreads : public ::testing::TestWithParam<int> {};

TEST_P(GlobalMemoryThreads, EightThreadsAtOnceKeepTheirBlocksAndErrors) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  constexpr int kHeld = 6;  // blocks each thread holds at a time
  const long live = LzhMemTestLiveBlocks();
  const int was = LzhMemTestSetRelocation(GetParam());
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      const auto mark = static_cast<unsigned char>(0x10 + t);
      for (int round = 0; round < kRounds; ++round) {
        LzhMemHandle held[kHeld];
        for (int k = 0; k < kHeld; ++k) {
          const size_t size = 16 + static_cast<size_t>((round * 7 + k * 13) % 200);
          held[k] = LzhMemAlloc(k % 2 ? LZH_MEM_MOVABLE : (LZH_MEM_FIXED | LZH_MEM_ZEROINIT), size);
          auto *p = static_cast<unsigned char *>(LzhMemLock(held[k]));
          if (!p) {
            ++wrong[t];
            continue;
          }
          std::memset(p, mark, size);
          if (LzhMemHandleOf(p) != (k % 2 ? nullptr : held[k])) ++wrong[t];
          LzhMemUnlock(held[k]);
        }
        // An error of this thread's own; the others' calls must not change it.
        if (LzhMemLock(nullptr) != nullptr || LzhMemLastError() != LZH_MEM_E_BAD_HANDLE) ++wrong[t];
        for (int k = 0; k < kHeld; ++k) {
          if (k % 2) {
            LzhMemHandle grown = LzhMemReAlloc(held[k], 256, LZH_MEM_MOVABLE);
            if (grown != held[k]) ++wrong[t];
          }
          auto *p = static_cast<unsigned char *>(LzhMemLock(held[k]));
          if (!p || p[0] != mark || p[15] != mark) ++wrong[t];
          LzhMemUnlock(held[k]);
          if (LzhMemFree(held[k]) != nullptr) ++wrong[t];
        }
      }
    });
  }
  for (auto &thread : threads) thread.join();
  LzhMemTestSetRelocation(was);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  EXPECT_EQ(LzhMemTestLiveBlocks(), live);
}

INSTANTIATE_TEST_SUITE_P(Relocation, GlobalMemoryThreads, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int> &p) {
                           return std::string(p.param ? "On" : "Off");
                         });

}  // namespace
