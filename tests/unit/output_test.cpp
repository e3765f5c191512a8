// SPDX-License-Identifier: MIT
// The path to the host's writer inside: the pieces a writer is handed, what
// stops the hand-over (a short count, a count claimed beyond the piece, a
// failure status where it counts), the bytes counted as taken and the CRC,
// and the salvage's resumption after the bytes the writer had.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "archive/crc16.h"
#include "extract/output.h"
#include "unit_proc.h"

namespace {

// A writer that answers each call as its script says (call k, from 1: the
// count it stores relative to what it was given, and its status).
struct ScriptedWriter {
  MemberWriter base;  // first member
  std::vector<uint32_t> calls;
  int oddCall = 0;       // this call answers with oddCount and oddStatus
  int64_t oddCount = 0;  // added to the length it was given
  int32_t oddStatus = 0;

  static int32_t LZHF_CALL Write(MemberWriter *w, const void *, uint32_t length,
                                 uint32_t *written) {
    auto *self = reinterpret_cast<ScriptedWriter *>(w);
    self->calls.push_back(length);
    const bool odd = static_cast<int>(self->calls.size()) == self->oddCall;
    *written = static_cast<uint32_t>(length + (odd ? self->oddCount : 0));
    return odd ? self->oddStatus : 0;
  }
  ScriptedWriter() : base{nullptr, nullptr, &Write} {}
};

std::vector<uint8_t> Data(size_t n) {
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  return d;
}

TEST(Output, HandOverInPiecesUntilTheWriterAnswersShort) {
  struct Case {
    const char *what;
    uint32_t length;
    int oddCall;
    int64_t oddCount;
    int32_t oddStatus;
    bool statusCounts;
    bool whole;
    uint32_t taken;
    std::vector<uint32_t> calls;
  };
  const std::vector<Case> cases = {
      {"nothing to hand over", 0, 0, 0, 0, true, true, 0, {}},
      {"one piece", 100, 0, 0, 0, true, true, 100, {100}},
      {"exactly the limit", 8192, 0, 0, 0, true, true, 8192, {8192}},
      {"three pieces", 20000, 0, 0, 0, true, true, 20000, {8192, 8192, 3616}},
      {"one byte short in the second", 20000, 2, -1, 0, true, false, 16383, {8192, 8192}},
      {"nothing taken in the first", 20000, 1, -8192, 0, true, false, 0, {8192}},
      {"more claimed than given", 20000, 1, 5, 0, true, false, 8192, {8192}},
      {"a failure status, counted", 20000, 2, 0, 3, true, false, 16384, {8192, 8192}},
      {"a failure status, not counted", 20000, 2, 0, 3, false, true, 20000, {8192, 8192, 3616}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> data = Data(c.length);
    ScriptedWriter w;
    w.oddCall = c.oddCall;
    w.oddCount = c.oddCount;
    w.oddStatus = c.oddStatus;
    uint16_t crc = 0;
    uint32_t taken = 12345;
    const bool whole = lzhf::HandOver(&w.base, data.data(), c.length, c.statusCounts, &crc, &taken);
    EXPECT_EQ(whole, c.whole);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(w.calls, c.calls);
    // The CRC counts every byte handed over, taken or not.
    uint32_t handed = 0;
    for (uint32_t n : w.calls) handed += n;
    EXPECT_EQ(crc, lzhf::TableCrc16(0, data.data(), handed));
  }
}

TEST(Output, AMemberFailsOnTheWritersStatusAndTheSalvageGoesOnAfterWhatItHad) {
  const std::vector<uint8_t> data = Data(20000);
  {
    kit::UnitRun p;
    ScriptedWriter w;
    w.oddCall = 1;
    w.oddStatus = 1;  // every byte taken, but the writer says it failed
    p->writer = &w.base;
    p->crc = 0;
    p->bytesWritten = 0;
    EXPECT_FALSE(lzhf::WriteMember(*p, data.data(), 20000));
    EXPECT_EQ(p->failed, 1);
    EXPECT_EQ(w.calls, (std::vector<uint32_t>{8192}));
    EXPECT_EQ(p->bytesWritten, 0u);
  }
  {
    kit::UnitRun p;
    ScriptedWriter w;
    w.oddCall = 1;
    w.oddStatus = 1;  // the salvage does not stop for the status
    p->writer = &w.base;
    p->bytesWritten = 5000;  // the writer had the first 5000 bytes
    EXPECT_TRUE(lzhf::WriteSalvaged(*p, data.data(), 0, 20000));
    EXPECT_EQ(w.calls, (std::vector<uint32_t>{8192, 6808}));
    EXPECT_EQ(p->bytesWritten, 20000u);
    EXPECT_EQ(p->failed, 0);
  }
  {
    kit::UnitRun p;
    ScriptedWriter w;
    w.oddCall = 1;
    w.oddCount = -100;  // a short write: the salvage stops after the bytes taken
    p->writer = &w.base;
    p->bytesWritten = 0;
    EXPECT_FALSE(lzhf::WriteSalvaged(*p, data.data(), 0, 20000));
    EXPECT_EQ(w.calls, (std::vector<uint32_t>{8192}));
    EXPECT_EQ(p->bytesWritten, 8092u);
  }
}

}  // namespace
