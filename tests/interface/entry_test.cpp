// SPDX-License-Identifier: MIT
// The entry table, the instance block, the routine slots, the user words,
// the 6-byte position and the information queries, through the exports.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#if defined(LZHF_TEST_INFO_OBJECT)
#include <sys/stat.h>
#endif

#include "archive_builder.h"
#include "host.h"
#include "memory_controls.h"

namespace {

const kit::Module &M() { return kit::Module::Loaded(); }

// A value that is neither null nor a real routine, so an entry left alone can be told from one
// written as null. It is only compared, never called.
FilterEntry Marker() { return reinterpret_cast<FilterEntry>(0x1234); }

// The entries that the host's count covers are written, and no other: a
// short table is not overrun, and a count is taken whole (above 16 bits it
// covers every entry).  Entries 19 to 21 are written only together.
TEST(EntryTable, FillsEntriesByHostCount) {
  struct Case {
    uint32_t count;
    int written;  // entries 0 to written - 1
  } cases[] = {{0, 0},   {1, 1},   {5, 5},   {17, 17},      {18, 18},      {19, 19},
               {21, 19}, {22, 22}, {30, 22}, {0x10005, 22}, {0x10013, 22}, {0xFFFFFFFFu, 22}};
  auto get = reinterpret_cast<VwGetRtnsFn>(M().Symbol("VwGetRtns"));
  for (const Case &c : cases) {
    FilterEntry table[30];
    for (auto &e : table) e = Marker();
    get(table, c.count);
    for (int i = 0; i < 30; ++i) {
      const bool null = i == 15 || i == 16 || (i >= 19 && i <= 21);
      if (i >= c.written)
        EXPECT_EQ(table[i], Marker()) << "entry " << i << " count " << c.count;
      else if (null)
        EXPECT_EQ(table[i], nullptr) << "entry " << i << " count " << c.count;
      else
        EXPECT_NE(table[i], Marker()) << "entry " << i << " count " << c.count;
    }
    if (c.written > LZHF_ENTRY_DO_SPECIAL) {
      EXPECT_EQ(reinterpret_cast<void *>(table[18]), M().Symbol("VwDoSpecial"));
    }
  }
  FilterEntry table[22];
  get(table, 22);
  const char *names[] = {"VwStreamOpen", "VwStreamSection", "VwStreamRead", "VwStreamTell",
                         "VwStreamSeek", "VwGetInfo",       "VwGetData",    "VwSetData",
                         "VwLocalUp",    "VwLocalDown",     "VwAllocProc",  "VwFreeProc",
                         "VwSetUser",    "VwSetSoRtn",      "VwStreamClose"};
  for (int i = 0; i < 15; ++i)
    EXPECT_EQ(reinterpret_cast<void *>(table[i]), M().Symbol(names[i])) << names[i];
  EXPECT_EQ(reinterpret_cast<void *>(table[17]), M().Symbol("VwStreamReadRecord"));
}

TEST(Instance, AllocFreeAndLiveBlocks) {
  REQUIRE_MEMORY_CONTROLS();
  // Counts are compared with this starting value and not with zero, so blocks that are already
  // live do not matter.
  long before = kit::LiveBlocks();
  FilterProc *p = M().Fn<VwAllocProcFn>(LZHF_ENTRY_ALLOC_PROC)();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(kit::LiveBlocks(), before + 1);
  M().Fn<VwFreeProcFn>(LZHF_ENTRY_FREE_PROC)(p);
  EXPECT_EQ(kit::LiveBlocks(), before);

  // With its first allocation refused, the module must return null and leave no block behind.
  kit::FailAllocationAt(1);
  EXPECT_EQ(M().Fn<VwAllocProcFn>(LZHF_ENTRY_ALLOC_PROC)(), nullptr);
  EXPECT_EQ(kit::LiveBlocks(), before);
}

TEST(Instance, FreeReleasesBuffersTheHostLeftOpen) {
  REQUIRE_MEMORY_CONTROLS();
  long before = kit::LiveBlocks();
  {
    // The inner scope makes the host's destructor run before the blocks are counted again. The
    // starting count was taken before the host existed, so the instance block must be gone as well
    // as the buffers.
    kit::Host host;
    kit::MemoryStream stream(kit::Build({kit::Stored("A", "x")}));
    ASSERT_EQ(host.Open(stream), 0);
    host.opened = false;  // the host never closes
  }
  EXPECT_EQ(kit::LiveBlocks(), before);
}

TEST(Instance, LocalUpAndLocalDown) {
  FilterProc *p = M().Fn<VwAllocProcFn>(LZHF_ENTRY_ALLOC_PROC)();
  uint32_t out = 0;
  // The first argument comes back through the pointer unchanged; VwLocalDown below both stores its
  // value and returns it.
  M().Fn<VwLocalUpFn>(LZHF_ENTRY_LOCAL_UP)(0xCAFEF00D, &out, p);
  EXPECT_EQ(out, 0xCAFEF00Du);
  EXPECT_EQ(M().Fn<VwLocalDownFn>(LZHF_ENTRY_LOCAL_DOWN)(42, &out), 42u);
  EXPECT_EQ(out, 42u);
  M().Fn<VwFreeProcFn>(LZHF_ENTRY_FREE_PROC)(p);
}

TEST(Instance, NoOpExportsReturnZero) {
  EXPECT_EQ(M().Fn<VwStreamTellFn>(LZHF_ENTRY_STREAM_TELL)(), 0);
  EXPECT_EQ(M().Fn<VwStreamSeekFn>(LZHF_ENTRY_STREAM_SEEK)(), 0);
  reinterpret_cast<void (*)(void)>(M().table[LZHF_ENTRY_STREAM_READ_RECORD])();
  // These two are not among the table's entries, so they are fetched by name. They return nothing,
  // so all that is checked is that the calls come back.
  reinterpret_cast<void (*)(void)>(M().Symbol("VwGetSectionData"))();
  reinterpret_cast<void (*)(void)>(M().Symbol("VwSetSectionData"))();
}

// A listing with every slot a no-op (after VwLocalUp) runs to the end, and
// user words reach each routine; slots outside 1..102 store nothing.
TEST(Routines, SlotsUserWordsAndNoOps) {
  kit::Host host;
  kit::MemoryStream stream(kit::Build({kit::Stored("A", "1"), kit::Stored("B", "2")}));
  ASSERT_EQ(host.Open(stream), 0);
  uint32_t out;
  // The order matters: this call makes every slot a no-op, so it has to come before the recorder
  // installs its routines, or it would wipe them out.
  host.module.Fn<VwLocalUpFn>(LZHF_ENTRY_LOCAL_UP)(0, &out, host.proc);
  // Out-of-range slots are ignored; a null routine becomes the no-op.
  auto set = host.module.Fn<VwSetSoRtnFn>(LZHF_ENTRY_SET_SO_RTN);
  host.recorder.Install(
      [](int32_t slot, SoRoutine r, FilterProc *p) {
        // Every slot but the status one is passed on, so that one keeps the no-op and the recorder
        // never hears of a member's status.
        if (slot != LZHF_SO_READ_STATUS) M().Fn<VwSetSoRtnFn>(LZHF_ENTRY_SET_SO_RTN)(slot, r, p);
      },
      host.proc);
  set(0, reinterpret_cast<SoRoutine>(0x10), host.proc);
  set(103, reinterpret_cast<SoRoutine>(0x10), host.proc);
  set(-5, reinterpret_cast<SoRoutine>(0x10), host.proc);
  set(LZHF_SO_READ_STATUS, nullptr, host.proc);
  host.recorder.stopAfterMember = 1;  // would stop, but slot 5 is the no-op
  EXPECT_EQ(host.Read(stream), 0);
  EXPECT_EQ(host.recorder.Members().size(), 0u);  // slot 5 records nothing
  EXPECT_EQ(host.recorder.Of(10).size(), 4u);     // two names, two OS names
  // Both words are checked on each recorded call, whichever slot it came through.
  for (const kit::Call &c : host.recorder.calls) {
    EXPECT_EQ(c.user1, host.recorder.word1());
    EXPECT_EQ(c.user2, 0x5EC0u);
  }
  ReadPosition p = host.GetData();
  // The position has moved past both members although no status was recorded: counting members
  // does not depend on the host's routines.
  EXPECT_EQ(p.memberNumber, 2);
}

// VwLocalUp puts every slot back to its no-op: the routines a host set
// before it are called no more (a host sets its routines after it), until
// the host sets them again.
TEST(Routines, LocalUpPutsEverySlotBackToItsNoOp) {
  kit::Host host;
  kit::MemoryStream stream(kit::Build({kit::Stored("A", "1"), kit::Stored("B", "2")}));
  ASSERT_EQ(host.Open(stream), 0);
  uint32_t out = 0;
  host.module.Fn<VwLocalUpFn>(LZHF_ENTRY_LOCAL_UP)(0, &out, host.proc);
  host.recorder.calls.clear();
  EXPECT_EQ(host.Section(), 0);
  EXPECT_EQ(host.Read(stream), LZHF_READ_CONTINUE);
  EXPECT_TRUE(host.recorder.calls.empty())
      << host.recorder.calls.size() << " calls reached the host";
  EXPECT_EQ(host.GetData().memberNumber, 2);
  // Set again, they are called again.
  host.recorder.Install(host.module.Fn<VwSetSoRtnFn>(LZHF_ENTRY_SET_SO_RTN), host.proc);
  host.SetData({0, 0});
  EXPECT_EQ(host.Read(stream), LZHF_READ_CONTINUE);
  EXPECT_EQ(host.recorder.Members().size(), 2u);
  EXPECT_TRUE(host.recorder.SawEnd());
}

TEST(Position, GetAndSetRoundTrip) {
  kit::Host host;
  kit::Bytes archive = kit::Build({kit::Stored("A", "hello")});
  kit::MemoryStream stream(archive);
  ASSERT_EQ(host.Open(stream), 0);
  ReadPosition p = host.GetData();
  EXPECT_EQ(p.nextHeaderOffset, 0u);
  EXPECT_EQ(p.memberNumber, 0u);
  // Two bytes longer than the position, so that a write past the sixth byte shows.
  unsigned char bytes[8];
  std::memset(bytes, 0xEE, sizeof bytes);
  host.module.Fn<VwGetDataFn>(LZHF_ENTRY_GET_DATA)(bytes, host.proc);
  EXPECT_EQ(bytes[6], 0xEE);  // exactly 6 bytes
  // Low byte first: 78 56 34 12 is the offset 0x12345678 and CD AB the member number 0xABCD. The
  // offset lies far beyond this small archive, so the round trip also shows that it is stored as
  // given, without a check against the stream.
  const unsigned char set[6] = {0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB};
  host.module.Fn<VwSetDataFn>(LZHF_ENTRY_SET_DATA)(set, host.proc);
  host.module.Fn<VwGetDataFn>(LZHF_ENTRY_GET_DATA)(bytes, host.proc);
  EXPECT_EQ(std::memcmp(bytes, set, 6), 0);
  p = host.GetData();
  EXPECT_EQ(p.nextHeaderOffset, 0x12345678u);
  EXPECT_EQ(p.memberNumber, 0xABCDu);
}

TEST(Info, AnswersEveryCode) {
  auto info = M().Fn<VwGetInfoFn>(LZHF_ENTRY_GET_INFO);
  struct Case {
    uint32_t code;
    uint32_t value;
    int width;
  } cases[] = {{1, 6, 2},   {2, 802, 2}, {3, 168, 2},
               {4, 400, 2}, {5, 440, 2}, {6, 2, 2},
               {10, 0, 2},  {11, 0, 2},  {12, LZHF_INFO_PROBE_VALUE, 4},
               {13, 0, 4}};
  for (const Case &c : cases) {
    unsigned char out[16];
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(info(out, c.code), 1u) << c.code;
    uint32_t v = 0;
    for (int i = 0; i < c.width; ++i) v |= static_cast<uint32_t>(out[i]) << (8 * i);
    EXPECT_EQ(v, c.value) << c.code;
    EXPECT_EQ(out[c.width], 0xEE) << "code " << c.code << " wrote too much";
  }
  unsigned char out[16];
  std::memset(out, 0xEE, sizeof out);
  ASSERT_EQ(info(out, 7), 1u);
  EXPECT_EQ(out[0] | (out[1] << 8), 1813);
  EXPECT_EQ(out[2] | (out[3] << 8), 1814);
  EXPECT_EQ(out[4], 0xEE);

  std::memset(out, 0xEE, sizeof out);
  ASSERT_EQ(info(out, 8), 1u);
  EXPECT_EQ(out[11], 0);
  EXPECT_EQ(out[12], 0xEE);
  std::string date(reinterpret_cast<char *>(out), 11);
  EXPECT_TRUE(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(date.substr(0, 3)) % 3 == 0)
      << date;
  EXPECT_EQ(date[3], ' ');
  EXPECT_EQ(date[6], ' ');
  EXPECT_TRUE(date[4] == ' ' || (date[4] >= '0' && date[4] <= '3')) << date;

  std::memset(out, 0xEE, sizeof out);
  ASSERT_EQ(info(out, 9), 1u);
  EXPECT_EQ(out[2], ':');
  EXPECT_EQ(out[5], ':');
  EXPECT_EQ(out[8], 0);
  EXPECT_EQ(out[9], 0xEE);

  // Codes with bits above 16 are refused, not folded onto their low bits.
  for (uint32_t code : {0u, 14u, 65536u, 65537u, 0x1000Cu, 0x80000001u}) {
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(info(out, code), 0u);
    EXPECT_EQ(out[0], 0xEE);
  }
}

// The build date and time (codes 8 and 9) are those of the build: the
// moment SOURCE_DATE_EPOCH gave the configure (tools/release.sh gives the
// commit's), else the compiler's local date and time as it compiled the
// module's information query, a moment shortly before its object file was
// written.  (A Windows build without SOURCE_DATE_EPOCH has no such check:
// the object's time is not known to the test under wine.)
#if defined(LZHF_TEST_BUILD_DATE) || defined(LZHF_TEST_INFO_OBJECT)
TEST(Info, BuildDateAndTimeAreTheBuilds) {
  auto info = M().Fn<VwGetInfoFn>(LZHF_ENTRY_GET_INFO);
  char date[12] = {}, time[9] = {};
  ASSERT_EQ(info(date, LZHF_INFO_BUILD_DATE), 1u);
  ASSERT_EQ(info(time, LZHF_INFO_BUILD_TIME), 1u);
#if defined(LZHF_TEST_BUILD_DATE)
  EXPECT_STREQ(date, LZHF_TEST_BUILD_DATE);
  EXPECT_STREQ(time, LZHF_TEST_BUILD_TIME);
#elif defined(LZHF_TEST_INFO_OBJECT)
  struct stat object;
  ASSERT_EQ(stat(LZHF_TEST_INFO_OBJECT, &object), 0) << LZHF_TEST_INFO_OBJECT;
  const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  struct tm built = {};
  built.tm_mon = static_cast<int>(months.find(std::string(date, 3)) / 3);
  built.tm_mday = std::atoi(date + 4);
  built.tm_year = std::atoi(date + 7) - 1900;
  built.tm_hour = std::atoi(time);
  built.tm_min = std::atoi(time + 3);
  built.tm_sec = std::atoi(time + 6);
  built.tm_isdst = -1;
  const double before = std::difftime(object.st_mtime, std::mktime(&built));
  // The compile of one file takes seconds; ten minutes is slack for a
  // loaded machine, and no build reported from another day passes.
  EXPECT_GE(before, 0) << date << " " << time;
  EXPECT_LE(before, 600) << date << " " << time;
#endif
}
#endif

}  // namespace
