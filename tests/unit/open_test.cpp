// SPDX-License-Identifier: MIT
// The open inside: a host's file name of any length, and the buffers left
// unlocked between calls.
#include <gtest/gtest.h>

#include <string>

#include "archive_builder.h"
#include "core/filter_proc.h"
#include "encoders.h"
#include "host.h"
#include "linked_module.h"
#include "memory_stream.h"
#include "platform/global_memory.h"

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

// Whether every buffer of the instance is unlocked: no address kept, and
// no lock left on a block (a lock of the test's own is then its only one).
void ExpectUnlocked(FilterProc *proc, const char *after) {
  SCOPED_TRACE(after);
  EXPECT_EQ(proc->ioBuffer, nullptr);
  for (uint8_t *b : proc->blocks) EXPECT_EQ(b, nullptr);
  std::vector<LzhMemHandle> handles = {proc->ioBufferHandle, proc->memberIndexHandle};
  for (LzhMemHandle h : proc->blockHandles) handles.push_back(h);
  for (size_t i = 0; i < handles.size(); ++i) {
    ASSERT_NE(LzhMemLock(handles[i]), nullptr) << "block " << i;
    EXPECT_EQ(LzhMemUnlock(handles[i]), 0) << "block " << i << " stays locked";
  }
}

// Every call leaves the buffers unlocked: a listing that pauses, one that
// grows the window for "-lh7-" (resized while the listing holds it
// locked), and an extraction.
TEST(Open, EveryCallLeavesTheBuffersUnlocked) {
  const kit::Bytes text = kit::ToBytes(std::string(3000, 't'));
  kit::Host host(kit::LinkedModule());
  kit::MemoryStream stream(
      kit::Build({kit::Stored("A", "a"), kit::Stored("B", "b"),
                  kit::Compressed("-lh7-", kit::EncodeLh5Family(text, 16), text)}));
  ASSERT_EQ(host.Open(stream), 0);
  ExpectUnlocked(host.proc, "the open");
  host.recorder.stopAfterMember = 1;
  ASSERT_EQ(host.Read(stream), 0);
  ASSERT_EQ(host.recorder.Members().size(), 1u);
  ExpectUnlocked(host.proc, "a paused listing");
  host.recorder.stopAfterMember = 0;
  const uint32_t window = host.proc->windowBufferSize;
  ASSERT_EQ(host.ReadAll(stream), 0);
  ASSERT_EQ(host.recorder.Members().size(), 3u);
  EXPECT_GT(host.proc->windowBufferSize, window);
  ExpectUnlocked(host.proc, "a listing that grew the window");
  kit::Writer w;
  kit::Progress p;
  int16_t err = -1;
  host.Extract(stream, 2, w, p, &err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(w.bytes, text);
  ExpectUnlocked(host.proc, "an extraction");
}

}  // namespace
