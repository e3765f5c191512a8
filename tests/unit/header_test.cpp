// SPDX-License-Identifier: MIT
// The header reader inside: fields the listing never shows, where it leaves
// the stream, the extended-header walk, and the Unix time conversion.
#include <gtest/gtest.h>

#include "archive/header.h"
#include "archive_builder.h"
#include "core/host_stream.h"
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
      {0, 0x0021, 0x0000},
      {315532799, 0x0021, 0xBF7D},
      {315532800, 0x0021, 0x0000},
      {315532801, 0x0021, 0x0000},
      {946684799, 0x279F, 0xBF7D},
      {951782400, 0x285D, 0x0000},
      {951868800, 0x2861, 0x0000},
      {1234567890, 0x3A4D, 0xBBEF},
      // 2100 is not a leap year: 2100-02-28 23:59:59, then 2100-03-01.
      {4107542399u, 0xF05C, 0xBF7D},
      {4107542400u, 0xF061, 0x0000},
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
  // The 0x54 time is the member's date and time, as the local time of that
  // moment.
  uint32_t local = 0;
  lzhf::UnixToDosTime(1234567890, &local);
  EXPECT_EQ(p.header.dosDate, local >> 16);
  EXPECT_EQ(p.header.dosTime, local & 0xFFFF);
  EXPECT_STREQ(p.header.name, ".Y");  // the extended name replaces "X"
  EXPECT_EQ(p.position, h.size());    // right after the last extended header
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

// The framer asks the stream for exactly what the parser needs: at most
// 24 bytes after the first two before the level is known, each extended
// header once its size is known, never a byte past the header.
TEST(HeaderFrame, ReadsWhatTheParserAsksFor) {
  Member l1 = kit::Stored("N", "data", 1);
  l1.ext = {{0x01, kit::ToBytes(".Y")}};
  struct Case {
    const char *what;
    Member m;
    std::vector<uint32_t> reads;
  } cases[] = {
      {"level 0", kit::Stored("FILE.TXT", "data"), {2, 24, 6}},
      {"level 1 and an extended header", l1, {2, 24, 2, 5}},
      {"level 2", kit::Stored("FILE.TXT", "data", 2), {2, 24, 11}},
      {"level 3", kit::Stored("N", "data", 3), {2, 4, 20, 6, 6}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit::UnitProc p(kit::Build({c.m}));
    ASSERT_EQ(lzhf::ReadMemberHeader(p->header, *p), lzhf::kHeaderRead);
    EXPECT_EQ(p.stream.readSizes, c.reads);
    EXPECT_EQ(p.stream.position(), kit::Header(c.m).size());
  }
}

// A header longer than the I/O buffer: the listing's read grows the window
// buffer to hold the longest header there can be and frames it there, in
// reads no larger than the I/O buffer; the extraction's, which allocates
// nothing, refuses one that did not fit the room it found.
TEST(HeaderFrame, AHeaderLongerThanTheIoBuffer) {
  Member m = kit::Stored("LONG.TXT", "data", 2);
  m.ext = {{0x53, Bytes(20000, 'u')}, {0x50, {0xA4, 0x81}}};
  const Bytes archive = kit::Build({m});
  {
    kit::UnitProc p(archive);
    ASSERT_LT(p->windowBufferSize, lzhf::kMaxHeaderBytes);
    ASSERT_EQ(lzhf::ReadMemberHeader(p->header, *p), lzhf::kHeaderRead);
    EXPECT_GE(p->windowBufferSize, lzhf::kMaxHeaderBytes);
    EXPECT_STREQ(p->header.name, "LONG.TXT");
    EXPECT_EQ(p->header.unixMode, 0x81A4);
    EXPECT_EQ(p.stream.position(), kit::Header(m).size());
    for (uint32_t n : p.stream.readSizes) EXPECT_LE(n, lzhf::kIoBufferSize);
    // Read again (the extraction's way) it fits the room the first read made.
    ASSERT_TRUE(lzhf::HostSeek(p->stream, lzhf::SeekOrigin::kStart, 0));
    EXPECT_EQ(lzhf::ReadMemberHeader(p->header, *p, lzhf::kChainToStream, lzhf::kRoomAsItIs),
              lzhf::kHeaderRead);
  }
  kit::UnitProc fresh(archive);
  const uint32_t before = fresh->windowBufferSize;
  EXPECT_EQ(lzhf::ReadMemberHeader(fresh->header, *fresh, lzhf::kChainToStream, lzhf::kRoomAsItIs),
            lzhf::kHeaderDamaged);
  EXPECT_EQ(fresh->errorFlag, 1);
  EXPECT_EQ(fresh->windowBufferSize, before);
}

// A read that fails, at any read of a header, is damage; one that ends the
// stream within the first two bytes is the archive's end.
TEST(HeaderFrame, AFailedReadIsDamage) {
  Member m = kit::Stored("N", "data", 1);
  m.ext = {{0x01, kit::ToBytes(".Y")}};
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("read " + std::to_string(n));
    kit::UnitProc p(kit::Build({m}));
    p.stream.failReadAt = n;
    EXPECT_EQ(lzhf::ReadMemberHeader(p->header, *p), lzhf::kHeaderDamaged);
    EXPECT_EQ(p->errorFlag, 1);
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
