// SPDX-License-Identifier: MIT
// The open inside: a host's file name of any length, and the buffers left
// unlocked between calls.
#include <gtest/gtest.h>

#include <string>

#include "archive_builder.h"
#include "memory_stream.h"
#include "core/filter_proc.h"

namespace {

TEST(Open, ALongFileNameOpensWithTheBuffersLeftUnlocked) {
  kit::MemoryStream stream(kit::Build({kit::Stored("A", "x")}));
  FilterProc *proc = VwAllocProc();
  std::string name(300, 'n');
  FileInformation info;
  ASSERT_EQ(VwStreamOpen(stream.stream(), LZHF_TYPE_LZH, name.c_str(), &info, proc), 0);
  EXPECT_EQ(proc->header.headerOffset, 0u);
  EXPECT_EQ(proc->ioBuffer, nullptr);  // unlocked between calls
  for (uint8_t *b : proc->blocks) EXPECT_EQ(b, nullptr);
  VwStreamClose(nullptr, proc);
  VwFreeProc(proc);
}

}  // namespace
