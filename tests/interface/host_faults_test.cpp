// SPDX-License-Identifier: MIT
// What a careless or faulty host does, through the exports: positions the
// instance never gave, calls before VwLocalUp, routines that call back into
// the instance whose call is running, null and repeated arguments, results
// and numbers with bits above 16, and a self-extracting program full of
// false level-2 headers.  Each ends in a clean, reported result and leaves
// what a correct host sees unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "host.h"
#include "memory_controls.h"
#include "platform/global_memory.h"

namespace {

using kit::Bytes;

const kit::Module &M() { return kit::Module::Loaded(); }

// An archive of n stored members "M0" ... with contents "member k".
Bytes ManyMembers(int n) {
  std::vector<kit::Member> members;
  for (int k = 0; k < n; ++k) {
    const std::string number = std::to_string(k);
    members.push_back(
        kit::Stored(std::string("M").append(number), std::string("member ").append(number)));
  }
  return kit::Build(members);
}

std::string Text(const Bytes &b) { return std::string(b.begin(), b.end()); }

int MemberReports(const kit::Recorder &r) {
  int n = 0;
  for (const kit::Call &c : r.Of(LZHF_SO_READ_STATUS)) n += c.args[0] == LZHF_STATUS_MEMBER;
  return n;
}

// ---------------------------------------------------------------------
// Positions: VwSetData with a member number past the index.

TEST(Position, ANumberPastTheIndexIsRefusedAndChangesNothing) {
  const Bytes archive = ManyMembers(200);
  kit::Host first;
  kit::MemoryStream firstStream(archive);
  ASSERT_EQ(first.Open(firstStream), LZHF_OK);
  first.recorder.stopAfterMember = 150;
  ASSERT_EQ(first.Read(firstStream), LZHF_READ_CONTINUE);
  const ReadPosition saved = first.GetData();
  ASSERT_EQ(saved.memberNumber, 150);

  // Restored into a fresh instance on the same archive (its index is empty),
  // and member 1000 in the instance that gave the offset.
  kit::Host second;
  kit::MemoryStream secondStream(archive);
  ASSERT_EQ(second.Open(secondStream), LZHF_OK);
  struct Case {
    kit::Host *host;
    kit::MemoryStream *stream;
    ReadPosition position;
  } cases[] = {{&second, &secondStream, saved},
               {&first, &firstStream, {saved.nextHeaderOffset, 1000}},
               {&first, &firstStream, {saved.nextHeaderOffset, 151}},
               {&first, &firstStream, {saved.nextHeaderOffset, 0xFFFF}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.position.memberNumber);
    c.host->SetData(c.position);
    c.host->recorder.calls.clear();
    const int reads = c.stream->reads;
    EXPECT_EQ(c.host->Read(*c.stream), LZHF_READ_FAILED);
    EXPECT_EQ(c.host->recorder.Of(LZHF_SO_FAILURE).size(), 1u);
    EXPECT_EQ(MemberReports(c.host->recorder), 0);
    EXPECT_EQ(c.stream->reads, reads);  // nothing read
    const ReadPosition now = c.host->GetData();
    EXPECT_EQ(now.nextHeaderOffset, c.position.nextHeaderOffset);
    EXPECT_EQ(now.memberNumber, c.position.memberNumber);
  }

  // The positions each instance did give still work: the first goes on
  // from member 150, the second lists from its start.
  first.SetData(saved);
  first.recorder = kit::Recorder();
  first.module.Fn<VwSetUserFn>(LZHF_ENTRY_SET_USER)(first.recorder.word1(), 0, first.proc);
  first.recorder.Install(first.module.Fn<VwSetSoRtnFn>(LZHF_ENTRY_SET_SO_RTN), first.proc);
  EXPECT_EQ(first.ReadAll(firstStream), LZHF_READ_CONTINUE);
  EXPECT_EQ(MemberReports(first.recorder), 50);
  EXPECT_TRUE(first.recorder.SawEnd());

  second.SetData({0, 0});
  second.recorder.calls.clear();
  EXPECT_EQ(second.ReadAll(secondStream), LZHF_READ_CONTINUE);
  ASSERT_EQ(second.recorder.Members().size(), 200u);
  EXPECT_EQ(second.recorder.Members()[199].name, "M199");
  for (kit::Host *host : {&first, &second}) {
    kit::Writer w;
    kit::Progress p;
    int16_t err = -1;
    EXPECT_EQ(host->Extract(host == &first ? firstStream : secondStream, 199, w, p, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(Text(w.bytes), "member 199");
  }
}

// ---------------------------------------------------------------------
// Calls before VwLocalUp: every slot holds a no-op from the allocation.

TEST(Instance, CallsBeforeLocalUpReachNoNullRoutine) {
  FilterProc *proc = M().Fn<VwAllocProcFn>(LZHF_ENTRY_ALLOC_PROC)();
  ASSERT_NE(proc, nullptr);
  kit::MemoryStream stream(ManyMembers(3));
  FileInformation info;
  ASSERT_EQ(M().Fn<VwStreamOpenFn>(LZHF_ENTRY_STREAM_OPEN)(stream.stream(), LZHF_TYPE_LZH, "a.lzh",
                                                           &info, proc),
            LZHF_OK);
  EXPECT_EQ(M().Fn<VwStreamSectionFn>(LZHF_ENTRY_STREAM_SECTION)(nullptr, proc), 0);
  EXPECT_EQ(M().Fn<VwStreamReadFn>(LZHF_ENTRY_STREAM_READ)(stream.stream(), proc),
            LZHF_READ_CONTINUE);
  ReadPosition p;
  M().Fn<VwGetDataFn>(LZHF_ENTRY_GET_DATA)(&p, proc);
  EXPECT_EQ(p.memberNumber, 3);  // every member listed: the no-op status never stops

  for (uint32_t member : {2u, 7u}) {
    kit::Writer w;
    kit::Progress progress;
    LzhMemHandle block = kit::NewRequest(w.writer(), member);
    int16_t err = -1;
    int32_t r = M().Fn<VwDoSpecialFn>(LZHF_ENTRY_DO_SPECIAL)(
        stream.stream(), block, &kit::Progress::Routine, progress.user(), &err, 0, proc);
    LzhMemFree(block);
    EXPECT_EQ(r, 0);  // the no-op failure routine's result, for member 7
    EXPECT_EQ(err, member == 2 ? 0 : 1);
    EXPECT_EQ(Text(w.bytes), member == 2 ? "member 2" : "");
  }
  M().Fn<VwStreamCloseFn>(LZHF_ENTRY_STREAM_CLOSE)(nullptr, proc);
  M().Fn<VwFreeProcFn>(LZHF_ENTRY_FREE_PROC)(proc);
}

// ---------------------------------------------------------------------
// Re-entry: host routines that call back into the instance whose call runs.

// The calls a faulty host makes from inside a routine, each of which must
// be refused and change nothing; what each returned.
struct Reentry {
  FilterProc *proc = nullptr;
  kit::MemoryStream *stream = nullptr;
  int rounds = 0;
  bool closeOnly = false;          // only the close, as a host that tidies up early
  std::vector<std::string> wrong;  // what came back other than a refusal

  void Expect(bool ok, const char *what) {
    if (!ok) wrong.push_back(what);
  }

  void CallEverything() {
    ++rounds;
    if (closeOnly) {
      M().Fn<VwStreamCloseFn>(LZHF_ENTRY_STREAM_CLOSE)(nullptr, proc);
      return;
    }
    ReadPosition before;
    M().Fn<VwGetDataFn>(LZHF_ENTRY_GET_DATA)(&before, proc);
    const ReadPosition elsewhere = {before.nextHeaderOffset + 7, 0};
    M().Fn<VwSetDataFn>(LZHF_ENTRY_SET_DATA)(&elsewhere, proc);
    ReadPosition after;
    M().Fn<VwGetDataFn>(LZHF_ENTRY_GET_DATA)(&after, proc);
    Expect(std::memcmp(&before, &after, sizeof before) == 0, "VwSetData changed the position");

    FileInformation info;
    Expect(M().Fn<VwStreamOpenFn>(LZHF_ENTRY_STREAM_OPEN)(stream->stream(), LZHF_TYPE_LZH, "x",
                                                          &info, proc) == LZHF_E_IN_CALL,
           "VwStreamOpen was not refused");
    Expect(M().Fn<VwStreamSectionFn>(LZHF_ENTRY_STREAM_SECTION)(nullptr, proc) == 1,
           "VwStreamSection was not refused");
    Expect(
        M().Fn<VwStreamReadFn>(LZHF_ENTRY_STREAM_READ)(stream->stream(), proc) == LZHF_READ_FAILED,
        "VwStreamRead was not refused");
    kit::Writer w;
    LzhMemHandle block = kit::NewRequest(w.writer(), 0);
    int16_t err = -1;
    kit::Progress progress;
    Expect(M().Fn<VwDoSpecialFn>(LZHF_ENTRY_DO_SPECIAL)(stream->stream(), block,
                                                        &kit::Progress::Routine, progress.user(),
                                                        &err, 0, proc) == 1 &&
               err == 1 && w.bytes.empty(),
           "VwDoSpecial was not refused");
    LzhMemFree(block);
    // These would take the routines and the user words away from the
    // running call: the recorder's routines would then see no recorder.
    M().Fn<VwSetUserFn>(LZHF_ENTRY_SET_USER)(0, 0, proc);
    M().Fn<VwSetSoRtnFn>(LZHF_ENTRY_SET_SO_RTN)(LZHF_SO_READ_STATUS, nullptr, proc);
    uint32_t out = 0;
    M().Fn<VwLocalUpFn>(LZHF_ENTRY_LOCAL_UP)(1, &out, proc);
    // And these would pull the buffers and the instance from under it.
    M().Fn<VwStreamCloseFn>(LZHF_ENTRY_STREAM_CLOSE)(nullptr, proc);
    M().Fn<VwFreeProcFn>(LZHF_ENTRY_FREE_PROC)(proc);
  }
};

Reentry *gReentry = nullptr;  // the tests of this file run on one thread

// A writer that keeps every byte and calls back into the instance on each
// write.
struct ReenteringWriter {
  MemberWriter base;  // first member: the filter's writer pointer is this object
  Bytes bytes;
  static int32_t LZHF_CALL Write(MemberWriter *w, const void *data, uint32_t length,
                                 uint32_t *written) {
    auto *self = reinterpret_cast<ReenteringWriter *>(w);
    const auto *b = static_cast<const uint8_t *>(data);
    self->bytes.insert(self->bytes.end(), b, b + length);
    *written = length;
    gReentry->CallEverything();
    return 0;
  }
  ReenteringWriter() {
    std::memset(&base, 0, sizeof base);
    base.write = &Write;
  }
};

int32_t LZHF_CALL ReenteringProgress(uintptr_t, uint32_t) {
  gReentry->CallEverything();
  return 0;
}

int32_t LZHF_CALL ReenteringStatus(int32_t code, int32_t value, uintptr_t user1, uintptr_t user2) {
  auto *recorder = reinterpret_cast<kit::Recorder *>(user1);
  kit::Call c;
  c.slot = LZHF_SO_READ_STATUS;
  c.args = {code, value};
  c.user1 = user1;
  c.user2 = user2;
  recorder->calls.push_back(c);
  gReentry->CallEverything();
  return 0;
}

class Reentering : public ::testing::Test {
 protected:
  void SetUp() override { gReentry = &reentry; }
  void TearDown() override { gReentry = nullptr; }
  Reentry reentry;
};

// Each member of a -lh5- and a stored archive, extracted by a writer (and,
// in a second round, a progress routine) that calls back into the instance:
// every call is refused, and the member comes out whole, as a correct host
// gets it.
TEST_F(Reentering, FromTheWriterAndTheProgressRoutine) {
  for (const char *fixture :
       {"jlha/lh5-level2.lzh", "jlha/lh0-level1.lzh", "jlha/lh1-level0.lzh"}) {
    SCOPED_TRACE(fixture);
    const Bytes archive = kit::ReadFile(kit::FixturePath(fixture));
    long before = kit::LiveBlocks();
    {
      kit::Host host;
      kit::MemoryStream stream(archive);
      ASSERT_EQ(host.Open(stream), LZHF_OK);
      ASSERT_EQ(host.ReadAll(stream), LZHF_READ_CONTINUE);
      const size_t members = host.recorder.Members().size();
      ASSERT_GT(members, 2u);
      reentry.proc = host.proc;
      reentry.stream = &stream;
      for (uint32_t k = 0; k < members; ++k) {
        kit::Writer expected;
        kit::Progress quiet;
        int16_t err = -1;
        ASSERT_EQ(host.Extract(stream, k, expected, quiet, &err), 0);
        ASSERT_EQ(err, 0) << k;
        for (bool fromProgress : {false, true}) {
          SCOPED_TRACE(fromProgress ? "progress" : "writer");
          ReenteringWriter writer;
          kit::Writer plain;
          LzhMemHandle block = kit::NewRequest(fromProgress ? plain.writer() : &writer.base, k);
          const int rounds = reentry.rounds;
          err = -1;
          int32_t r = host.module.Fn<VwDoSpecialFn>(LZHF_ENTRY_DO_SPECIAL)(
              stream.stream(), block, fromProgress ? &ReenteringProgress : &kit::Progress::Routine,
              quiet.user(), &err, 0, host.proc);
          LzhMemFree(block);
          EXPECT_EQ(r, 0);
          EXPECT_EQ(err, 0) << "member " << k;
          EXPECT_EQ(fromProgress ? plain.bytes : writer.bytes, expected.bytes) << "member " << k;
          if (!expected.bytes.empty() || fromProgress) {
            EXPECT_GT(reentry.rounds, rounds);
          }
        }
      }
      EXPECT_EQ(reentry.wrong, std::vector<std::string>{});
      // The instance is as it was: it lists again from its start.
      host.SetData({0, 0});
      host.recorder.calls.clear();
      EXPECT_EQ(host.ReadAll(stream), LZHF_READ_CONTINUE);
      EXPECT_EQ(host.recorder.Members().size(), members);
    }
    if (kit::kMemoryControls) {
      EXPECT_EQ(kit::LiveBlocks(), before);  // the host's close and free
    }
  }
}

// The status routine calling back during the listing: every call is
// refused, and the listing reports every member and the end.
TEST_F(Reentering, FromTheStatusRoutineDuringTheListing) {
  for (bool closeOnly : {true, false}) {
    SCOPED_TRACE(closeOnly ? "the close alone" : "every call");
    reentry = Reentry();
    reentry.closeOnly = closeOnly;
    const Bytes archive = kit::ReadFile(kit::FixturePath("jlha/lh5-level1.lzh"));
    kit::Host reference;
    kit::MemoryStream referenceStream(archive);
    ASSERT_EQ(reference.Open(referenceStream), LZHF_OK);
    ASSERT_EQ(reference.ReadAll(referenceStream), LZHF_READ_CONTINUE);

    kit::Host host;
    kit::MemoryStream stream(archive);
    ASSERT_EQ(host.Open(stream), LZHF_OK);
    reentry.proc = host.proc;
    reentry.stream = &stream;
    host.module.Fn<VwSetSoRtnFn>(LZHF_ENTRY_SET_SO_RTN)(
        LZHF_SO_READ_STATUS, reinterpret_cast<SoRoutine>(&ReenteringStatus), host.proc);
    EXPECT_EQ(host.Read(stream), LZHF_READ_CONTINUE);
    EXPECT_TRUE(host.recorder.SawEnd());
    EXPECT_FALSE(host.recorder.SawFailure());
    EXPECT_EQ(reentry.wrong, std::vector<std::string>{});
    const auto listed = host.recorder.Members();
    const auto expected = reference.recorder.Members();
    ASSERT_EQ(listed.size(), expected.size());
    EXPECT_EQ(reentry.rounds, static_cast<int>(expected.size()) + 1);  // each member, the end
    for (size_t k = 0; k < listed.size(); ++k) {
      EXPECT_EQ(listed[k].name, expected[k].name);
      EXPECT_EQ(listed[k].size, expected[k].size);
    }
    for (const kit::Call &c : host.recorder.calls) EXPECT_EQ(c.user1, host.recorder.word1());
  }
}

// ---------------------------------------------------------------------
// Null and repeated arguments.

TEST(Arguments, FreeOfNull) { M().Fn<VwFreeProcFn>(LZHF_ENTRY_FREE_PROC)(nullptr); }

TEST(Arguments, FreeTwice) {
  long before = kit::LiveBlocks();
  FilterProc *proc = M().Fn<VwAllocProcFn>(LZHF_ENTRY_ALLOC_PROC)();
  ASSERT_NE(proc, nullptr);
  M().Fn<VwFreeProcFn>(LZHF_ENTRY_FREE_PROC)(proc);
  // The block is gone: the second free finds it freed and reads nothing of
  // it (AddressSanitizer would report the read).
  M().Fn<VwFreeProcFn>(LZHF_ENTRY_FREE_PROC)(proc);
  if (kit::kMemoryControls) {
    EXPECT_EQ(kit::LiveBlocks(), before);
  }
}

// No file name; no progress routine; no error word.
TEST(Arguments, NullNameProgressAndErrorWord) {
  kit::Host host;
  kit::MemoryStream stream(kit::Build({kit::Stored("A", std::string(20000, 'a'))}));
  FileInformation info;
  ASSERT_EQ(host.module.Fn<VwStreamOpenFn>(LZHF_ENTRY_STREAM_OPEN)(stream.stream(), LZHF_TYPE_LZH,
                                                                   nullptr, &info, host.proc),
            LZHF_OK);
  host.opened = true;
  ASSERT_EQ(host.ReadAll(stream), LZHF_READ_CONTINUE);
  ASSERT_EQ(host.recorder.Members().size(), 1u);
  for (bool withErrorWord : {true, false}) {
    kit::Writer w;
    LzhMemHandle block = kit::NewRequest(w.writer(), 0);
    int16_t err = -1;
    EXPECT_EQ(host.module.Fn<VwDoSpecialFn>(LZHF_ENTRY_DO_SPECIAL)(
                  stream.stream(), block, nullptr, 0, withErrorWord ? &err : nullptr, 0, host.proc),
              0);
    LzhMemFree(block);
    if (withErrorWord) {
      EXPECT_EQ(err, 0);
    }
    EXPECT_EQ(w.bytes.size(), 20000u);
  }
}

// A host's null pointers: a null stream or one without one of its three
// routines, for each call that reads the stream; a request whose writer,
// or the writer's write routine, is null; VwGetInfo without a buffer.  Each
// is refused with its call's failure, reads and writes nothing, and leaves
// the instance as it was: its listing goes on and its members extract.
TEST(Arguments, NullStreamsWritersAndBuffersAreRefused) {
  kit::MemoryStream stream(ManyMembers(3));
  kit::Host host;
  host.recorder.failureResult = 9;  // what a refused extraction returns
  ASSERT_EQ(host.Open(stream), LZHF_OK);
  host.recorder.stopAfterMember = 1;
  ASSERT_EQ(host.Read(stream), LZHF_READ_CONTINUE);  // paused after member 0
  const ReadPosition before = host.GetData();

  HostStream *s = stream.stream();
  const HostStream whole = *s;
  using Damage = void (*)(HostStream *);
  struct Stream {
    const char *what;
    Damage damage;
  } streams[] = {
      {"no stream", nullptr},
      {"no read routine", [](HostStream *h) { h->read = nullptr; }},
      {"no seek routine", [](HostStream *h) { h->seek = nullptr; }},
      {"no tell routine", [](HostStream *h) { h->tell = nullptr; }},
  };
  MemberWriter noRoutine;
  std::memset(&noRoutine, 0, sizeof noRoutine);
  kit::Writer good;
  struct Writer {
    const char *what;
    MemberWriter *writer;
  } writers[] = {{"a good writer", good.writer()},
                 {"no writer", nullptr},
                 {"a writer without its write routine", &noRoutine}};

  // Every call that takes a stream, with every bad stream (and a good
  // writer), and the extraction with every bad writer (and a good stream).
  struct Case {
    std::string what;
    int call;  // the export's entry
    Damage damage;
    bool nullStream;
    MemberWriter *writer;
    int32_t refused;  // the call's result
  };
  std::vector<Case> cases;
  for (const Stream &bad : streams) {
    const bool none = bad.damage == nullptr;
    cases.push_back({std::string("open, ") + bad.what, LZHF_ENTRY_STREAM_OPEN, bad.damage, none,
                     nullptr, LZHF_E_IN_CALL});
    cases.push_back({std::string("read, ") + bad.what, LZHF_ENTRY_STREAM_READ, bad.damage, none,
                     nullptr, LZHF_READ_FAILED});
    cases.push_back({std::string("extraction, ") + bad.what, LZHF_ENTRY_DO_SPECIAL, bad.damage,
                     none, good.writer(), 9});
  }
  for (size_t k = 1; k < sizeof writers / sizeof writers[0]; ++k)
    cases.push_back({std::string("extraction, ") + writers[k].what, LZHF_ENTRY_DO_SPECIAL, nullptr,
                     false, writers[k].writer, 9});

  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    host.recorder.calls.clear();
    good.bytes.clear();
    const int reads = stream.reads, seeks = stream.seeks, tells = stream.tells;
    if (c.damage) c.damage(s);
    HostStream *given = c.nullStream ? nullptr : s;
    int32_t result = 0;
    FileInformation info;
    std::memset(&info, 0xAB, sizeof info);
    kit::Progress progress;
    int16_t err = -1;
    if (c.call == LZHF_ENTRY_STREAM_OPEN) {
      result = host.module.Fn<VwStreamOpenFn>(LZHF_ENTRY_STREAM_OPEN)(given, LZHF_TYPE_LZH, "a.lzh",
                                                                      &info, host.proc);
    } else if (c.call == LZHF_ENTRY_STREAM_READ) {
      result = host.module.Fn<VwStreamReadFn>(LZHF_ENTRY_STREAM_READ)(given, host.proc);
    } else {
      LzhMemHandle block = kit::NewRequest(c.writer, 1);
      result = host.module.Fn<VwDoSpecialFn>(LZHF_ENTRY_DO_SPECIAL)(
          given, block, &kit::Progress::Routine, progress.user(), &err, 0, host.proc);
      LzhMemFree(block);
      EXPECT_EQ(err, 1);
    }
    *s = whole;
    EXPECT_EQ(result, c.refused);
    // Routine 20 for a refused listing or extraction; nothing else.
    const size_t failures = c.call == LZHF_ENTRY_STREAM_OPEN ? 0u : 1u;
    EXPECT_EQ(host.recorder.Of(LZHF_SO_FAILURE).size(), failures);
    EXPECT_EQ(host.recorder.calls.size(), failures);
    EXPECT_EQ(stream.reads, reads);
    EXPECT_EQ(stream.seeks, seeks);
    EXPECT_EQ(stream.tells, tells);
    EXPECT_TRUE(good.bytes.empty());
    EXPECT_TRUE(progress.reports.empty());
    FileInformation untouched;
    std::memset(&untouched, 0xAB, sizeof untouched);
    EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
    const ReadPosition now = host.GetData();
    EXPECT_EQ(now.nextHeaderOffset, before.nextHeaderOffset);
    EXPECT_EQ(now.memberNumber, before.memberNumber);
  }
  for (uint32_t code = 0; code <= 14; ++code) {
    EXPECT_EQ(host.module.Fn<VwGetInfoFn>(LZHF_ENTRY_GET_INFO)(nullptr, code), 0u) << code;
  }

  // The instance goes on as it was: the listing after member 0, then every
  // member's bytes.
  host.recorder.calls.clear();
  host.recorder.stopAfterMember = 0;
  ASSERT_EQ(host.Read(stream), LZHF_READ_CONTINUE);
  ASSERT_EQ(host.recorder.Members().size(), 2u);
  EXPECT_EQ(host.recorder.Members()[0].name, "M1");
  for (uint32_t k = 0; k < 3; ++k) {
    kit::Writer w;
    kit::Progress p;
    int16_t err = -1;
    EXPECT_EQ(host.Extract(stream, k, w, p, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(Text(w.bytes), "member " + std::to_string(k));
  }
}

// Every working call on an instance that VwFreeProc freed (with its
// routines still pointing at a recorder, and a listing made): refused,
// reading nothing of the freed block (AddressSanitizer would report the
// read) and calling nothing of the host's; so too once a zeroed block of an
// instance's size has been allocated after it, which may take the same
// address.
TEST(Arguments, CallsOnAFreedInstanceAreRefused) {
  for (bool blockAfter : {false, true}) {
    SCOPED_TRACE(blockAfter ? "a block allocated after the free" : "nothing allocated after");
    const long live = kit::LiveBlocks();
    kit::Recorder recorder;
    kit::MemoryStream stream(ManyMembers(2));
    FilterProc *proc = M().Fn<VwAllocProcFn>(LZHF_ENTRY_ALLOC_PROC)();
    ASSERT_NE(proc, nullptr);
    recorder.Install(M().Fn<VwSetSoRtnFn>(LZHF_ENTRY_SET_SO_RTN), proc);
    M().Fn<VwSetUserFn>(LZHF_ENTRY_SET_USER)(recorder.word1(), 0, proc);
    FileInformation info;
    ASSERT_EQ(M().Fn<VwStreamOpenFn>(LZHF_ENTRY_STREAM_OPEN)(stream.stream(), LZHF_TYPE_LZH,
                                                             "a.lzh", &info, proc),
              LZHF_OK);
    ASSERT_EQ(M().Fn<VwStreamReadFn>(LZHF_ENTRY_STREAM_READ)(stream.stream(), proc),
              LZHF_READ_CONTINUE);
    ASSERT_EQ(recorder.Members().size(), 2u);
    const size_t instanceSize = LzhMemSize(LzhMemHandleOf(proc));
    ASSERT_GT(instanceSize, 0u);
    M().Fn<VwFreeProcFn>(LZHF_ENTRY_FREE_PROC)(proc);
    LzhMemHandle after = nullptr;
    if (blockAfter) {
      after = LzhMemAlloc(LZH_MEM_FIXED | LZH_MEM_ZEROINIT, instanceSize);
      ASSERT_NE(after, nullptr);
    }
    recorder.calls.clear();
    const int reads = stream.reads, seeks = stream.seeks, tells = stream.tells;
    kit::Writer w;
    kit::Progress p;
    LzhMemHandle block = kit::NewRequest(w.writer(), 0);

    struct Case {
      const char *what;
      int32_t (*call)(FilterProc *, HostStream *, LzhMemHandle, kit::Progress *, int16_t *);
      int32_t refused;
    } cases[] = {
        {"open",
         [](FilterProc *f, HostStream *h, LzhMemHandle, kit::Progress *, int16_t *) -> int32_t {
           FileInformation i;
           return M().Fn<VwStreamOpenFn>(LZHF_ENTRY_STREAM_OPEN)(h, LZHF_TYPE_LZH, "a.lzh", &i, f);
         },
         LZHF_E_IN_CALL},
        {"section",
         [](FilterProc *f, HostStream *, LzhMemHandle, kit::Progress *, int16_t *) -> int32_t {
           return M().Fn<VwStreamSectionFn>(LZHF_ENTRY_STREAM_SECTION)(nullptr, f);
         },
         1},
        {"read",
         [](FilterProc *f, HostStream *h, LzhMemHandle, kit::Progress *, int16_t *) -> int32_t {
           return M().Fn<VwStreamReadFn>(LZHF_ENTRY_STREAM_READ)(h, f);
         },
         LZHF_READ_FAILED},
        {"extraction",
         [](FilterProc *f, HostStream *h, LzhMemHandle b, kit::Progress *pr,
            int16_t *e) -> int32_t {
           return M().Fn<VwDoSpecialFn>(LZHF_ENTRY_DO_SPECIAL)(h, b, &kit::Progress::Routine,
                                                               pr->user(), e, 0, f);
         },
         1},
        {"close",
         [](FilterProc *f, HostStream *, LzhMemHandle, kit::Progress *, int16_t *) -> int32_t {
           M().Fn<VwStreamCloseFn>(LZHF_ENTRY_STREAM_CLOSE)(nullptr, f);
           return 0;
         },
         0},
        {"position",
         [](FilterProc *f, HostStream *, LzhMemHandle, kit::Progress *, int16_t *) -> int32_t {
           ReadPosition pos = {0, 0};
           M().Fn<VwSetDataFn>(LZHF_ENTRY_SET_DATA)(&pos, f);
           ReadPosition got = {0xDEADBEEF, 0xBEEF};
           M().Fn<VwGetDataFn>(LZHF_ENTRY_GET_DATA)(&got, f);
           return got.nextHeaderOffset == 0xDEADBEEF && got.memberNumber == 0xBEEF ? 0 : -1;
         },
         0},
        {"routines and user words",
         [](FilterProc *f, HostStream *, LzhMemHandle, kit::Progress *, int16_t *) -> int32_t {
           uint32_t out = 0;
           M().Fn<VwLocalUpFn>(LZHF_ENTRY_LOCAL_UP)(5, &out, f);
           M().Fn<VwSetSoRtnFn>(LZHF_ENTRY_SET_SO_RTN)(LZHF_SO_FAILURE, nullptr, f);
           M().Fn<VwSetUserFn>(LZHF_ENTRY_SET_USER)(1, 2, f);
           return out == 5 ? 0 : -1;
         },
         0},
        {"free",
         [](FilterProc *f, HostStream *, LzhMemHandle, kit::Progress *, int16_t *) -> int32_t {
           M().Fn<VwFreeProcFn>(LZHF_ENTRY_FREE_PROC)(f);
           return 0;
         },
         0},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      int16_t err = -1;
      EXPECT_EQ(c.call(proc, stream.stream(), block, &p, &err), c.refused);
      if (std::string(c.what) == "extraction") {
        EXPECT_EQ(err, 1);
      }
    }
    LzhMemFree(block);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(stream.reads, reads);
    EXPECT_EQ(stream.seeks, seeks);
    EXPECT_EQ(stream.tells, tells);
    EXPECT_TRUE(w.bytes.empty());
    EXPECT_TRUE(p.reports.empty());
    if (after) {
      // The block allocated after the free is untouched, whatever its address.
      auto *bytes = static_cast<const uint8_t *>(LzhMemLock(after));
      ASSERT_NE(bytes, nullptr);
      EXPECT_EQ(static_cast<size_t>(std::count(bytes, bytes + instanceSize, 0)), instanceSize);
      LzhMemUnlock(after);
      LzhMemFree(after);
    }
    if (kit::kMemoryControls) {
      EXPECT_EQ(kit::LiveBlocks(), live);
    }
  }
}

// ---------------------------------------------------------------------
// Failures that must not look like success.

TEST(Failures, RefusedRequestsSayFailedThroughTheErrorWord) {
  kit::MemoryStream stream(ManyMembers(2));
  kit::Host host;
  host.recorder.failureResult = 9;
  kit::Writer w;
  kit::Progress p;
  int16_t err = -1;
  // Before the open.
  EXPECT_EQ(host.Extract(stream, 0, w, p, &err), 9);
  EXPECT_EQ(err, 1);
  ASSERT_EQ(host.Open(stream), LZHF_OK);
  // Before the listing, and past the listed members.
  err = -1;
  EXPECT_EQ(host.Extract(stream, 0, w, p, &err), 9);
  EXPECT_EQ(err, 1);
  ASSERT_EQ(host.ReadAll(stream), LZHF_READ_CONTINUE);
  err = -1;
  EXPECT_EQ(host.Extract(stream, 2, w, p, &err), 9);
  EXPECT_EQ(err, 1);
  // A null request.
  err = -1;
  EXPECT_EQ(host.module.Fn<VwDoSpecialFn>(LZHF_ENTRY_DO_SPECIAL)(
                stream.stream(), nullptr, &kit::Progress::Routine, p.user(), &err, 0, host.proc),
            9);
  EXPECT_EQ(err, 1);
  EXPECT_TRUE(w.bytes.empty());
  EXPECT_TRUE(p.reports.empty());
  // And a listed member still comes out.
  err = -1;
  EXPECT_EQ(host.Extract(stream, 1, w, p, &err), 0);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(Text(w.bytes), "member 1");
}

// A writer that takes every byte and says it failed: status, the bytes it
// took, and on which write (from 1) it says so.
struct FailingWriter {
  MemberWriter base;
  int failAt = 1;
  int writes = 0;
  static int32_t LZHF_CALL Write(MemberWriter *w, const void *, uint32_t length,
                                 uint32_t *written) {
    auto *self = reinterpret_cast<FailingWriter *>(w);
    *written = length;
    return ++self->writes == self->failAt ? 0x10000 : 0;
  }
  FailingWriter() {
    std::memset(&base, 0, sizeof base);
    base.write = &Write;
  }
};

TEST(Failures, AWriterThatSaysItFailedFailsTheMember) {
  // MacLHA members, whose data fork goes to the host's writer through a
  // writer of the module's own in front of it, too.
  const std::string fork(9000, 'f');
  const Bytes mac = kit::MacBinary("Read Me", Bytes(fork.begin(), fork.end()), Bytes(300, 0x52), 2);
  std::vector<kit::Member> macMembers;
  for (const char *name : {"A", "B", "C"}) {
    kit::Member m = kit::Stored(name, std::string(mac.begin(), mac.end()), 1);
    m.os = 'm';
    macMembers.push_back(m);
  }
  const std::vector<std::pair<std::string, Bytes>> archives = {
      {"jlha/lh5-level2.lzh", kit::ReadFile(kit::FixturePath("jlha/lh5-level2.lzh"))},
      {"jlha/lh0-level2.lzh", kit::ReadFile(kit::FixturePath("jlha/lh0-level2.lzh"))},
      {"MacLHA members", kit::Build(macMembers)},
  };
  for (const auto &[what, bytes] : archives) {
    SCOPED_TRACE(what);
    kit::Host host;
    kit::MemoryStream stream(bytes);
    ASSERT_EQ(host.Open(stream), LZHF_OK);
    ASSERT_EQ(host.ReadAll(stream), LZHF_READ_CONTINUE);
    const auto members = host.recorder.Members();
    int failed = 0;
    for (uint32_t k = 0; k < members.size(); ++k) {
      if (members[k].size == 0) continue;  // no write to fail
      FailingWriter writer;
      kit::Progress progress;
      LzhMemHandle block = kit::NewRequest(&writer.base, k);
      int16_t err = -1;
      EXPECT_EQ(
          host.module.Fn<VwDoSpecialFn>(LZHF_ENTRY_DO_SPECIAL)(
              stream.stream(), block, &kit::Progress::Routine, progress.user(), &err, 0, host.proc),
          0);
      LzhMemFree(block);
      EXPECT_EQ(err, 1) << members[k].name;
      EXPECT_EQ(writer.writes, 1) << "the member went on after the failed write";
      ++failed;
    }
    EXPECT_GT(failed, 2);
  }
}

// Results and numbers are taken whole: a stop asked for only above 16 bits
// still stops, and a slot or a file type with high bits set is refused.
int32_t LZHF_CALL StopHigh(uintptr_t, uint32_t) { return 0x10000; }
int32_t LZHF_CALL StatusStopHigh(int32_t code, int32_t, uintptr_t user1, uintptr_t) {
  auto *recorder = reinterpret_cast<kit::Recorder *>(user1);
  kit::Call c;
  c.slot = LZHF_SO_READ_STATUS;
  c.args = {code, 0};
  recorder->calls.push_back(c);
  return 0x10000;
}

int32_t LZHF_CALL StatusSilent(int32_t, int32_t, uintptr_t, uintptr_t) { return 0; }

TEST(Failures, ResultsAndNumbersAreTakenWhole) {
  const Bytes archive = kit::ReadFile(kit::FixturePath("jlha/lh5-level2.lzh"));
  kit::Host host;
  kit::MemoryStream stream(archive);
  FileInformation info;
  EXPECT_EQ(host.Open(stream, 0x10000u | LZHF_TYPE_LZH, "a.lzh", &info), LZHF_E_BAD_FILE_TYPE);
  EXPECT_EQ(host.Open(stream, 0xFFFF0000u | LZHF_TYPE_LZH_SFX, "a.lzh", &info),
            LZHF_E_BAD_FILE_TYPE);
  ASSERT_EQ(host.Open(stream), LZHF_OK);

  auto set = host.module.Fn<VwSetSoRtnFn>(LZHF_ENTRY_SET_SO_RTN);
  // Slot 0x10005 is no slot: the status routine stays the recorder's.
  set(0x10000 | LZHF_SO_READ_STATUS, reinterpret_cast<SoRoutine>(&StatusSilent), host.proc);
  ASSERT_EQ(host.Read(stream), LZHF_READ_CONTINUE);
  const size_t members = host.recorder.Members().size();
  ASSERT_GT(members, 2u);
  EXPECT_TRUE(host.recorder.SawEnd());

  // A status result of 0x10000 pauses after the first member.
  set(LZHF_SO_READ_STATUS, reinterpret_cast<SoRoutine>(&StatusStopHigh), host.proc);
  host.SetData({0, 0});
  host.recorder.calls.clear();
  EXPECT_EQ(host.Read(stream), LZHF_READ_CONTINUE);
  EXPECT_EQ(host.recorder.Of(LZHF_SO_READ_STATUS).size(), 1u);
  EXPECT_FALSE(host.recorder.SawEnd());
  EXPECT_EQ(host.GetData().memberNumber, 1);

  // A progress result of 0x10000 stops a member of more than one window.
  int stopped = 0;
  for (uint32_t k = 0; k < members; ++k) {
    kit::Writer w;
    int16_t err = -1;
    LzhMemHandle block = kit::NewRequest(w.writer(), k);
    EXPECT_EQ(host.module.Fn<VwDoSpecialFn>(LZHF_ENTRY_DO_SPECIAL)(
                  stream.stream(), block, &StopHigh, 0, &err, 0, host.proc),
              0);
    LzhMemFree(block);
    if (w.bytes.size() >= 8192) {  // a full window went out, and its report
      EXPECT_EQ(err, 1) << k;
      ++stopped;
    }
  }
  EXPECT_GT(stopped, 0);
}

// ---------------------------------------------------------------------
// The self-extracting scan and false level-2 headers.

constexpr size_t kSlot = 0x0404;  // a false header every 1028 bytes
constexpr size_t kSizeFieldInSlot = 40;

// A program of `count` false headers, one every kSlot bytes, each followed
// by bytes 0x04, then `filler` more bytes 0x04, then a one-member archive.
// Each false header's first extended header is kSlot bytes long and ends on
// the next false header's size field (or on filler), which says kSlot
// again: read by its sizes, a chain runs on to the end of the file.  Level
// 2 with the least total size and with the most, and level 1 with a
// checksum that holds and the largest compressed size.
Bytes FalseHeaders(int count, size_t filler, size_t *archiveAt) {
  Bytes out;
  for (int i = 0; i < count; ++i) {
    Bytes h;
    size_t sizeAt;
    if (i % 3 == 2) {
      kit::Member m;
      m.level = 1;
      m.method = "-lh5-";
      m.tail = 25;
      m.compressedSize = 0x7FFFFFF0;
      m.data = {};
      h = kit::Header(m);
      sizeAt = h.size() - 2;
    } else {
      h = {0, 0, '-', 'l', 'h', '5',  '-',  0x10, 0, 0, 0,   0x10, 0,
           0, 0, 0,   0,   0,   0x60, 0x20, 2,    0, 0, 'M', 0,    0};
      const uint16_t total = i % 3 == 0 ? 26 : 0xFFFF;
      h[0] = static_cast<uint8_t>(total);
      h[1] = static_cast<uint8_t>(total >> 8);
      sizeAt = 24;
    }
    h[sizeAt] = 0x04;
    h[sizeAt + 1] = 0x04;
    // The chain starts right after the size field and its sizes land kSlot
    // further on, where the next header has its own: every header keeps it
    // at the same place in its slot.
    Bytes slot(kSlot, 0x04);
    const size_t start = kSizeFieldInSlot - sizeAt;
    std::memcpy(slot.data() + start, h.data(), h.size());
    if (h[20] == 1) kit::FixChecksum(slot, start);
    out.insert(out.end(), slot.begin(), slot.end());
  }
  out.insert(out.end(), filler, 0x04);
  *archiveAt = out.size();
  const Bytes archive = kit::Build({kit::Stored("FOUND.TXT", "found")});
  out.insert(out.end(), archive.begin(), archive.end());
  return out;
}

// The reads a scan of such a program takes do not grow with what lies after
// the false headers: each one's chain stops at what its header can hold,
// and the bytes past them cost the scan's own block reads only.
TEST(SelfExtractingScan, FalseLevel2HeadersCostBoundedReads) {
  struct Run {
    int reads = 0;
    size_t archiveAt = 0;
  };
  auto scan = [](int count, size_t filler) {
    Run run;
    kit::Host host;
    kit::MemoryStream stream(FalseHeaders(count, filler, &run.archiveAt));
    EXPECT_EQ(host.Open(stream, LZHF_TYPE_LZH_SFX), LZHF_OK);
    run.reads = stream.reads;
    EXPECT_EQ(host.GetData().nextHeaderOffset, run.archiveAt);
    EXPECT_EQ(host.ReadAll(stream), LZHF_READ_CONTINUE);
    const auto members = host.recorder.Members();
    EXPECT_EQ(members.size(), 1u);
    if (!members.empty()) {
      EXPECT_EQ(members[0].name, "FOUND.TXT");
    }
    return run;
  };
  constexpr int kCount = 30;
  // 70 KiB of filler: more than any header can hold, so that every chain
  // meets its bound; then 120 KiB more.
  const Run shortRun = scan(kCount, 70 * 1024);
  const Run longRun = scan(kCount, 190 * 1024);
  ASSERT_LT(longRun.archiveAt, 256u * 1024);
  // The scan reads 8 KiB blocks (less the 20 bytes that cannot start a
  // header whole): 120 KiB more take 15 or 16 more.
  EXPECT_LE(longRun.reads - shortRun.reads, 16);
  // Each false header: its first 2 and 24 bytes (and the rest of a level-1
  // header's), and at most 63 extended
  // headers of kSlot bytes (the 64 KiB a header can hold), two reads each
  // (the first 512 bytes, then the rest), and the block read after it; and
  // the blocks of the whole scan.
  EXPECT_LE(shortRun.reads,
            kCount * (3 + 2 * 63 + 1) + static_cast<int>(shortRun.archiveAt / 8172) + 2);
}

}  // namespace
