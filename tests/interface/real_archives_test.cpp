// SPDX-License-Identifier: MIT
// Archives as real LZH tools write them, beyond what one encoder shows:
// OS-9 tails, level-2 totals that disagree with their chains, Amiga
// directory names, level-1 extended names, "-lhd-" symbolic links,
// self-extracting stubs, LArc's window, stored sizes, 64-bit sizes, the
// file-information record, and LHa for UNIX's level-3 headers.  Each
// fixture is built byte by byte and named for what the tool does.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "archive_builder.h"
#include "encoders.h"
#include "host.h"

namespace {

using kit::Bytes;
using kit::ExtHeader;
using kit::Member;

struct Outcome {
  int16_t listResult;
  bool damaged;  // the listing reported a damaged header
  std::vector<kit::Recorder::Member> members;
  std::vector<int16_t> errors;  // per member: the error out-parameter
  std::vector<Bytes> bytes;     // per member: what the writer received
  uint16_t memberNumber;        // after the listing
};

// Opens, lists and (unless listOnly) extracts every listed member, as
// `lzhview test` does.
Outcome ListAndExtract(const Bytes &archive, bool listOnly = false) {
  kit::Host host;
  kit::MemoryStream stream(archive);
  Outcome o{};
  EXPECT_EQ(host.Open(stream), LZHF_OK);
  o.listResult = host.ReadAll(stream);
  o.damaged = host.recorder.SawFailure();
  o.members = host.recorder.Members();
  o.memberNumber = host.GetData().memberNumber;
  for (uint32_t k = 0; k < o.members.size() && !listOnly; ++k) {
    kit::Writer w;
    kit::Progress p;
    int16_t err = -1;
    EXPECT_EQ(host.Extract(stream, k, w, p, &err), 0);
    o.errors.push_back(err);
    o.bytes.push_back(w.bytes);
  }
  return o;
}

// The archive's members must list with these names and extract to their
// data, the listing ending cleanly.
void ExpectSound(const Bytes &archive, const std::vector<std::pair<std::string, Bytes>> &expected) {
  Outcome o = ListAndExtract(archive);
  EXPECT_EQ(o.listResult, 0);
  EXPECT_FALSE(o.damaged);
  ASSERT_EQ(o.members.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(o.members[k].name, expected[k].first);
    EXPECT_EQ(o.members[k].size, expected[k].second.size());
    EXPECT_EQ(o.errors[k], 0);
    EXPECT_EQ(o.bytes[k], expected[k].second);
  }
}

// An archive of the given members, then a stored member "NEXT": the step to
// the header after each of them must land right.
Bytes ThenNext(std::vector<Member> members) {
  members.push_back(kit::Stored("NEXT", "next member"));
  return kit::Build(members);
}

Bytes Text(const char *s) { return kit::ToBytes(s); }

// OS-9 LHA and OS-9/68000 LHA write level-0/1 tails longer than any other:
// the CRC and the OS identifier are read, the rest of the tail passed over,
// and at level 1 the tail's last two bytes give the first extended header.
TEST(RealArchives, LongLevel01TailsAreRead) {
  struct Case {
    const char *fixture;
    int level;
    int tail;  // S - n
    uint8_t os;
    std::vector<ExtHeader> ext;
    std::string listed;
  } cases[] = {
      {"os9-level0-tail", 0, 44, '9', {}, "OS9.TXT"},
      {"os9-68k-level0-tail", 0, 38, 'K', {}, "OS9.TXT"},
      {"os9-68k-level1-tail",
       1,
       38,
       'K',
       {{0x02, {'S', 'R', 'C', 0xFF}}, {0x50, {0xA4, 0x81}}},
       "SRC\\OS9.TXT"},
      {"level-1 tail of 35 with a file-name header",
       1,
       35,
       'K',
       {{0x01, Text("LONG.TXT")}},
       "LONG.TXT"},
      {"level-0 tail of the longest difference", 0, 255 - 7, '9', {}, "OS9.TXT"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixture);
    Member m = kit::Stored("OS9.TXT", "data of an OS-9 member", c.level);
    m.tail = c.tail;
    m.os = c.os;
    m.tailFill = 0xA5;
    m.ext = c.ext;
    ExpectSound(ThenNext({m}), {{c.listed, m.data}, {"NEXT", Text("next member")}});
    Outcome o = ListAndExtract(ThenNext({m}));
    ASSERT_EQ(o.members.size(), 2u);
    EXPECT_EQ(o.members[0].os, "Unknown");
    EXPECT_EQ(o.members[0].when, (uint32_t{m.dosDate} << 16) | m.dosTime);
    // The CRC comes from the tail: a changed data byte is found.
    Bytes bad = ThenNext({m});
    bad[kit::Header(m).size() + 3] ^= 0x20;
    EXPECT_EQ(ListAndExtract(bad).errors.at(0), 1);
  }
}

// Differences shorter than the Unix tail that the format does not list stay
// damage; a longer difference does not stand for a shorter one.
TEST(RealArchives, UnlistedShortTailsStayDamaged) {
  for (int difference : {21, 24, 26, 30, 33}) {
    SCOPED_TRACE(difference);
    Member m = kit::Stored("X.TXT", "data");
    m.tail = 35;
    Bytes h = kit::Header(m);
    // Cut the tail to the difference: the bytes after it become data.
    h[0] = static_cast<uint8_t>(h[0] - (35 - difference));
    h.resize(2 + h[0]);
    Bytes archive = kit::Build({kit::Stored("FIRST", "1")}, false);
    archive.insert(archive.end(), h.begin(), h.end());
    kit::FixChecksum(archive, kit::Header(kit::Stored("FIRST", "1")).size() + 1);
    archive.insert(archive.end(), m.data.begin(), m.data.end());
    archive.push_back(0);
    Outcome o = ListAndExtract(archive);
    EXPECT_EQ(o.members.size(), 1u);
    EXPECT_TRUE(o.damaged);
    EXPECT_EQ(o.listResult, 1);
  }
}

// The total size of a level-2 (or level-3) header and the end of its chain
// of extended headers disagree in archives of some tools: OS-9/68000 LHA
// writes a total two bytes short of the chain, other writers count a
// padding byte after it.  The data starts after both.
TEST(RealArchives, Level2TotalsThatDisagreeWithTheChain) {
  struct Case {
    const char *fixture;
    int level;
    int totalDelta;
    Bytes padding;
    bool headerCrc;
  } cases[] = {
      {"os9-68k-level2-total-two-short", 2, -2, {}, false},
      {"os9-68k-level2-total-two-short-with-header-crc", 2, -2, {}, true},
      {"level2-total-counts-a-padding-byte", 2, 0, {0x00}, false},
      {"level2-total-counts-a-padding-byte-with-header-crc", 2, 0, {0x5A}, true},
      {"level2-total-counts-four-padding-bytes", 2, 0, {1, 2, 3, 4}, true},
      {"level3-total-two-short", 3, -2, {}, true},
      {"level3-total-counts-a-padding-byte", 3, 0, {0x00}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixture);
    Member m = kit::Stored("PADDED.TXT", "the data starts after the header", c.level);
    m.ext = {{0x54, {0xD2, 0x02, 0x96, 0x49}}};
    m.totalDelta = c.totalDelta;
    m.padding = c.padding;
    m.headerCrc = c.headerCrc;
    Member second = m;
    second.name = "SECOND.TXT";
    second.data = Text("and after the second header too");
    ExpectSound(
        ThenNext({m, second}),
        {{"PADDED.TXT", m.data}, {"SECOND.TXT", second.data}, {"NEXT", Text("next member")}});
    if (c.headerCrc && !c.padding.empty()) {
      // The header CRC covers the padding too.
      Bytes bad = ThenNext({m, second});
      bad[kit::Header(m).size() - 1] ^= 0x01;
      EXPECT_TRUE(ListAndExtract(bad).damaged);
    }
  }
}

// Amiga LhA ends a directory header's text without a 0xFF ("subdir" 0xFF
// "subdir2"); the directory and the name still get one '\' between them.
TEST(RealArchives, DirectoryTextsWithoutTheLastSeparator) {
  struct Case {
    const char *fixture;
    int level;
    std::vector<ExtHeader> ext;
    std::string listed;
  } cases[] = {
      {"amiga-dir-without-terminator",
       2,
       {{0x02, {'s', 'u', 'b', 'd', 'i', 'r', 0xFF, 's', 'u', 'b', 'd', 'i', 'r', '2'}}},
       "subdir\\subdir2\\hello.txt"},
      {"amiga-dir-without-terminator-level1",
       1,
       {{0x02, {'s', 'u', 'b', 'd', 'i', 'r'}}},
       "subdir\\hello.txt"},
      {"amiga-two-dirs-without-terminators",
       2,
       {{0x02, {'i', 'n'}}, {0x02, {'o', 'u', 't'}}},
       "out\\in\\hello.txt"},
      {"dir-ending-in-a-slash", 2, {{0x02, {'d', 'o', 'c', 's', '/'}}}, "docs\\hello.txt"},
      {"dir-with-terminator", 2, {{0x02, {'d', 'o', 'c', 's', 0xFF}}}, "docs\\hello.txt"},
      {"dir-text-ending-at-a-zero-byte",
       2,
       {{0x02, {'d', 'o', 'c', 's', 0, 0}}},
       "docs\\hello.txt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixture);
    Member m = kit::Stored("hello.txt", "hello", c.level);
    if (c.level == 2) {
      m.noLevel2Name = true;
      m.ext = c.ext;
      m.ext.push_back({0x01, Text("hello.txt")});
    } else {
      m.ext = c.ext;
    }
    ExpectSound(ThenNext({m}), {{c.listed, m.data}, {"NEXT", Text("next member")}});
  }
  // Such a directory header alone names a directory entry, which is not
  // listed.
  Member dir = kit::Stored("", "", 2);
  dir.noLevel2Name = true;
  dir.ext = {{0x02, {'s', 'u', 'b', 'd', 'i', 'r', 0xFF, 's', 'u', 'b', 'd', 'i', 'r', '2'}}};
  ExpectSound(ThenNext({dir}), {{"NEXT", Text("next member")}});
}

// A level-1 header whose base header holds a name and whose extended
// headers hold one too: the extended name replaces the base name; the
// directory still goes in front.
TEST(RealArchives, Level1ExtendedNameReplacesTheBaseName) {
  struct Case {
    const char *fixture;
    std::vector<ExtHeader> ext;
    std::string listed;
  } cases[] = {
      {"level1-name-in-base-and-extended-header", {{0x01, Text("c.txt")}}, "c.txt"},
      {"level1-directory-then-extended-name",
       {{0x02, {'d', 0xFF}}, {0x01, Text("c.txt")}},
       "d\\c.txt"},
      {"level1-extended-name-then-directory",
       {{0x01, Text("c.txt")}, {0x02, {'d', 0xFF}}},
       "d\\c.txt"},
      {"level1-directory-and-base-name", {{0x02, {'d', 0xFF}}}, "d\\b.txt"},
      {"level1-empty-extended-name", {{0x01, {}}}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixture);
    Member m = kit::Stored("b.txt", "base", 1);
    m.ext = c.ext;
    ExpectSound(ThenNext({m}), {{c.listed, m.data}, {"NEXT", Text("next member")}});
  }
}

// "-lhd-" members are directory entries whatever their name: Unix LHA
// stores symbolic links as "-lhd-" members named "link|target" at every
// level, and some versions level-0 directories with an empty name.
TEST(RealArchives, LhdMembersAreDirectoryEntries) {
  auto lhd = [](const std::string &name, int level, int tail) {
    Member m = kit::Stored(name, "", level);
    m.method = "-lhd-";
    m.tail = tail;
    m.os = 'U';
    return m;
  };
  Member level2Link = lhd("symlink3|../file1", 2, 22);
  level2Link.noLevel2Name = true;
  level2Link.ext = {{0x02, {'d', 'i', 'r', '2', 0xFF}}, {0x01, Text("symlink3|../file1")}};
  Bytes archive = kit::Build({kit::Stored("file1", "first file"),
                              lhd("dir2/symlink1|../file1", 0, 34),  // unix-lha-symlink-level0
                              lhd("dir2/symlink2|../file1", 1, 25),  // unix-lha-symlink-level1
                              level2Link,                            // unix-lha-symlink-level2
                              lhd("", 0, 34),  // unix-lha-level0-directory-with-empty-name
                              kit::Stored("file2", "second file")});
  ExpectSound(archive, {{"file1", Text("first file")}, {"file2", Text("second file")}});
  EXPECT_EQ(ListAndExtract(archive).memberNumber, 2);
}

// Japanese DOS and Windows archivers write Shift-JIS names, whose second
// bytes include 0x5C: a name that ends in such a character (表 is 95 5C,
// ソ 83 5C) is a file, while a 0x5C after whole characters is a separator
// and makes a directory entry.
TEST(RealArchives, ShiftJisNamesEndingInA5CSecondByte) {
  const std::string hyo = "\x95\x5C", so = "\x83\x5C";
  Bytes archive = kit::Build({kit::Stored(hyo, "kanji"),                 // dos-lha-sjis-name
                              kit::Stored("DIR\\" + so, "katakana", 1),  // in a directory
                              kit::Stored(hyo + "\\", "", 0),            // a directory entry
                              kit::Stored("\x82\xA0\\", "", 1),          // あ (82 A0), then '\'
                              kit::Stored(so + so, "two", 2)});
  ExpectSound(archive,
              {{hyo, Text("kanji")}, {"DIR\\" + so, Text("katakana")}, {so + so, Text("two")}});
}

// A program made of its code and text before the archive: names of
// methods in its code look like header starts; only a header that reads
// whole and holds together is taken.
TEST(RealArchives, SelfExtractingStubWithMethodNames) {
  Bytes archive = kit::Build({kit::Stored("A.TXT", "first"), kit::Stored("B.TXT", "second", 2)});
  Bytes stub(36 * 1024 + 17, 0x90);
  auto put = [&stub](size_t at, const Bytes &bytes) {
    std::copy(bytes.begin(), bytes.end(), stub.begin() + static_cast<long>(at));
  };
  // Method names as text, with a zero byte where the level would be (one
  // across the end of the scan's first block).
  for (size_t at : {100u, 2000u, 8180u, 30000u}) {
    put(at, {0x19, 0x00, '-', 'l', 'h', '5', '-'});
    stub[at + 20] = 0;
  }
  // Whole headers that do not hold together: a level-0 header whose
  // checksum is wrong, one whose name runs past its size, a level-2 header
  // whose chain runs past its total, one whose header CRC is wrong, and a
  // level-3 header whose word size is not 4.
  Bytes badSum = kit::Header(kit::Stored("X", "x"));
  badSum[1] ^= 0x01;
  put(4000, badSum);
  Bytes nameTooLong = kit::Header(kit::Stored("X", "x"));
  nameTooLong[21] = 200;
  kit::FixChecksum(nameTooLong, 0);
  put(5000, nameTooLong);
  Member chain = kit::Stored("CHAIN.TXT", "x", 2);
  chain.totalDelta = -5;
  put(9000, kit::Header(chain));
  Member crc = kit::Stored("CRC.TXT", "x", 2);
  crc.headerCrc = true;
  Bytes badCrc = kit::Header(crc);
  badCrc[27] ^= 0x01;
  put(13000, badCrc);
  Bytes wordSize = kit::Header(kit::Stored("L3.TXT", "x", 3));
  wordSize[0] = 5;
  put(17000, wordSize);
  Bytes file = stub;
  file.insert(file.end(), archive.begin(), archive.end());
  kit::Host host;
  kit::MemoryStream stream(file);
  ASSERT_EQ(host.Open(stream, LZHF_TYPE_LZH_SFX), LZHF_OK);
  EXPECT_EQ(host.GetData().nextHeaderOffset, stub.size());
  ASSERT_EQ(host.ReadAll(stream), 0);
  auto members = host.recorder.Members();
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, "A.TXT");
  EXPECT_EQ(members[1].name, "B.TXT");
  kit::Writer w;
  kit::Progress p;
  int16_t err = -1;
  host.Extract(stream, 1, w, p, &err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(w.bytes, Text("second"));

  // A level-3 archive is a candidate as well.
  Bytes level3 = kit::Build({kit::Stored("L3.TXT", "level three", 3)});
  Bytes program(20000, 0x90);
  program.insert(program.end(), level3.begin(), level3.end());
  kit::Host host3;
  kit::MemoryStream stream3(program);
  ASSERT_EQ(host3.Open(stream3, LZHF_TYPE_LZH_SFX), LZHF_OK);
  EXPECT_EQ(host3.GetData().nextHeaderOffset, 20000u);
}

// LArc's "-lz5-" window starts with bytes 0 to 17 zero.  The member from
// the test-only encoder begins with a match from window index 14: four of
// those bytes and thirteen of the zeros after them.  (Debian's lhasa,
// run on this member, gives back these bytes with its CRC checked.)
TEST(RealArchives, LarcLz5WindowStartsWithZeros) {
  Bytes data(17, 0);
  data.push_back(1);
  for (uint8_t c : Text("LArc dictionary text, LArc dictionary text.")) data.push_back(c);
  data.insert(data.end(), 5, 0);
  data.push_back(' ');
  Bytes packed = kit::EncodeLz5(data);
  // Flag byte: a match first; position field 0xFFC (window index 14),
  // length value 15 (18 bytes).
  ASSERT_GE(packed.size(), 3u);
  EXPECT_EQ(packed[0] & 1, 0);
  EXPECT_EQ(packed[1], 0xFC);
  EXPECT_EQ(packed[2], 0xFF);
  for (int level : {0, 2}) {
    SCOPED_TRACE(level);
    Member m;  // larc-lz5-initial-zeros
    m.level = level;
    m.method = "-lz5-";
    m.name = "larc.bin";
    m.data = packed;
    m.uncompressedSize = static_cast<int64_t>(data.size());
    m.crc = kit::Crc16(data);
    ExpectSound(ThenNext({m}), {{"larc.bin", data}, {"NEXT", Text("next member")}});
  }
}

// A stored member is its compressedSize bytes: one whose sizes differ is
// damaged, and never reads the bytes after its data, even when a CRC would
// match them.
TEST(RealArchives, StoredMembersWhoseSizesDiffer) {
  for (const char *method : {"-lh0-", "-lz4-"}) {
    for (int level : {0, 1, 2}) {
      SCOPED_TRACE(std::string(method) + " level " + std::to_string(level));
      Member next = kit::Stored("NEXT", "next member");
      Bytes nextHeader = kit::Header(next);
      // stored-uncompressed-size-past-the-data: the CRC is that of the data
      // and the first 5 bytes of the next header.
      Member over = kit::Stored("OVER", "abcd", level);
      over.method = method;
      over.uncompressedSize = 9;
      Bytes taken = over.data;
      taken.insert(taken.end(), nextHeader.begin(), nextHeader.begin() + 5);
      over.crc = kit::Crc16(taken);
      // stored-compressed-size-past-the-uncompressed-size
      Member under = kit::Stored("UNDER", "abcdef", level);
      under.method = method;
      under.uncompressedSize = 4;
      under.crc = kit::Crc16(Text("abcd"));
      for (const Member &m : {over, under}) {
        Outcome o = ListAndExtract(kit::Build({m, next}));
        ASSERT_EQ(o.members.size(), 2u);
        EXPECT_EQ(o.errors[0], 1);
        EXPECT_TRUE(o.bytes[0].empty());
        EXPECT_EQ(o.errors[1], 0);
        EXPECT_EQ(o.bytes[1], next.data);
      }
    }
  }
}

// MorphOS LHA writes the 64-bit sizes of members of 4 GiB and more in
// extended header 0x42 (the compressed size, then the uncompressed size).
TEST(RealArchives, MorphosSizesInExtendedHeader42) {
  auto sizes = [](uint64_t compressed, uint64_t uncompressed) {
    Bytes b;
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(compressed >> (8 * i)));
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(uncompressed >> (8 * i)));
    return ExtHeader{0x42, b};
  };
  // morphos-64bit-sizes: the 32-bit fields hold no size, the 0x42 header
  // the member's.
  Member small = kit::Stored("SMALL.TXT", "HELLO WORLD", 2);
  small.compressedSize = 0xFFFFFFFF;
  small.uncompressedSize = 0xFFFFFFFF;
  small.ext = {sizes(11, 11)};
  Member level1 = kit::Stored("LEVEL1.TXT", "level one", 1);
  level1.ext = {sizes(9 + 19, 9)};  // at level 1 the compressed size counts the chain
  level1.uncompressedSize = 0;
  ExpectSound(
      ThenNext({small, level1}),
      {{"SMALL.TXT", small.data}, {"LEVEL1.TXT", level1.data}, {"NEXT", Text("next member")}});
  // morphos-member-of-4-GiB: listed as 0xFFFFFFFF (its extraction is in
  // large_member_test.cpp).
  Member big = kit::Stored("BIG.BIN", "packed", 2);
  big.method = "-lh5-";
  big.uncompressedSize = 0x100000010;  // 16 in the 32-bit field
  big.ext = {sizes(6, 0x100000010)};
  Outcome o = ListAndExtract(ThenNext({big}), true);
  ASSERT_EQ(o.members.size(), 2u);
  EXPECT_EQ(o.members[0].size, 0xFFFFFFFFu);
  EXPECT_EQ(o.members[1].name, "NEXT");
  // Compressed data of 4 GiB cannot lie in a stream of 32-bit offsets.
  Member huge = kit::Stored("HUGE.BIN", "packed", 2);
  huge.ext = {sizes(0x100000006, 0x100000006)};
  Outcome h = ListAndExtract(ThenNext({huge}));
  EXPECT_TRUE(h.members.empty());
  EXPECT_TRUE(h.damaged);
}

// VwStreamOpen fills the two numbers and the type name with its terminator,
// and not a byte more.
TEST(RealArchives, FileInformationEndsAtTheTerminator) {
  struct Case {
    uint32_t type;
    const char *name;
  } cases[] = {{LZHF_TYPE_LZH, "LZH Compress"}, {LZHF_TYPE_LZH_SFX, "Self-Extracting LZH"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    union {
      FileInformation info;
      uint8_t bytes[sizeof(FileInformation) + 16];
    } record;
    std::memset(record.bytes, 0xEE, sizeof record.bytes);
    kit::Host host;
    kit::MemoryStream stream(kit::Build({kit::Stored("A", "x")}));
    ASSERT_EQ(host.Open(stream, c.type, "a.lzh", &record.info), LZHF_OK);
    EXPECT_EQ(record.info.classNumber, 5u);
    EXPECT_EQ(record.info.flags, 0x10100u);
    EXPECT_STREQ(record.info.typeName, c.name);
    const size_t end = offsetof(FileInformation, typeName) + std::strlen(c.name) + 1;
    for (size_t i = end; i < sizeof record.bytes; ++i)
      EXPECT_EQ(record.bytes[i], 0xEE) << "byte " << i;
  }
}

// LHa for UNIX's level-3 headers: word size 4, the level-2 fields, 32-bit
// total and extended-header sizes.
TEST(RealArchives, LhaForUnixLevel3) {
  Member file = kit::Stored("file1", "level three, stored", 3);  // lha-unix-level3
  file.headerCrc = true;
  file.unixTime = 1234567890;
  file.os = 'U';
  file.ext = {
      {0x50, {0xA4, 0x81}}, {0x51, {0xE9, 0x03, 0xE9, 0x03}}, {0x02, {'d', 'i', 'r', 0xFF}}};
  Member dir = kit::Stored("", "", 3);  // a directory entry
  dir.method = "-lhd-";
  dir.noLevel2Name = true;
  dir.ext = {{0x02, {'d', 'i', 'r', 0xFF}}};
  Member big = kit::Stored("long", std::string(300, 'x'), 3);
  big.ext = {{0x53, Bytes(1000, 7)}};  // an extended header of over 1 KiB
  ExpectSound(ThenNext({dir, file, big}),
              {{"dir\\file1", file.data}, {"long", big.data}, {"NEXT", Text("next member")}});
  Outcome o = ListAndExtract(ThenNext({dir, file}));
  ASSERT_EQ(o.members.size(), 2u);
  EXPECT_EQ(o.members[0].when, 0x3A4DBBEFu);  // from the Unix time
  EXPECT_EQ(o.members[0].os, "UNIX");
}

// Level-3 sizes are bounded as the 16-bit sizes of the other levels are;
// a damaged level-3 header ends the listing as damage.
TEST(RealArchives, DamagedLevel3Headers) {
  Member m = kit::Stored("file1", "data", 3);
  m.headerCrc = true;
  const Bytes good = kit::Header(m);
  auto with = [&](size_t offset, std::vector<uint8_t> bytes) {
    Bytes h = good;
    std::copy(bytes.begin(), bytes.end(), h.begin() + static_cast<long>(offset));
    h.insert(h.end(), m.data.begin(), m.data.end());
    return h;
  };
  // The first extended header (the CRC one) starts at 32: type, 2 bytes,
  // next size at 35.
  struct Case {
    const char *what;
    Bytes member;
  } cases[] = {
      {"word size 5", with(0, {5, 0})},
      {"total below 32", with(24, {31, 0, 0, 0})},
      {"total over 64 KiB", with(24, {0, 0, 1, 0})},
      {"first size 4", with(28, {4, 0, 0, 0})},
      {"first size over 64 KiB", with(28, {0, 0, 1, 0})},
      {"next size 4", with(35, {4, 0, 0, 0})},
      {"next size past the end of the stream", with(35, {0xFF, 0xFF, 0, 0})},
      {"header CRC wrong", with(33, {static_cast<uint8_t>(good[33] ^ 1)})},
      {"cut inside the fixed part", Bytes(good.begin(), good.begin() + 28)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes archive = kit::Build({kit::Stored("FIRST", "1")}, false);
    archive.insert(archive.end(), c.member.begin(), c.member.end());
    Outcome o = ListAndExtract(archive);
    EXPECT_EQ(o.members.size(), 1u);
    EXPECT_TRUE(o.damaged);
    EXPECT_EQ(o.listResult, 1);
    EXPECT_EQ(o.errors.at(0), 0);
  }
}

}  // namespace
