// SPDX-License-Identifier: MIT
// The header reader inside: fields the listing never shows, where it leaves
// the stream, the extended-header walk, and the Unix time conversion.
#include <gtest/gtest.h>

#include "archive/header.h"
#include "archive_builder.h"
#include "unit_proc.h"

namespace {

using kit::Bytes;
using kit::Member;

struct Parsed {
  lzhf::HeaderResult result;
  lzhf::MemberHeader header;
  size_t position;  // where the stream stands afterwards
  int16_t errorFlag;
};

Parsed Parse(const Bytes &bytes) {
  kit::UnitProc p(bytes);
  p->header.headerOffset = 0xABCD;
  Parsed out;
  out.result = lzhf::ReadMemberHeader(p->header, *p);
  out.header = p->header;
  out.position = p.stream.position();
  out.errorFlag = p->errorFlag;
  return out;
}

// In UTC (the local conversion is tested through the exports).
TEST(UnixTime, ConvertsToDosDateAndTime) {
  struct Case {
    uint32_t t;
    uint16_t date, time;
  } cases[] = {
      {0, 0x0021, 0x0000},          {315532799, 0x0021, 0xBF7D}, {315532800, 0x0021, 0x0000},
      {315532801, 0x0021, 0x0000},  {946684799, 0x279F, 0xBF7D}, {951782400, 0x285D, 0x0000},
      {951868800, 0x2861, 0x0000},  {1234567890, 0x3A4D, 0xBBEF},
      // 2100 is not a leap year: 2100-02-28 23:59:59, then 2100-03-01.
      {4107542399u, 0xF05C, 0xBF7D}, {4107542400u, 0xF061, 0x0000},
      {4294967295u, 0xFC47, 0x3387},  // 2106-02-07 06:28:15
  };
  for (const Case &c : cases) {
    uint32_t v = 0;
    lzhf::UnixToDosTime(c.t, &v, false);
    EXPECT_EQ(v >> 16, c.date) << c.t;
    EXPECT_EQ(v & 0xFFFF, c.time) << c.t;
  }
}

TEST(Header, LittleEndianReadersWrapIn16Bits) {
  uint8_t b[65536] = {};
  b[65535] = 0x34;
  b[0] = 0x12;
  EXPECT_EQ(lzhf::GetU16(b, 65535), 0x1234);
  b[1] = 0x56;
  b[2] = 0x78;
  EXPECT_EQ(lzhf::GetU32(b, 65535), 0x78561234u);
}

TEST(Header, UnixTailAndWhereTheStreamStands) {
  Member m = kit::Stored("N", "data");
  m.tail = 34;
  m.unixTime = 1234567890;
  Bytes h = kit::Header(m);
  Parsed p = Parse(kit::Build({m}));
  ASSERT_EQ(p.result, lzhf::kHeaderRead);
  EXPECT_EQ(p.header.unixTime, 1234567890u);
  EXPECT_EQ(p.header.unixMode, 0644);
  EXPECT_EQ(p.header.unixUid, 1000);
  EXPECT_EQ(p.header.unixGid, 100);
  EXPECT_EQ(p.header.dataCrc, kit::Crc16(m.data));
  EXPECT_EQ(p.header.methodId, 0);
  EXPECT_EQ(p.header.headerOffset, 0xABCDu);
  EXPECT_EQ(p.position, h.size());
  EXPECT_EQ(p.header.dataSize, 4u);
}

TEST(Header, ExtendedHeadersFillTheRecord) {
  Member m = kit::Stored("X", "payload", 1);
  Bytes big(600, 'b');  // longer than the work area: its excess is dropped
  m.ext = {{0x50, {0xA4, 0x81}},
           {0x51, {100, 0, 200, 0}},
           {0x54, {0xD2, 0x02, 0x96, 0x49}},
           {0x53, big},
           {0x01, kit::ToBytes(".Y")}};
  Bytes h = kit::Header(m);
  Parsed p = Parse(kit::Build({m}));
  ASSERT_EQ(p.result, lzhf::kHeaderRead);
  EXPECT_EQ(p.header.unixMode, 0x81A4);
  EXPECT_EQ(p.header.unixGid, 100);
  EXPECT_EQ(p.header.unixUid, 200);
  EXPECT_EQ(p.header.unixTime, 1234567890u);
  EXPECT_EQ(p.header.dosDate, m.dosDate);  // the 0x54 time changes unixTime only
  EXPECT_STREQ(p.header.name, ".Y");  // the extended name replaces "X"
  EXPECT_EQ(p.position, h.size());  // right after the last extended header
  EXPECT_EQ(p.header.extHeaderSize, h.size() - (2 + p.header.headerSize));
  EXPECT_EQ(p.header.dataSize, 7u);
}

TEST(Header, Level2WithoutExtendedHeaders) {
  Member m = kit::Stored("", "abc", 2);
  m.noLevel2Name = true;
  Parsed p = Parse(kit::Build({m}));
  ASSERT_EQ(p.result, lzhf::kHeaderRead);
  EXPECT_STREQ(p.header.name, "");
  EXPECT_EQ(p.position, 26u);
  EXPECT_EQ(p.header.extHeaderSize, 0);
  EXPECT_EQ(p.header.level, 2);
}

// Where the data starts: after every byte of the header, whichever of the
// total size and the chain of extended headers reaches further.
TEST(Header, DataStartsAfterTheTotalAndTheChain) {
  auto member = [](int level, int totalDelta, Bytes padding) {
    Member m = kit::Stored("NAME.TXT", "data", level);
    m.ext = {{0x50, {0xA4, 0x81}}};
    m.totalDelta = totalDelta;
    m.padding = padding;
    return m;
  };
  Member tail = kit::Stored("OS9.TXT", "data", 1);
  tail.tail = 38;
  tail.ext = {{0x01, kit::ToBytes("EXT.TXT")}};
  struct Case {
    const char *what;
    Member m;
    size_t length;  // bytes from the header's start to its data
  } cases[] = {
      {"level 2, total equal to the chain", member(2, 0, {}), 26 + 11 + 5},
      {"level 2, total two short of the chain", member(2, -2, {}), 26 + 11 + 5},
      {"level 2, total counting a padding byte", member(2, 0, {0}), 26 + 11 + 5 + 1},
      {"level 3, total equal to the chain", member(3, 0, {}), 32 + 13 + 7},
      {"level 3, total two short of the chain", member(3, -2, {}), 32 + 13 + 7},
      {"level 1, tail of 38 with an extended header", tail, 2 + 38 + 7 + 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Parsed p = Parse(kit::Build({c.m}));
    ASSERT_EQ(p.result, lzhf::kHeaderRead);
    EXPECT_EQ(p.header.headerLength, c.length);
    EXPECT_EQ(p.position, c.length);
    EXPECT_EQ(p.header.dataSize, 4u);
    EXPECT_EQ(p.header.unixMode, c.m.level == 1 ? 0 : 0x81A4);
  }
}

TEST(Header, ResultsKeepHeaderOffset) {
  Bytes bad = kit::Build({kit::Stored("A", "x")});
  bad[20] = 3;
  for (const Bytes &b : {Bytes{}, Bytes{0}, bad}) {
    Parsed p = Parse(b);
    EXPECT_EQ(p.header.headerOffset, 0xABCDu);
    EXPECT_EQ(p.result, b.size() > 1 ? lzhf::kHeaderDamaged : lzhf::kHeaderEnd);
    EXPECT_EQ(p.errorFlag, b.size() > 1 ? 1 : 0);
  }
}

}  // namespace
