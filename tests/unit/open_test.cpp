// The open inside: what the instance keeps of the host's file name, and
// the buffers left unlocked between calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive_builder.h"
#include "memory_stream.h"
#include "core/filter_proc.h"

namespace {

TEST(Open, LongFileNamesAreCutWithTheTerminatorKept) {
  kit::MemoryStream stream(kit::Build({kit::Stored("A", "x")}));
  FilterProc *proc = VwAllocProc();
  std::string name(300, 'n');
  FileInformation info;
  ASSERT_EQ(VwStreamOpen(stream.stream(), LZHF_TYPE_LZH, name.c_str(), &info, proc), 0);
  EXPECT_EQ(std::strlen(proc->fileName), 255u);
  EXPECT_EQ(proc->header.headerOffset, 0u);
  EXPECT_EQ(proc->ioBuffer, nullptr);  // unlocked between calls
  for (uint8_t *b : proc->blocks) EXPECT_EQ(b, nullptr);
  VwStreamClose(nullptr, proc);
  VwFreeProc(proc);
}

}  // namespace
