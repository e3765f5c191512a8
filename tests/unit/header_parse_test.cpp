// SPDX-License-Identifier: MIT
// The header parser on byte arrays, with no stream: what it asks for at
// each step (never a byte past the header), where it decides end or
// damage, the bounds of a chain, and every fact a header holds in the
// record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "archive/header.h"
#include "archive_builder.h"

namespace {

using kit::Bytes;
using kit::Member;
using lzhf::ChainBound;
using lzhf::HeaderParse;
using lzhf::HeaderStatus;
using lzhf::MemberHeader;

struct Framed {
  HeaderStatus status;
  MemberHeader header;
  std::vector<uint32_t> asks;  // each need answered, in order
};

// Gives the parser the bytes of `stream` as the framer does: none at first,
// then each time exactly as many as it asks for (in a buffer of just that
// size, so that a read past them is caught under AddressSanitizer), until
// it answers; the end of `stream` is the end of the stream.  With useHint,
// each call gets the `walked` of the one before.
Framed Frame(const Bytes &stream, ChainBound bound = lzhf::kChainToStream, bool useHint = true) {
  Framed f{};
  uint32_t have = 0;
  bool ended = false;
  uint32_t walked = 0;
  for (int step = 0; step < 100000; ++step) {
    const Bytes prefix(stream.begin(), stream.begin() + have);
    const HeaderParse r =
        lzhf::ParseHeader(prefix.data(), have, ended, bound, f.header, useHint ? walked : 0);
    if (r.status != HeaderStatus::kNeedMore) {
      f.status = r.status;
      return f;
    }
    EXPECT_GT(r.need, have) << "a need that asks for nothing more";
    EXPECT_LE(r.need, lzhf::kMaxHeaderBytes);
    EXPECT_GE(r.walked, walked) << "the walk of the chain went back";
    f.asks.push_back(r.need);
    walked = r.walked;
    ended = r.need > stream.size();
    have = ended ? static_cast<uint32_t>(stream.size()) : r.need;
  }
  ADD_FAILURE() << "the parser never answered";
  return f;
}

// The whole of `stream` at once, as the self-extracting scan parses a
// header from a block it holds.
Framed Whole(const Bytes &stream, ChainBound bound = lzhf::kChainToStream) {
  Framed f{};
  f.status =
      lzhf::ParseHeader(stream.data(), static_cast<uint32_t>(stream.size()), true, bound, f.header)
          .status;
  return f;
}

// Framing and one parse of everything agree, record and all.
void ExpectSameParse(const Framed &framed, const Framed &whole) {
  EXPECT_EQ(framed.status, whole.status);
  EXPECT_EQ(std::memcmp(&framed.header, &whole.header, sizeof(MemberHeader)), 0)
      << "the record depends on how the bytes came";
}

Bytes Then(const Bytes &a, const Bytes &b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

Member Named(Member m, const std::string &name) {
  m.name = name;
  return m;
}

// Levels 0 to 3, their tails and chains: what the parser asks for, step by
// step, and where the member's data starts; the same whether it is given
// the bytes a step at a time or all at once with the data after them.
TEST(HeaderParse, AsksForEachPartAndNoBytePastTheHeader) {
  Member crc2 = Named(kit::Stored("", "data", 2), "N");
  crc2.headerCrc = true;
  Member padded = Named(kit::Stored("", "data", 2), "N");
  padded.padding = {0};
  Member twoShort = Named(kit::Stored("", "data", 2), "N");
  twoShort.totalDelta = -2;
  Member bare2 = kit::Stored("", "data", 2);
  bare2.noLevel2Name = true;
  Member l1 = kit::Stored("N", "data", 1);
  l1.ext = {{0x01, kit::ToBytes(".Y")}};
  Member tail20 = kit::Stored("N", "data");
  tail20.tail = 20;
  Member tail34 = kit::Stored("N", "data");
  tail34.tail = 34;
  Member tail44 = kit::Stored("N", "data");
  tail44.tail = 44;
  struct Case {
    const char *what;
    Member m;
    std::vector<uint32_t> asks;
  } cases[] = {
      // The first two bytes, then at most 24 more before the level is known.
      {"level 0, tail of 20, S = 21", tail20, {2, 23}},
      {"level 0, tail of 22, S = 30", kit::Stored("FILE.TXT", "data"), {2, 26, 32}},
      {"level 0, Unix tail, S = 35", tail34, {2, 26, 37}},
      {"level 0, OS-9 tail of 44", tail44, {2, 26, 47}},
      // Each extended header once the one before gave its size.
      {"level 1, tail of 25, one extended header", l1, {2, 26, 28, 33}},
      {"level 2, no extended header", bare2, {2, 26}},
      {"level 2, a file name", Named(kit::Stored("", "data", 2), "N"), {2, 26, 30}},
      // A total of 256: byte 0 is 0, as the end mark's is.
      {"level 2, a total of 256",
       Named(kit::Stored("", "data", 2), std::string(227, 'n')),
       {2, 26, 256}},
      {"level 2, header CRC first", crc2, {2, 26, 31, 35}},
      {"level 2, a padding byte the total counts", padded, {2, 26, 30, 31}},
      {"level 2, a total two short of the chain", twoShort, {2, 26, 30}},
      // Byte 0 of level 3 is the word size 4: 4 bytes, then on to 26 and 32.
      {"level 3, a file name", Named(kit::Stored("", "data", 3), "N"), {2, 6, 26, 32, 38}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes header = kit::Header(c.m);
    const Bytes stream = kit::Build({c.m, kit::Stored("NEXT", "next")});
    const Framed framed = Frame(stream);
    ASSERT_EQ(framed.status, HeaderStatus::kParsed);
    EXPECT_EQ(framed.asks, c.asks);
    EXPECT_EQ(framed.header.headerLength, header.size());
    EXPECT_EQ(framed.asks.back(), header.size()) << "the last ask is the header's end";
    EXPECT_EQ(framed.header.dataSize, 4u);
    EXPECT_EQ(framed.header.level, c.m.level);
    ExpectSameParse(framed, Whole(stream));
    ExpectSameParse(framed, Whole(header));
  }
}

// Where the bytes say the archive ends and where they are damaged, with
// the stream ending after them: every answer is a decision, never a need.
TEST(HeaderParse, EndAndDamage) {
  const Bytes level0 = kit::Header(kit::Stored("FILE.TXT", "x"));
  const Bytes level2 = kit::Header(Named(kit::Stored("", "x", 2), "FILE.TXT"));
  auto with = [](Bytes b, size_t at, uint8_t v, bool fixSum = false) {
    b[at] = v;
    if (fixSum) kit::FixChecksum(b, 0);
    return b;
  };
  auto cut = [](const Bytes &b, size_t n) {
    return Bytes(b.begin(), b.begin() + static_cast<long>(n));
  };
  auto tail = [](int difference) {
    Member m = kit::Stored("N", "x");
    m.tail = 22;
    Bytes b = kit::Header(m);
    b.resize(2 + 1 + static_cast<size_t>(difference), 0);  // S - n = difference
    b[0] = static_cast<uint8_t>(b.size() - 2);
    kit::FixChecksum(b, 0);
    return b;
  };
  Member badCrc = Named(kit::Stored("", "x", 2), "N");
  badCrc.headerCrc = true;
  Bytes badCrcBytes = kit::Header(badCrc);
  badCrcBytes[26 + 5 + 1] ^= 1;  // the name, after the CRC's extended header
  Member level3Big = Named(kit::Stored("", "x", 3), "N");
  Bytes level3BigBytes = kit::Header(level3Big);
  level3BigBytes[26] = 1;  // a total of 0x10000 + what it was
  Member large = Named(kit::Stored("", "x", 2), "N");
  large.ext = {{0x42, Then({1, 0, 0, 0, 1, 0, 0, 0}, Bytes(8, 0))}};  // 4 GiB + 1 packed
  Member sizeTwo = kit::Stored("N", "x", 1);
  sizeTwo.ext = {{0x01, {}}};
  Bytes sizeTwoBytes = kit::Header(sizeTwo);
  sizeTwoBytes[2 + sizeTwoBytes[0] - 2] = 2;  // the first extended header's size: 2
  kit::FixChecksum(sizeTwoBytes, 0);
  Member pastPacked = kit::Stored("N", "x", 1);
  pastPacked.ext = {{0x53, Bytes(10, 'u')}};
  pastPacked.compressedSize = 5;  // less than the chain
  struct Case {
    const char *what;
    Bytes bytes;
    HeaderStatus expected;
  } cases[] = {
      {"nothing", {}, HeaderStatus::kEnd},
      {"the end mark as the last byte", {0}, HeaderStatus::kEnd},
      {"the end mark and stray bytes", {0, 7, 7, 7}, HeaderStatus::kEnd},
      {"the end mark and 24 more that are no level-2 header", Bytes(26, 0), HeaderStatus::kEnd},
      {"one byte of a header", {30}, HeaderStatus::kDamaged},
      {"a size past the end of the stream", cut(level0, 20), HeaderStatus::kDamaged},
      {"a level-0 header one byte short", cut(level0, level0.size() - 1), HeaderStatus::kDamaged},
      {"a level-2 header cut in its chain", cut(level2, level2.size() - 1), HeaderStatus::kDamaged},
      {"a checksum that does not match", with(level0, 1, static_cast<uint8_t>(level0[1] + 1)),
       HeaderStatus::kDamaged},
      {"\"-lh5-\" at level 3 without the word size", with(level0, 20, 3, true),
       HeaderStatus::kDamaged},
      {"an upper-case L", with(level0, 3, 'L', true), HeaderStatus::kDamaged},
      {"byte 6 not '-'", with(level0, 6, '_', true), HeaderStatus::kDamaged},
      {"a tail of 21", tail(21), HeaderStatus::kDamaged},
      {"a tail of 24", tail(24), HeaderStatus::kDamaged},
      {"a tail of 33", tail(33), HeaderStatus::kDamaged},
      {"a name longer than S allows", tail(19), HeaderStatus::kDamaged},
      {"a level-2 total below its fixed part", with(level2, 0, 25), HeaderStatus::kDamaged},
      {"a level-3 total over 64 KiB", level3BigBytes, HeaderStatus::kDamaged},
      {"a header CRC that does not match", badCrcBytes, HeaderStatus::kDamaged},
      {"an extended header of 2 bytes", sizeTwoBytes, HeaderStatus::kDamaged},
      {"a chain past a level-1 compressed size", kit::Header(pastPacked), HeaderStatus::kDamaged},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Framed framed = Frame(c.bytes);
    EXPECT_EQ(framed.status, c.expected);
    ExpectSameParse(framed, Whole(c.bytes));
  }
  // A 0x42 compressed size of 4 GiB or more is no damage: offsets have 64
  // bits, and the 32-bit field holds as much as it can.
  const Framed big = Frame(kit::Header(large));
  ASSERT_EQ(big.status, HeaderStatus::kParsed);
  EXPECT_EQ(big.header.dataSize, 0x100000001ull);
  EXPECT_EQ(big.header.packedSize, 0x100000001ull);
  EXPECT_EQ(big.header.compressedSize, 0xFFFFFFFFu);
}

// A chain holds at most kMaxChain bytes, at every level and under both
// bounds; the scan's bound keeps a level-2/3 chain within the total size
// (and the two bytes OS-9/68000 LHA leaves out of it).
TEST(HeaderParse, ChainBounds) {
  const Bytes half(0x8000 - 3, 'g');  // an extended header of 32 KiB
  Member level1 = kit::Stored("N", "x", 1);
  level1.ext = {{0x53, half}, {0x53, half}};  // 64 KiB and one byte in all
  level1.compressedSize = 0x100000;
  Member level1Fits = level1;
  level1Fits.ext = {{0x53, half}, {0x53, Bytes(0x7FFF - 3, 'g')}};  // 64 KiB less one
  Member level2 = Named(kit::Stored("", "x", 2), "N");
  level2.ext = {{0x53, half}, {0x53, half}};
  level2.totalDelta = -0x10000;  // the 16-bit total of the name alone
  Member level2Past = Named(kit::Stored("", "x", 2), "N");
  level2Past.ext = {{0x53, half}};
  level2Past.totalDelta = -0x8000;  // the chain runs 32 KiB past the total
  Member twoShort = Named(kit::Stored("", "x", 2), "N");
  twoShort.totalDelta = -2;
  Member level3 = Named(kit::Stored("", "x", 3), "N");
  level3.ext = {{0x53, Bytes(0x10000 - 5, 'g')}};  // one extended header over 64 KiB
  level3.totalDelta = -0x10000;                    // a total of the name alone
  struct Case {
    const char *what;
    Member m;
    HeaderStatus toStream, inHeader;
  } cases[] = {
      {"a level-1 chain of 64 KiB less one", level1Fits, HeaderStatus::kParsed,
       HeaderStatus::kParsed},
      {"a level-1 chain over 64 KiB", level1, HeaderStatus::kDamaged, HeaderStatus::kDamaged},
      {"a level-2 chain over 64 KiB", level2, HeaderStatus::kDamaged, HeaderStatus::kDamaged},
      {"a level-2 chain past its total", level2Past, HeaderStatus::kParsed, HeaderStatus::kDamaged},
      {"a level-2 total two short of its chain", twoShort, HeaderStatus::kParsed,
       HeaderStatus::kParsed},
      {"a level-3 extended header over 64 KiB", level3, HeaderStatus::kDamaged,
       HeaderStatus::kDamaged},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes stream = kit::Build({c.m});
    EXPECT_EQ(Frame(stream, lzhf::kChainToStream).status, c.toStream);
    EXPECT_EQ(Frame(stream, lzhf::kChainInHeader).status, c.inHeader);
    ExpectSameParse(Frame(stream), Whole(stream));
  }
}

// A chain of thousands of extended headers: one ask for each, the walk
// handed on from call to call, and the same record without the hint.
TEST(HeaderParse, LongChainsAreWalkedOnce) {
  Member m = kit::Stored("N", "x", 1);
  for (int i = 0; i < 3000; ++i) m.ext.push_back({0x7E, {}});  // 3 bytes each
  m.ext.push_back({0x01, kit::ToBytes("LAST.TXT")});
  const Bytes stream = kit::Build({m});
  const Framed hinted = Frame(stream);
  ASSERT_EQ(hinted.status, HeaderStatus::kParsed);
  EXPECT_EQ(hinted.asks.size(), 3u + 3001u);  // 2, 26, the base header's end, each extension
  EXPECT_STREQ(hinted.header.name, "LAST.TXT");
  EXPECT_EQ(hinted.header.headerLength, kit::Header(m).size());
  const Framed plain = Frame(stream, lzhf::kChainToStream, false);
  EXPECT_EQ(plain.asks, hinted.asks);
  ExpectSameParse(hinted, plain);
}

// Every fact the record holds beyond the listing's, one row each.
TEST(HeaderParse, EveryFactInTheRecord) {
  constexpr uint16_t kDirMode = 040755, kLinkMode = 0120777;
  Member unixTail = kit::Stored("T", "x");
  unixTail.tail = 34;
  unixTail.unixTime = 1234567890;
  unixTail.unixMode = 0100600;
  unixTail.unixUid = 501;
  unixTail.unixGid = 20;
  Member exts = Named(kit::Stored("", "x", 2), "E");
  exts.unixTime = 1600000000;
  exts.ext = {
      kit::UnixMode(0100644),
      kit::UnixOwner(100, 200),
      kit::UnixGroupName("staff"),
      kit::UnixUserName("alice"),
      kit::UnixTime(1234567890),
      kit::WindowsTimes(0x01D0000000000001ull, 0x01D0000000000002ull, 0x01D0000000000003ull)};
  Member longNames = Named(kit::Stored("", "x", 2), "L");
  longNames.ext = {kit::UnixGroupName(std::string(100, 'g')), kit::UnixUserName("bob")};
  Member large = Named(kit::Stored("", "xyz", 2), "BIG");
  large.ext = {{0x42, Then({3, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0})}};
  Member plain0 = kit::Stored("P", "x");
  Member dirMethod = kit::Stored("", "", 2);
  dirMethod.method = "-lhd-";
  dirMethod.noLevel2Name = true;
  dirMethod.ext = {kit::Directory("a/b")};
  Member dirMode = Named(kit::Stored("", "", 2), "D");
  dirMode.ext = {kit::UnixMode(kDirMode)};
  Member linkMode = Named(kit::Stored("", "target", 2), "L|T");  // a link by its mode alone
  linkMode.ext = {kit::UnixMode(kLinkMode)};
  Member comment = Named(kit::Stored("", "x", 2), "C");
  comment.ext = {kit::Comment("a comment")};
  Member longComment = kit::Stored("C", "x", 1);
  longComment.ext = {kit::Comment(std::string(2000, 'c'))};
  Member amiga = kit::Stored(std::string("FILE.TXT\0an Amiga comment", 25), "x");
  Member stored = Named(kit::Stored("", "x", 2), "c/d");
  stored.ext = {kit::Directory("a/b"), {0x02, kit::ToBytes("sub")}};  // Amiga: no 0xFF at the end
  struct Case {
    const char *what;
    Member m;
    std::function<void(const MemberHeader &)> check;
  } cases[] = {
      {"a level-0 header without a Unix time", plain0,
       [](const MemberHeader &h) {
         EXPECT_EQ(h.hasUnixTime, 0);
         EXPECT_EQ(h.hasUnixMode, 0);
         EXPECT_EQ(h.hasUnixOwner, 0);
         EXPECT_EQ(h.hasWindowsTimes, 0);
         EXPECT_EQ(h.kind, lzhf::kEntryFile);
         EXPECT_EQ(h.packedSize, 1u);
         EXPECT_EQ(h.commentLength, 0);
         EXPECT_STREQ(h.storedName, "P");
         EXPECT_EQ(h.storedNameLength, 1);
       }},
      {"the level-0 Unix tail", unixTail,
       [](const MemberHeader &h) {
         EXPECT_EQ(h.hasUnixTime, 1);
         EXPECT_EQ(h.unixTime, 1234567890u);
         EXPECT_EQ(h.hasUnixMode, 1);
         EXPECT_EQ(h.unixMode, 0100600);
         EXPECT_EQ(h.hasUnixOwner, 1);
         EXPECT_EQ(h.unixUid, 501);
         EXPECT_EQ(h.unixGid, 20);
         EXPECT_EQ(h.kind, lzhf::kEntryFile);
       }},
      {"extended headers 0x41 and 0x50 to 0x54", exts,
       [](const MemberHeader &h) {
         EXPECT_EQ(h.hasUnixTime, 1);
         EXPECT_EQ(h.unixTime, 1234567890u);  // 0x54 over the base header's
         EXPECT_EQ(h.hasUnixMode, 1);
         EXPECT_EQ(h.unixMode, 0100644);
         EXPECT_EQ(h.hasUnixOwner, 1);
         EXPECT_EQ(h.unixGid, 100);
         EXPECT_EQ(h.unixUid, 200);
         EXPECT_STREQ(h.unixGroup, "staff");
         EXPECT_STREQ(h.unixUser, "alice");
         EXPECT_EQ(h.hasWindowsTimes, 1);
         EXPECT_EQ(h.windowsCreated, 0x01D0000000000001ull);
         EXPECT_EQ(h.windowsModified, 0x01D0000000000002ull);
         EXPECT_EQ(h.windowsAccessed, 0x01D0000000000003ull);
       }},
      {"a level-2 base time alone", Named(kit::Stored("", "x", 2), "B"),
       [](const MemberHeader &h) {
         EXPECT_EQ(h.hasUnixTime, 1);
         EXPECT_EQ(h.unixTime, 1600000000u);
         EXPECT_EQ(h.hasUnixMode, 0);
       }},
      {"owner names truncated", longNames,
       [](const MemberHeader &h) {
         EXPECT_EQ(std::string(h.unixGroup), std::string(lzhf::kOwnerNameSize - 1, 'g'));
         EXPECT_STREQ(h.unixUser, "bob");
       }},
      {"0x42 sizes", large,
       [](const MemberHeader &h) {
         EXPECT_EQ(h.packedSize, 3u);
         EXPECT_EQ(h.compressedSize, 3u);
         EXPECT_EQ(h.decodedSize, 1ull << 32);
       }},
      {"a \"-lhd-\" directory", dirMethod,
       [](const MemberHeader &h) {
         EXPECT_EQ(h.kind, lzhf::kEntryDirectory);
         EXPECT_STREQ(h.name, "a\\b\\");
         EXPECT_STREQ(h.storedName,
                      "a\xff"
                      "b\xff");
       }},
      {"a directory by its Unix mode", dirMode,
       [](const MemberHeader &h) { EXPECT_EQ(h.kind, lzhf::kEntryDirectory); }},
      // Its name stays whole: a member with data is listed, by its name.
      {"a \"-lh0-\" link by its Unix mode", linkMode,
       [](const MemberHeader &h) {
         EXPECT_EQ(h.kind, lzhf::kEntrySymlink);
         EXPECT_STREQ(h.name, "L|T");
         EXPECT_STREQ(h.linkTarget, "");
       }},
      {"a level-0 link", kit::Symlink("link", "../t.txt", 0),
       [](const MemberHeader &h) {
         EXPECT_EQ(h.kind, lzhf::kEntrySymlink);
         EXPECT_STREQ(h.name, "link");
         EXPECT_STREQ(h.linkTarget, "..\\t.txt");
         EXPECT_STREQ(h.storedName, "link|../t.txt");
       }},
      {"a level-1 link", kit::Symlink("dir/link", "t.txt", 1),
       [](const MemberHeader &h) {
         EXPECT_EQ(h.kind, lzhf::kEntrySymlink);
         EXPECT_STREQ(h.name, "dir\\link");
         EXPECT_STREQ(h.linkTarget, "t.txt");
       }},
      {"a level-2 link whose '|' is in the directory header",
       kit::Symlink("dir/link", "../x/y.txt", 2),
       [](const MemberHeader &h) {
         EXPECT_EQ(h.kind, lzhf::kEntrySymlink);
         EXPECT_STREQ(h.name, "dir\\link");
         EXPECT_STREQ(h.linkTarget, "..\\x\\y.txt");
         EXPECT_STREQ(h.storedName, "dir\xfflink|..\xffx\xffy.txt");
       }},
      {"a comment of 0x3F", comment,
       [](const MemberHeader &h) {
         EXPECT_STREQ(h.comment, "a comment");
         EXPECT_EQ(h.commentLength, 9);
       }},
      {"a comment truncated", longComment,
       [](const MemberHeader &h) {
         EXPECT_EQ(std::string(h.comment), std::string(lzhf::kCommentSize - 1, 'c'));
         EXPECT_EQ(h.commentLength, lzhf::kCommentSize - 1);
       }},
      {"an Amiga comment in the base name", amiga,
       [](const MemberHeader &h) {
         EXPECT_STREQ(h.name, "FILE.TXT");
         EXPECT_STREQ(h.comment, "an Amiga comment");
         EXPECT_EQ(h.commentLength, 16);
         EXPECT_STREQ(h.storedName, "FILE.TXT");
       }},
      {"the path as stored", stored,
       [](const MemberHeader &h) {
         EXPECT_STREQ(h.name, "sub\\a\\b\\c\\d");
         EXPECT_STREQ(h.storedName,
                      "sub\xff"
                      "a\xff"
                      "b\xff"
                      "c/d");
         EXPECT_EQ(h.storedNameLength, 11);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Framed f = Frame(kit::Build({c.m}));
    ASSERT_EQ(f.status, HeaderStatus::kParsed);
    c.check(f.header);
  }
}

// UTF-16 names replace the path in name; storedName keeps the ANSI bytes.
TEST(HeaderParse, StoredNameKeepsTheAnsiPath) {
  Member m = Named(kit::Stored("", "x", 2), "_.txt");
  m.ext = {{0x44, {0x42, 0x30, '.', 0, 't', 0, 'x', 0, 't', 0}}};  // "あ.txt"
  const Framed f = Frame(kit::Build({m}));
  ASSERT_EQ(f.status, HeaderStatus::kParsed);
  EXPECT_EQ(f.header.nameIsUtf8, 1);
  EXPECT_STREQ(f.header.name, "\xe3\x81\x82.txt");
  EXPECT_STREQ(f.header.storedName, "_.txt");
  EXPECT_EQ(f.header.storedNameLength, 5);
}

uint32_t Dos(int year, int month, int day, int hour, int minute, int second) {
  return (static_cast<uint32_t>((year - 1980) * 512 + month * 32 + day) << 16) |
         static_cast<uint32_t>(hour * 2048 + minute * 32 + second / 2);
}

// The DOS date and time of a level-0/1 header that holds a Unix time (its
// Unix tail, extended header 0x54) come from that time as the local time of
// the moment, with the daylight saving of then, as those of level 2 do.
// The test runs in the zone of its TZ (CTest runs it with TZ=UTC and with
// TZ=America/New_York, natively and under wine); in another it has nothing
// to check.
TEST(HeaderTimes, UnixTimesOfEveryLevelAreLocal) {
  // 2009-12-31 15:00:00 UTC, in New York's winter; 2024-07-03 09:46:40 UTC,
  // in its summer.
  constexpr uint32_t kWinter = 1262271600u, kSummer = 1720000000u;
  struct Zone {
    const char *tz;
    uint32_t winter, summer;
  } zones[] = {
      {"UTC", Dos(2009, 12, 31, 15, 0, 0), Dos(2024, 7, 3, 9, 46, 40)},
      {"America/New_York", Dos(2009, 12, 31, 10, 0, 0), Dos(2024, 7, 3, 5, 46, 40)},
  };
  const char *tz = std::getenv("TZ");
  for (const Zone &z : zones) {
    if (!tz || std::strcmp(tz, z.tz) != 0) continue;
    for (uint32_t t : {kWinter, kSummer}) {
      const uint32_t expected = t == kWinter ? z.winter : z.summer;
      Member tail = kit::Stored("TAIL", "x", 0);
      tail.tail = 34;
      tail.unixTime = t;
      Member ext = kit::Stored("EXT", "x", 1);
      ext.ext = {kit::UnixTime(t)};
      Member level2 = kit::Stored("L2", "x", 2);
      level2.unixTime = t;
      for (const Member &m : {tail, ext, level2}) {
        SCOPED_TRACE(std::string(z.tz) + ", " + m.name + ", " + std::to_string(t));
        const Framed f = Frame(kit::Build({m}));
        ASSERT_EQ(f.status, HeaderStatus::kParsed);
        EXPECT_EQ((static_cast<uint32_t>(f.header.dosDate) << 16) | f.header.dosTime, expected);
      }
    }
    return;
  }
  GTEST_SKIP() << "TZ is not one of the zones of the test";
}

}  // namespace
