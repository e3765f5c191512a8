// SPDX-License-Identifier: MIT
// The fault-injection matrix through the exports: every host-stream read,
// seek and tell failing (or a read coming up short) at every position of a
// listing and of the extraction of every member, for each method; every
// allocation of the open and the listing failing; every writer call short;
// every progress report asking to stop.  Each run ends in a clean, reported
// result: a listing that ends well has every member, one that fails says so
// through routine 20 and has listed a first part of them; an extraction that
// succeeds has the member's exact bytes; a short read changes nothing (the
// module reads on); and every block is released at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "archive_builder.h"
#include "encoders.h"
#include "host.h"
#include "memory_controls.h"

namespace {

using kit::Bytes;

std::map<std::string, Bytes> Inputs() {
  std::map<std::string, Bytes> m;
  for (const char *f : {"text.txt", "binary.bin", "empty.dat", "one.dat", "window.txt", "runs.dat"})
    m[std::string("dir\\") + f] = kit::ReadFile(kit::FixturePath(std::string("jlha/inputs/") + f));
  return m;
}

// The inputs of every jLHA fixture: the six, and far.dat of the "-lh6-" and
// "-lh7-" far archives.
std::map<std::string, Bytes> FixtureInputs() {
  std::map<std::string, Bytes> m = Inputs();
  m["far.dat"] = kit::ReadFile(kit::FixturePath("jlha/inputs/far.dat"));
  return m;
}

struct Faults {
  int failReadAt = 0, shortReadAt = 0, failSeekAt = 0, failTellAt = 0;
  long failAllocationAt = 0;  // of the open and the listing
};

struct Counts {
  int reads, seeks, tells;
  long allocations;                // by the open and the listing
  std::vector<std::string> names;  // the members listed
  std::vector<uint32_t> sizes;     // and the size each was listed with
};

// Opens, lists and extracts every member with the given stream faults;
// checks every result against the clean run's listing (none for the clean
// run itself); returns the stream's call counts.
Counts RunWithFaults(const Bytes &archive, const Faults &f,
                     const std::map<std::string, Bytes> &inputs, const Counts *clean = nullptr) {
  long before = kit::LiveBlocks();
  Counts c{};
  {
    kit::Host host;
    kit::MemoryStream stream(archive);
    stream.failReadAt = f.failReadAt;
    stream.shortReadAt = f.shortReadAt;
    stream.failSeekAt = f.failSeekAt;
    stream.failTellAt = f.failTellAt;
    long allocations = kit::MemoryOperations();
    kit::FailAllocationAt(f.failAllocationAt);
    int16_t opened = host.Open(stream);
    EXPECT_TRUE(opened == 0 || (f.failAllocationAt != 0 && opened == LZHF_E_NO_MEMORY)) << opened;
    int16_t r = opened == 0 ? host.ReadAll(stream) : 1;
    kit::FailAllocationAt(0);  // the host's own request blocks must not fail
    allocations = kit::MemoryOperations() - allocations;
    EXPECT_TRUE(r == 0 || r == 1);
    auto members = host.recorder.Members();
    std::vector<std::string> names;
    std::vector<uint32_t> sizes;
    for (const auto &m : members) {
      names.push_back(m.name);
      sizes.push_back(m.size);
    }
    if (!clean) {
      EXPECT_EQ(r, 0);
    } else if (opened == 0) {
      // Never fewer members as if the archive ended there: a failing
      // stream is a damaged listing, reported through routine 20.
      if (r == 0) {
        EXPECT_EQ(names, clean->names) << "a listing that ended well without every member";
        EXPECT_EQ(sizes, clean->sizes) << "a listing that ended well with other sizes";
        EXPECT_TRUE(host.recorder.SawEnd());
      } else {
        EXPECT_TRUE(host.recorder.SawFailure());
        EXPECT_FALSE(host.recorder.SawEnd());
        EXPECT_LT(names.size(), clean->names.size() + 1);
        EXPECT_TRUE(std::equal(names.begin(), names.end(), clean->names.begin()))
            << "a failed listing whose members are not the archive's first ones";
      }
      if (f.shortReadAt) {
        EXPECT_EQ(r, 0) << "a short read taken for the end";
      }
    }
    const bool onlyShort =
        f.failReadAt == 0 && f.failSeekAt == 0 && f.failTellAt == 0 && f.failAllocationAt == 0;
    for (uint32_t k = 0; k < members.size(); ++k) {
      kit::Writer w;
      kit::Progress p;
      int16_t err = -1;
      long ops = kit::MemoryOperations();
      int32_t ret = host.Extract(stream, k, w, p, &err);
      if (kit::kMemoryControls) {
        EXPECT_EQ(kit::MemoryOperations() - ops, 1);  // the host's request block only
      }
      if (onlyShort) {
        EXPECT_EQ(ret, 0);
      }
      if (ret != 0) continue;  // refused: reported through routine 20
      EXPECT_TRUE(err == 0 || err == 1);
      if (onlyShort) {
        EXPECT_EQ(err, 0) << "a short read failed " << members[k].name;
      }
      if (err == 0) {
        auto it = inputs.find(members[k].name);
        EXPECT_TRUE(it != inputs.end() && w.bytes == it->second)
            << "a success with the wrong bytes: " << members[k].name;
      }
    }
    c = {stream.reads, stream.seeks, stream.tells, allocations, names, sizes};
  }
  EXPECT_EQ(kit::LiveBlocks(), before);
  return c;
}

// Every read failing and every read short in turn, then every seek and
// every tell failing.
void EveryStreamCallFailingInTurn(const Bytes &archive,
                                  const std::map<std::string, Bytes> &inputs = Inputs()) {
  Counts clean = RunWithFaults(archive, {}, inputs);
  ASSERT_GT(clean.reads, 0);
  for (int n = 1; n <= clean.reads + 1; ++n) {
    SCOPED_TRACE("read " + std::to_string(n));
    RunWithFaults(archive, {n, 0, 0, 0}, inputs, &clean);
    RunWithFaults(archive, {0, n, 0, 0}, inputs, &clean);
  }
  for (int n = 1; n <= clean.seeks + 1; ++n) {
    SCOPED_TRACE("seek " + std::to_string(n));
    RunWithFaults(archive, {0, 0, n, 0}, inputs, &clean);
  }
  for (int n = 1; n <= clean.tells + 1; ++n) {
    SCOPED_TRACE("tell " + std::to_string(n));
    RunWithFaults(archive, {0, 0, 0, n}, inputs, &clean);
  }
}

class FaultMatrix : public ::testing::TestWithParam<const char *> {};

TEST_P(FaultMatrix, EveryStreamCallFailingInTurn) {
  EveryStreamCallFailingInTurn(kit::ReadFile(kit::FixturePath(std::string("jlha/") + GetParam())),
                               FixtureInputs());
}

// Every allocation the module makes while it opens and lists the archive
// (the buffers, the window among them, and any growth) failing in turn.
TEST_P(FaultMatrix, EveryAllocationFailingInTurn) {
  REQUIRE_MEMORY_CONTROLS();
  Bytes archive = kit::ReadFile(kit::FixturePath(std::string("jlha/") + GetParam()));
  auto inputs = FixtureInputs();
  Counts clean = RunWithFaults(archive, {}, inputs);
  ASSERT_GT(clean.allocations, 0);
  for (long n = 1; n <= clean.allocations + 1; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    Faults f;
    f.failAllocationAt = n;
    RunWithFaults(archive, f, inputs, &clean);
  }
}

// Every write short and every progress report asking to stop, for every
// member: the member fails, but for a stop asked at the final report, which
// comes after all bytes and is not examined.
TEST_P(FaultMatrix, EveryWriteShortAndEveryReportStopping) {
  Bytes archive = kit::ReadFile(kit::FixturePath(std::string("jlha/") + GetParam()));
  kit::Host host;
  kit::MemoryStream stream(archive);
  ASSERT_EQ(host.Open(stream), 0);
  ASSERT_EQ(host.ReadAll(stream), 0);
  auto members = host.recorder.Members();
  for (uint32_t k = 0; k < members.size(); ++k) {
    SCOPED_TRACE(members[k].name);
    kit::Writer clean;
    kit::Progress cleanProgress;
    int16_t err;
    host.Extract(stream, k, clean, cleanProgress, &err);
    ASSERT_EQ(err, 0);
    for (size_t i = 1; i <= clean.writes.size(); ++i) {
      kit::Writer w;
      w.shortAt = static_cast<int>(i);
      kit::Progress p;
      host.Extract(stream, k, w, p, &err);
      EXPECT_EQ(err, 1) << "short write " << i;
      EXPECT_EQ(w.writes.size(), i);  // nothing more is written after it
    }
    for (size_t j = 1; j <= cleanProgress.reports.size(); ++j) {
      kit::Writer w;
      kit::Progress p;
      p.stopAt = static_cast<int>(j);
      host.Extract(stream, k, w, p, &err);
      EXPECT_EQ(err, j == cleanProgress.reports.size() ? 0 : 1) << "stop at report " << j;
    }
  }
}

// Before every member's extraction, the requests a careless host makes:
// no stream, a stream without its read, seek or tell routine, no writer, a
// writer without its write routine.  Each is refused with the error word
// set and nothing read, written or reported, and the member then comes out
// whole, as in a clean run.
TEST_P(FaultMatrix, RefusedRequestsLeaveEveryMemberWhole) {
  Bytes archive = kit::ReadFile(kit::FixturePath(std::string("jlha/") + GetParam()));
  const auto inputs = FixtureInputs();
  kit::Host host;
  kit::MemoryStream stream(archive);
  ASSERT_EQ(host.Open(stream), 0);
  ASSERT_EQ(host.ReadAll(stream), 0);
  const auto members = host.recorder.Members();
  ASSERT_GT(members.size(), 0u);
  HostStream *s = stream.stream();
  const HostStream whole = *s;
  MemberWriter noRoutine;
  std::memset(&noRoutine, 0, sizeof noRoutine);
  using Damage = void (*)(HostStream *);
  const struct {
    const char *what;
    bool nullStream;
    Damage damage;
    bool nullWriter, writerWithoutRoutine;
  } refusals[] = {
      {"no stream", true, nullptr, false, false},
      {"no read routine", false, [](HostStream *h) { h->read = nullptr; }, false, false},
      {"no seek routine", false, [](HostStream *h) { h->seek = nullptr; }, false, false},
      {"no tell routine", false, [](HostStream *h) { h->tell = nullptr; }, false, false},
      {"no writer", false, nullptr, true, false},
      {"no write routine", false, nullptr, false, true},
  };
  for (uint32_t k = 0; k < members.size(); ++k) {
    SCOPED_TRACE(members[k].name);
    for (const auto &r : refusals) {
      SCOPED_TRACE(r.what);
      kit::Writer w;
      kit::Progress p;
      const int reads = stream.reads, seeks = stream.seeks, tells = stream.tells;
      MemberWriter *writer = r.nullWriter             ? nullptr
                             : r.writerWithoutRoutine ? &noRoutine
                                                      : w.writer();
      LzhMemHandle block = kit::NewRequest(writer, k);
      if (r.damage) r.damage(s);
      int16_t err = -1;
      host.module.Fn<VwDoSpecialFn>(LZHF_ENTRY_DO_SPECIAL)(
          r.nullStream ? nullptr : s, block, &kit::Progress::Routine, p.user(), &err, 0, host.proc);
      *s = whole;
      LzhMemFree(block);
      EXPECT_EQ(err, 1);
      EXPECT_TRUE(w.bytes.empty());
      EXPECT_TRUE(p.reports.empty());
      EXPECT_EQ(stream.reads, reads);
      EXPECT_EQ(stream.seeks, seeks);
      EXPECT_EQ(stream.tells, tells);
    }
    kit::Writer w;
    kit::Progress p;
    int16_t err = -1;
    EXPECT_EQ(host.Extract(stream, k, w, p, &err), 0);
    EXPECT_EQ(err, 0);
    auto it = inputs.find(members[k].name);
    EXPECT_TRUE(it != inputs.end() && w.bytes == it->second);
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, FaultMatrix,
                         ::testing::Values("lh0-level2.lzh", "lh1-level2.lzh", "lh4-level2.lzh",
                                           "lh5-level0.lzh", "lh5-level1.lzh", "lh5-level2.lzh",
                                           "lzs-level2.lzh", "lz5-level2.lzh", "lz4-level2.lzh",
                                           "lh6-level0.lzh", "lh7-level1.lzh", "lh6-far.lzh",
                                           "lh7-far.lzh"),
                         [](const ::testing::TestParamInfo<const char *> &p) {
                           std::string s = p.param;
                           for (char &c : s)
                             if (c == '-' || c == '.') c = '_';
                           return s;
                         });

}  // namespace

namespace {

// Level-3 headers (stored members of the fixture inputs, with header CRCs,
// directory headers and an extended header longer than the work area)
// under the same faults.
TEST(FaultMatrixLevel3, EveryStreamCallFailingInTurn) {
  std::vector<kit::Member> members;
  for (const auto &[name, data] : Inputs()) {
    kit::Member m;
    m.level = 3;
    m.name = name.substr(4);  // after "dir\"
    m.data = data;
    m.headerCrc = true;
    m.ext = {{0x02, {'d', 'i', 'r', 0xFF}}, {0x53, Bytes(700, 0x53)}};
    members.push_back(m);
  }
  EveryStreamCallFailingInTurn(kit::Build(members));
}

}  // namespace

namespace {

// MacLHA members, whose listed size comes from decoding their first bytes
// (the listing reads into the member's data, then goes back to the next
// header), under the same faults.
TEST(FaultMatrixMacLha, EveryStreamCallFailingInTurn) {
  const std::string text(3000, 't');
  const Bytes fork(text.begin(), text.end());
  const Bytes stored = kit::MacBinary("Read Me", fork, Bytes(200, 0x52), 2);
  kit::Member mac = kit::Stored("MAC.TXT", std::string(stored.begin(), stored.end()), 1);
  mac.os = 'm';
  kit::Member next = kit::Stored("NEXT.TXT", "next", 1);
  EveryStreamCallFailingInTurn(kit::Build({mac, next, mac}),
                               {{"MAC.TXT", fork}, {"NEXT.TXT", kit::ToBytes("next")}});
}

// The same with "-lh5-" MacLHA members, whose look decodes the data.
TEST(FaultMatrixMacLha, CompressedMembersEveryStreamCallFailingInTurn) {
  Bytes fork(3000);
  for (size_t i = 0; i < fork.size(); ++i) fork[i] = static_cast<uint8_t>("forks"[i % 5] + i / 700);
  const Bytes stored = kit::MacBinary("Read Me", fork, Bytes(200, 0x52), 2);
  kit::Member mac =
      kit::Compressed("-lh5-", kit::EncodeLh5Family(stored, 13), stored, 1, "MAC.TXT");
  mac.os = 'm';
  kit::Member next = kit::Stored("NEXT.TXT", "next", 1);
  EveryStreamCallFailingInTurn(kit::Build({mac, next, mac}),
                               {{"MAC.TXT", fork}, {"NEXT.TXT", kit::ToBytes("next")}});
}

// Reads that fail over a stretch of a MacLHA member's data during the
// listing only (the stream then reads again, as a medium that failed once):
// where the listing's look at the member's first bytes meets them, the
// listing ends as damaged (routine 20, no end reported), after the members
// before it; never as an archive whose member has its stored size.  A
// stretch the look does not read changes nothing, and neither does a
// stream that ends inside the data (no failure: the member is cut short),
// whose look still finds the header in what the data held.
TEST(StreamFailures, AReadFailingInAMacLhaMembersLookDamagesTheListing) {
  const std::string text(300, 'f');
  const Bytes fork(text.begin(), text.end());
  const Bytes stored = kit::MacBinary("Read Me", fork, Bytes(200, 0x52), 2);
  ASSERT_EQ(stored.size(), 128u + 384u + 256u);
  kit::Member first = kit::Stored("FIRST.TXT", "first", 1);
  kit::Member plain = kit::Stored("MAC.TXT", std::string(stored.begin(), stored.end()), 1);
  plain.os = 'm';
  kit::Member packed =
      kit::Compressed("-lh5-", kit::EncodeLh5Family(stored, 13), stored, 1, "MAC.TXT");
  packed.os = 'm';
  kit::Member last = kit::Stored("LAST.TXT", "last", 1);
  struct Case {
    const char *what;
    const kit::Member *mac;
    size_t from, to;  // the failing stretch (or, with cut, the stream's end), in the member's data
    bool cut;
    int16_t result;
    std::vector<std::string> listed;
  };
  const std::vector<std::string> all = {"FIRST.TXT", "MAC.TXT", "LAST.TXT"};
  const Case cases[] = {
      {"-lh5-, at the data's start", &packed, 0, 1, false, LZHF_READ_FAILED, {"FIRST.TXT"}},
      {"-lh5-, inside the data", &packed, 20, 30, false, LZHF_READ_FAILED, {"FIRST.TXT"}},
      {"stored, inside the first 128 bytes",
       &plain,
       100,
       101,
       false,
       LZHF_READ_FAILED,
       {"FIRST.TXT"}},
      {"stored, past the first 128 bytes", &plain, 200, 210, false, LZHF_READ_CONTINUE, all},
      {"-lh5-, the stream ending inside the data",
       &packed,
       packed.data.size() - 2,
       0,
       true,
       LZHF_READ_FAILED,
       {"FIRST.TXT", "MAC.TXT"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes head = kit::Build({first}, false);
    const size_t data = head.size() + kit::Header(*c.mac).size();
    const Bytes archive = kit::Build({first, *c.mac, last});
    ASSERT_LT(c.from, c.mac->data.size());
    kit::Host host;
    kit::MemoryStream stream(archive);
    ASSERT_EQ(host.Open(stream), LZHF_OK);
    if (c.cut) {
      stream.endAt = data + c.from;
    } else {
      stream.failBytesFrom = data + c.from;
      stream.failBytesTo = data + c.to;
    }
    EXPECT_EQ(host.ReadAll(stream), c.result);
    EXPECT_EQ(host.recorder.SawFailure(), c.result == LZHF_READ_FAILED);
    EXPECT_EQ(host.recorder.SawEnd(), c.result == LZHF_READ_CONTINUE);
    const auto members = host.recorder.Members();
    std::vector<std::string> names;
    for (const auto &m : members) names.push_back(m.name);
    EXPECT_EQ(names, c.listed);
    if (names.size() < 2) continue;
    // The MacLHA member as its data fork, listed and extracted.
    EXPECT_EQ(members[1].size, fork.size());
    stream.failBytesFrom = stream.failBytesTo = 0;
    stream.endAt = SIZE_MAX;
    kit::Writer w;
    kit::Progress p;
    int16_t err = -1;
    EXPECT_EQ(host.Extract(stream, 1, w, p, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(w.bytes, fork);
  }
}

}  // namespace

namespace {

// Two stored members, the first one's data starting with a zero byte: read
// as a header where the second one's should be, it is an end mark.
Bytes TwoMembersFirstDataZero() {
  kit::Member a;
  a.name = "A.TXT";
  a.data = Bytes(40, 0);
  kit::Member b;
  b.name = "B.TXT";
  b.data = Bytes(30, 'b');
  return kit::Build({a, b});
}

// A stream that cannot seek (a pipe): the listing fails at its first seek,
// as damaged, with nothing listed; it never takes the bytes it happens to
// read next for the archive's end.
TEST(StreamFailures, AStreamThatCannotSeekFailsTheListing) {
  kit::Host host;
  auto stream = kit::MemoryStream::Unseekable(TwoMembersFirstDataZero());
  ASSERT_EQ(host.Open(stream), 0);  // nothing is read at the open of a plain archive
  EXPECT_EQ(host.Read(stream), LZHF_READ_FAILED);
  EXPECT_TRUE(host.recorder.SawFailure());
  EXPECT_FALSE(host.recorder.SawEnd());
  EXPECT_TRUE(host.recorder.Members().empty());

  // A self-extracting program on it is not found: the scan cannot go back
  // to a candidate header.
  Bytes program(3000, 0x90);
  Bytes archive = TwoMembersFirstDataZero();
  program.insert(program.end(), archive.begin(), archive.end());
  kit::Host sfxHost;
  auto sfx = kit::MemoryStream::Unseekable(program);
  EXPECT_EQ(sfxHost.Open(sfx, LZHF_TYPE_LZH_SFX), LZHF_E_NO_ARCHIVE);
}

// Each seek of the listing failing in turn, the stream standing still where
// the last good one put it: the listing ends as damaged, never as an end
// after fewer members (after the first member the stream stands at its data,
// whose zero byte reads as an end mark).
TEST(StreamFailures, AFailedSeekOfTheListingIsDamageNotTheEnd) {
  Bytes archive = TwoMembersFirstDataZero();
  for (int n : {1, 2, 3}) {
    SCOPED_TRACE("seek " + std::to_string(n));
    kit::Host host;
    kit::MemoryStream stream(archive);
    ASSERT_EQ(host.Open(stream), 0);
    stream.failSeekAt = stream.seeks + n;
    int16_t r = host.ReadAll(stream);
    auto members = host.recorder.Members();
    // Seek 1 goes to the first header, seek 2 and 3 to the header after
    // each member: a member is listed once the stream stands after it.
    EXPECT_EQ(r, LZHF_READ_FAILED);
    EXPECT_TRUE(host.recorder.SawFailure());
    EXPECT_FALSE(host.recorder.SawEnd());
    EXPECT_EQ(members.size(), n == 3 ? 1u : 0u);
  }
}

// A read that reports failure where a header must be read is damage, not
// the end of the archive; the same read delivering nothing with success is
// the end.
TEST(StreamFailures, AFailedHeaderReadIsDamageNotTheEnd) {
  Bytes archive = TwoMembersFirstDataZero();
  kit::Host probe;
  kit::MemoryStream clean(archive);
  ASSERT_EQ(probe.Open(clean), 0);
  ASSERT_EQ(probe.Read(clean), 0);
  ASSERT_EQ(probe.recorder.Members().size(), 2u);
  // The read that starts the second header: the one that finds nothing on
  // a stream that ends after the first member's data.
  const int firstOfSecondHeader = [&] {
    kit::Host host;
    kit::MemoryStream s(archive);
    host.Open(s);
    kit::Member a;
    a.name = "A.TXT";
    a.data = Bytes(40, 0);
    s.endAt = kit::Build({a}).size() - 1;
    int at = s.reads;
    host.Read(s);
    EXPECT_EQ(host.recorder.Members().size(), 1u);
    return s.reads - at - 1;  // less the probe of the byte before the end
  }();
  kit::Host host;
  kit::MemoryStream stream(archive);
  ASSERT_EQ(host.Open(stream), 0);
  stream.failReadAt = stream.reads + firstOfSecondHeader;
  EXPECT_EQ(host.Read(stream), LZHF_READ_FAILED);
  EXPECT_TRUE(host.recorder.SawFailure());
  EXPECT_EQ(host.recorder.Members().size(), 1u);
}

// Reads that deliver less than asked, as a pipe or a network stream does:
// the module reads again until it has the count or the stream ends, and
// lists and extracts every member as with whole reads.
TEST(StreamFailures, ShortReadsListAndExtractEveryMember) {
  const auto inputs = FixtureInputs();
  for (const char *fixture : {"lh0-level2.lzh", "lh5-level0.lzh", "lh5-level1.lzh",
                              "lh1-level2.lzh", "lz5-level2.lzh", "lh7-far.lzh"}) {
    Bytes archive = kit::ReadFile(kit::FixturePath(std::string("jlha/") + fixture));
    for (size_t piece : {1, 100, 4096}) {
      SCOPED_TRACE(std::string(fixture) + ", " + std::to_string(piece) + " bytes a read");
      kit::Host host;
      kit::MemoryStream stream(archive);
      stream.maxReadSize = piece;
      ASSERT_EQ(host.Open(stream), 0);
      EXPECT_EQ(host.ReadAll(stream), 0);
      auto members = host.recorder.Members();
      EXPECT_FALSE(members.empty());
      for (uint32_t k = 0; k < members.size(); ++k) {
        kit::Writer w;
        kit::Progress p;
        int16_t err = -1;
        EXPECT_EQ(host.Extract(stream, k, w, p, &err), 0);
        EXPECT_EQ(err, 0) << members[k].name;
        auto it = inputs.find(members[k].name);
        EXPECT_TRUE(it != inputs.end() && w.bytes == it->second) << members[k].name;
      }
      for (uint32_t n : stream.readSizes) EXPECT_LE(n, 8192u);
    }
  }
}

}  // namespace

namespace {

// A listing of archive (opened as type) with the n-th seek or tell (from
// 1, counted from the stream's first call) failing.
struct Listed {
  int16_t result;
  size_t members;
  bool end, failure;
};
enum class Call { kSeek, kTell };
Listed ListFailing(const Bytes &archive, uint32_t type, Call call, int n) {
  kit::Host host;
  kit::MemoryStream stream(archive);
  (call == Call::kSeek ? stream.failSeekAt : stream.failTellAt) = n;
  if (host.Open(stream, type) != 0) return {-1, 0, false, false};
  const int16_t r = host.ReadAll(stream);
  return {r, host.recorder.Members().size(), host.recorder.SawEnd(), host.recorder.SawFailure()};
}

// A failing seek or tell of the listing is damage, also where the stream
// stands after it just where the listing would have put it, or reads there
// as the archive's end: the listing must not end as if the archive ended
// with the members before it.  Every seek and tell of the listing of an
// archive whose last member is empty (the seek past it finds the stream
// there already); the seek back to the next header after a MacLHA member's
// first 128 bytes (the stream stands at its data fork, whose first byte, 0,
// reads as an end mark); and the seek onto the payload after the end mark
// of a self-extracting program's own archive.
TEST(StreamFailures, AFailedSeekOrTellOfTheListingIsDamageWhereverTheStreamStands) {
  const Bytes emptyLast = kit::Build({kit::Stored("A.TXT", "aaaa"), kit::Stored("B.TXT", "")});
  const Bytes zeros = kit::MacBinary("Zeros", Bytes(600, 0), {}, 2);
  kit::Member mac = kit::Stored("MAC", std::string(zeros.begin(), zeros.end()), 1);
  mac.os = 'm';
  const Bytes macArchive = kit::Build({mac, kit::Stored("NEXT", "next", 1)});
  const size_t nextAt = kit::Header(mac).size() + mac.data.size();
  const Bytes payload = kit::Build({kit::Stored("readme.txt", "payload")});
  // A program whose own archive ends in its end mark, the payload right
  // after it (an end mark followed at once by a header goes on to it).
  Bytes program(700, 0x4E);
  const Bytes own = kit::Build({kit::Stored("SFXUsage.txt", "usage")});
  program.insert(program.end(), own.begin(), own.end());
  const size_t payloadAt = program.size();
  program.insert(program.end(), payload.begin(), payload.end());
  struct Case {
    const char *what;
    const Bytes &archive;
    uint32_t type;
    size_t members;  // listed without a fault
    int64_t target;  // the last seek there fails; -1: every seek and tell of the listing
  } cases[] = {
      {"an empty last member", emptyLast, LZHF_TYPE_LZH, 2, -1},
      {"the seek back after a MacLHA member's first bytes", macArchive, LZHF_TYPE_LZH, 2,
       static_cast<int64_t>(nextAt)},
      {"the seek onto a self-extracting program's payload", program, LZHF_TYPE_LZH_SFX, 2,
       static_cast<int64_t>(payloadAt)},
      // The look for the payload after the program's end mark: the tell
      // that says the mark was read, the seek and reads of the header
      // there.
      {"every seek and tell of a self-extracting program's listing", program,
       LZHF_TYPE_LZH_SFX, 2, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The clean listing, and the stream calls of the open before it.
    kit::Host host;
    kit::MemoryStream stream(c.archive);
    ASSERT_EQ(host.Open(stream, c.type), 0);
    const int openSeeks = stream.seeks, openTells = stream.tells;
    ASSERT_EQ(host.ReadAll(stream), 0);
    ASSERT_EQ(host.recorder.Members().size(), c.members);
    std::vector<std::pair<Call, int>> failing;
    if (c.target < 0) {
      for (int n = openSeeks + 1; n <= stream.seeks; ++n) failing.push_back({Call::kSeek, n});
      for (int n = openTells + 1; n <= stream.tells; ++n) failing.push_back({Call::kTell, n});
    } else {
      int last = 0;
      for (size_t i = 0; i < stream.seekTargets.size(); ++i)
        if (stream.seekTargets[i] == c.target) last = static_cast<int>(i) + 1;
      ASSERT_GT(last, openSeeks);
      failing.push_back({Call::kSeek, last});
    }
    for (const auto &[call, n] : failing) {
      SCOPED_TRACE((call == Call::kSeek ? "seek " : "tell ") + std::to_string(n));
      const Listed l = ListFailing(c.archive, c.type, call, n);
      EXPECT_EQ(l.result, LZHF_READ_FAILED);
      EXPECT_TRUE(l.failure);
      EXPECT_FALSE(l.end);
      EXPECT_LT(l.members, c.members + 1);
    }
  }
}

}  // namespace
