// The fault-injection matrix through the exports: every host-stream read,
// seek and tell failing (or a read coming up short) at every position of a
// listing and of the extraction of every member, for each method; every
// writer call short; every progress report asking to stop.  Each run ends in
// a clean, reported result: a success is always the member's exact bytes,
// and every block is released at the end.
#include <gtest/gtest.h>

#include <map>

#include "archive_builder.h"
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

struct Faults {
  int failReadAt = 0, shortReadAt = 0, failSeekAt = 0, failTellAt = 0;
};

struct Counts {
  int reads, seeks, tells;
};

// Opens, lists and extracts every member with the given stream faults;
// checks every result; returns the stream's call counts.
Counts RunWithFaults(const Bytes &archive, const Faults &f, const std::map<std::string, Bytes> &inputs) {
  long before = kit::LiveBlocks();
  Counts c{};
  {
    kit::Host host;
    kit::MemoryStream stream(archive);
    stream.failReadAt = f.failReadAt;
    stream.shortReadAt = f.shortReadAt;
    stream.failSeekAt = f.failSeekAt;
    stream.failTellAt = f.failTellAt;
    EXPECT_EQ(host.Open(stream), 0);
    int16_t r = host.ReadAll(stream);
    EXPECT_TRUE(r == 0 || r == 1);
    auto members = host.recorder.Members();
    for (uint32_t k = 0; k < members.size(); ++k) {
      kit::Writer w;
      kit::Progress p;
      int16_t err = -1;
      long ops = kit::MemoryOperations();
      int32_t ret = host.Extract(stream, k, w, p, &err);
      if (kit::kMemoryControls) {
        EXPECT_EQ(kit::MemoryOperations() - ops, 1);  // the host's request block only
      }
      if (ret != 0) continue;  // refused: reported through routine 20
      EXPECT_TRUE(err == 0 || err == 1);
      if (err == 0) {
        auto it = inputs.find(members[k].name);
        EXPECT_TRUE(it != inputs.end() && w.bytes == it->second)
            << "a success with the wrong bytes: " << members[k].name;
      }
    }
    c = {stream.reads, stream.seeks, stream.tells};
  }
  EXPECT_EQ(kit::LiveBlocks(), before);
  return c;
}

// Every read failing and every read short in turn, then every seek and
// every tell failing.
void EveryStreamCallFailingInTurn(const Bytes &archive) {
  auto inputs = Inputs();
  Counts clean = RunWithFaults(archive, {}, inputs);
  ASSERT_GT(clean.reads, 0);
  for (int n = 1; n <= clean.reads + 1; ++n) {
    SCOPED_TRACE("read " + std::to_string(n));
    RunWithFaults(archive, {n, 0, 0, 0}, inputs);
    RunWithFaults(archive, {0, n, 0, 0}, inputs);
  }
  for (int n = 1; n <= clean.seeks + 1; ++n) {
    SCOPED_TRACE("seek " + std::to_string(n));
    RunWithFaults(archive, {0, 0, n, 0}, inputs);
  }
  for (int n = 1; n <= clean.tells + 1; ++n) {
    SCOPED_TRACE("tell " + std::to_string(n));
    RunWithFaults(archive, {0, 0, 0, n}, inputs);
  }
}

class FaultMatrix : public ::testing::TestWithParam<const char *> {};

TEST_P(FaultMatrix, EveryStreamCallFailingInTurn) {
  EveryStreamCallFailingInTurn(kit::ReadFile(kit::FixturePath(std::string("jlha/") + GetParam())));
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

INSTANTIATE_TEST_SUITE_P(Methods, FaultMatrix,
                         ::testing::Values("lh0-level2.lzh", "lh1-level2.lzh", "lh4-level2.lzh",
                                           "lh5-level0.lzh", "lh5-level1.lzh", "lh5-level2.lzh",
                                           "lzs-level2.lzh", "lz5-level2.lzh", "lz4-level2.lzh"),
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
