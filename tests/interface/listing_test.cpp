// SPDX-License-Identifier: MIT
// The archive section and the member listing through the exports: what the
// host's routines receive for each kind of header, pauses, the member index
// and damaged headers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "archive_builder.h"
#include "host.h"
#include "memory_controls.h"

namespace {

using kit::Bytes;
using kit::Member;

struct Listing {
  int16_t result;
  std::vector<kit::Recorder::Member> members;
  bool end;
  bool failure;
};

// "F" and 7 give "F7" (appended, not with operator+, which GCC 12 warns about).
std::string Numbered(const char *prefix, int i) {
  std::string s = prefix;
  s += std::to_string(i);
  return s;
}

Listing List(const Bytes &archive, uint32_t type = LZHF_TYPE_LZH) {
  kit::Host host;
  kit::MemoryStream stream(archive);
  EXPECT_EQ(host.Open(stream, type), 0);
  int16_t r = host.ReadAll(stream);
  return {r, host.recorder.Members(), host.recorder.SawEnd(), host.recorder.SawFailure()};
}

TEST(Section, EmitsTheFixedSequenceEveryTime) {
  kit::Host host;
  for (int round = 0; round < 2; ++round) {  // before and after an open; twice
    host.recorder.calls.clear();
    EXPECT_EQ(host.Section(), 0);
    const auto &c = host.recorder.calls;
    ASSERT_EQ(c.size(), 4u + 4 * 3 + 1);
    EXPECT_EQ(c[0].slot, 18);
    EXPECT_EQ(c[0].args, (std::vector<int64_t>{5, 0, 0}));
    EXPECT_EQ(c[1].slot, 19);
    EXPECT_EQ(c[1].text, "Archive Section");
    EXPECT_EQ(c[2].slot, 99);
    EXPECT_EQ(c[2].args, (std::vector<int64_t>{84, 2444240, 0, 0}));
    EXPECT_EQ(c[3].slot, 13);
    const int64_t columns[4][5] = {{25, 0x10113, 0, 0x04000000, 0x0001000C},
                                   {10, 0x10114, 0, 0x10000008, 0x00020001},
                                   {18, 0x10115, 0x00094688, 0x142B4100, 0x00010001},
                                   {10, 0x1011F, 0x00090000, 0, 0x0002000C}};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(c[4 + 3 * k].slot, 100);
      EXPECT_EQ(c[4 + 3 * k].args, (std::vector<int64_t>{columns[k][0], columns[k][1], 5}));
      EXPECT_EQ(c[5 + 3 * k].slot, 101);
      EXPECT_EQ(c[5 + 3 * k].args,
                (std::vector<int64_t>{columns[k][2], columns[k][3], columns[k][4]}));
      EXPECT_EQ(c[6 + 3 * k].slot, 99);
      EXPECT_EQ(c[6 + 3 * k].args, (std::vector<int64_t>{79, 2, 0, 0}));
    }
    EXPECT_EQ(c.back().slot, 17);
    kit::MemoryStream stream(Bytes(10, 0));  // not an archive
    host.Open(stream);
  }
}

TEST(Listing, MemberFieldsInColumnOrder) {
  Member a = kit::Stored("README.TXT", "hello");
  a.tail = 23;
  a.dosDate = 0x3A4D;
  a.dosTime = 0xBBEF;
  Member b = kit::Stored("docs/guide.txt", std::string(300, 'g'), 1);
  b.os = 'U';
  Member c = kit::Stored("", "", 2);  // empty name, level 2
  c.unixTime = 1234567890;
  c.noLevel2Name = true;
  c.os = 'X';
  Listing l = List(kit::Build({a, b, c}));
  EXPECT_EQ(l.result, 0);
  EXPECT_TRUE(l.end);
  EXPECT_FALSE(l.failure);
  ASSERT_EQ(l.members.size(), 3u);
  EXPECT_EQ(l.members[0].name, "README.TXT");
  EXPECT_EQ(l.members[0].size, 5u);
  EXPECT_EQ(l.members[0].when, 0x3A4DBBEFu);
  EXPECT_EQ(l.members[0].os, "MSDOS");
  EXPECT_EQ(l.members[1].name, "docs\\guide.txt");
  EXPECT_EQ(l.members[1].size, 300u);
  EXPECT_EQ(l.members[1].os, "UNIX");
  EXPECT_EQ(l.members[2].name, "");
  EXPECT_EQ(l.members[2].when, 0x3A4DBBEFu);  // from the Unix time
  EXPECT_EQ(l.members[2].os, "Unknown");
}

TEST(Listing, TextsGoInPiecesOf128) {
  struct Case {
    size_t length;
    std::vector<std::pair<int, int64_t>> pieces;  // slot, length; flags follow
  } cases[] = {
      {0, {{10, 0}}},
      {128, {{10, 128}}},
      {129, {{10, 128}, {11, 1}}},
      {255, {{10, 128}, {11, 127}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.length);
    kit::Host host;
    kit::MemoryStream stream(kit::Build({kit::Stored(std::string(c.length, 'n'), "x", 2)}));
    ASSERT_EQ(host.Open(stream), 0);
    host.Read(stream);
    std::vector<kit::Call> texts;
    for (const auto &call : host.recorder.calls)
      if (call.slot == 10 || call.slot == 11) texts.push_back(call);
    ASSERT_EQ(texts.size(), c.pieces.size() + 1);  // then the OS name
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      EXPECT_EQ(texts[i].slot, c.pieces[i].first);
      EXPECT_EQ(texts[i].args[0], c.pieces[i].second);
      EXPECT_EQ(texts[i].args[1], i + 1 < c.pieces.size() ? 1 : 0);
    }
  }
}

TEST(Listing, DateAndTimeZeroGetTheDefault) {
  Member zero = kit::Stored("A", "x");
  zero.dosDate = 0;
  zero.dosTime = 0;
  Member timeOnly = kit::Stored("B", "x");
  timeOnly.dosDate = 0;
  timeOnly.dosTime = 0x1234;
  Listing l = List(kit::Build({zero, timeOnly}));
  ASSERT_EQ(l.members.size(), 2u);
  EXPECT_EQ(l.members[0].when, 0x21223801u);
  EXPECT_EQ(l.members[1].when, 0x00001234u);
}

TEST(Listing, EmptyArchivesEndAtOnce) {
  for (const Bytes &archive : {Bytes{}, Bytes{0}, Bytes{0, 0, 0}}) {
    Listing l = List(archive);
    EXPECT_EQ(l.result, 0);
    EXPECT_TRUE(l.end);
    EXPECT_TRUE(l.members.empty());
    EXPECT_FALSE(l.failure);
  }
  // No end mark after the last member.
  Listing l = List(kit::Build({kit::Stored("A", "x")}, false));
  EXPECT_EQ(l.members.size(), 1u);
  EXPECT_TRUE(l.end);
}

TEST(Listing, DirectoryEntriesAreSkipped) {
  Member dir = kit::Stored("docs/", "", 0);
  Member dir2 = kit::Stored("", "", 2);
  dir2.noLevel2Name = true;
  dir2.ext = {{0x02, {'s', 'r', 'c', 0xFF}}};
  kit::Host host;
  kit::MemoryStream stream(kit::Build({kit::Stored("A", "a"), dir, dir2, kit::Stored("B", "b")}));
  ASSERT_EQ(host.Open(stream), 0);
  host.recorder.stopAfterMember = 1;
  EXPECT_EQ(host.Read(stream), 0);
  ReadPosition after = host.GetData();
  EXPECT_EQ(after.memberNumber, 1);
  host.recorder.stopAfterMember = 0;
  EXPECT_EQ(host.Read(stream), 0);
  auto members = host.recorder.Members();
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[1].name, "B");
  EXPECT_EQ(host.recorder.Of(5).size(), 3u);  // two members and the end
  EXPECT_EQ(host.GetData().memberNumber, 2);
}

// A name that ends in 0x5C names a directory only where that byte is a
// separator: after a Shift-JIS lead byte (0x81 to 0x9F, 0xE0 to 0xFC) it
// is the second byte of a character, and the member is a file.
TEST(Listing, AFinal5CAfterALeadByteIsPartOfTheName) {
  struct Case {
    uint8_t before;
    bool file;
  } cases[] = {{0x81, true},  {0x9F, true},  {0xE0, true},  {0xFC, true},
               {0x80, false}, {0xA0, false}, {0xDF, false}, {0xFD, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.before));
    std::string name = "A";
    name += static_cast<char>(c.before);
    name += '\x5C';
    for (int level : {0, 1}) {
      Listing l = List(kit::Build({kit::Stored(name, "data", level), kit::Stored("B", "b")}));
      ASSERT_EQ(l.members.size(), c.file ? 2u : 1u) << "level " << level;
      if (c.file) {
        EXPECT_EQ(l.members[0].name, name);
      }
      EXPECT_EQ(l.members.back().name, "B");
    }
  }
}

// A level-2 header's first byte is the low byte of its total size, which
// the reader takes for a level-0/1 header's size until it has the level
// byte (byte 20).  A low byte of 18 brings the first read to exactly the
// level byte: the header is still read on to its fixed part.
TEST(Listing, Level2HeadersOfEveryLowByteNearTheLevelByte) {
  for (size_t total : {273u, 274u, 275u, 529u, 530u, 531u}) {
    SCOPED_TRACE(total);
    Member m = kit::Stored("NAME", "the data", 2);
    m.ext = {{0x3F, {}}};  // a comment, of the length that makes the total
    m.ext[0].data.assign(total - kit::Header(m).size(), 'c');
    ASSERT_EQ(kit::Header(m).size(), total);
    Listing l = List(kit::Build({m, kit::Stored("NEXT", "next", 2)}));
    EXPECT_EQ(l.result, 0);
    ASSERT_EQ(l.members.size(), 2u);
    EXPECT_EQ(l.members[0].name, m.name);
    EXPECT_EQ(l.members[0].size, 8u);
    EXPECT_EQ(l.members[1].name, "NEXT");
    EXPECT_TRUE(l.end);
    EXPECT_FALSE(l.failure);
  }
}

// One instance, opened on one archive and listed, closed, then opened on
// another: the second archive's members are listed and extracted, none of
// the first's.
TEST(Listing, AnInstanceReopenedOnAnotherArchiveStartsAfresh) {
  std::vector<Member> first, second;
  for (int i = 0; i < 4; ++i)
    first.push_back(kit::Stored(Numbered("A", i), std::string(10 + i, 'a')));
  for (int i = 0; i < 3; ++i)
    second.push_back(
        kit::Stored(Numbered("B", i), std::string(30 * (i + 1), static_cast<char>('p' + i)), 2));
  kit::Host host;
  kit::MemoryStream a(kit::Build(first));
  ASSERT_EQ(host.Open(a), 0);
  EXPECT_EQ(host.ReadAll(a), 0);
  ASSERT_EQ(host.recorder.Members().size(), 4u);
  host.Close();
  host.recorder.calls.clear();
  kit::MemoryStream b(kit::Build(second));
  ASSERT_EQ(host.Open(b), 0);
  EXPECT_EQ(host.ReadAll(b), 0);
  auto members = host.recorder.Members();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(host.GetData().memberNumber, 3);
  for (uint32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(members[k].name, second[k].name);
    kit::Writer w;
    kit::Progress p;
    int16_t err = -1;
    EXPECT_EQ(host.Extract(b, k, w, p, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(w.bytes, second[k].data);
  }
  kit::Writer w;
  kit::Progress p;
  int16_t err = -1;
  host.recorder.calls.clear();
  host.Extract(b, 3, w, p, &err);  // the first archive had a member 3
  EXPECT_TRUE(host.recorder.SawFailure());
  EXPECT_TRUE(w.bytes.empty());
}

TEST(Listing, PauseAndResumeReportsTheNextMember) {
  std::vector<Member> ms;
  for (int i = 0; i < 5; ++i) ms.push_back(kit::Stored(Numbered("M", i), "data", i % 3));
  Bytes archive = kit::Build(ms);
  kit::Host host;
  kit::MemoryStream stream(archive);
  ASSERT_EQ(host.Open(stream), 0);
  host.recorder.stopAfterMember = 2;
  EXPECT_EQ(host.Read(stream), 0);
  EXPECT_EQ(host.recorder.Members().size(), 2u);
  EXPECT_FALSE(host.recorder.SawEnd());
  ReadPosition p = host.GetData();
  EXPECT_EQ(p.memberNumber, 2);
  EXPECT_EQ(p.nextHeaderOffset, kit::Header(ms[0]).size() + 4 + kit::Header(ms[1]).size() + 4);
  host.recorder.stopAfterMember = 0;
  EXPECT_EQ(host.Read(stream), 0);
  auto members = host.recorder.Members();
  ASSERT_EQ(members.size(), 5u);
  EXPECT_EQ(members[2].name, "M2");
  EXPECT_TRUE(host.recorder.SawEnd());
}

// Any nonzero result of the status routine after a member pauses the
// listing, whichever of its 32 bits are set, a negative one too; the call
// still says it may go on, and the next goes on with the next member.  The
// routine is told code 5 and 0 after each member, code 2 and 0 at the end.
TEST(Listing, EveryNonzeroStatusResultPauses) {
  const Bytes archive =
      kit::Build({kit::Stored("A", "a"), kit::Stored("B", "b"), kit::Stored("C", "c")});
  for (int32_t result : {1, 2, 0x10000, -1, INT32_MIN}) {
    SCOPED_TRACE(result);
    kit::Host host;
    kit::MemoryStream stream(archive);
    ASSERT_EQ(host.Open(stream), 0);
    host.recorder.stopAfterMember = 1;
    host.recorder.pauseResult = result;
    EXPECT_EQ(host.Read(stream), LZHF_READ_CONTINUE);
    EXPECT_EQ(host.recorder.Members().size(), 1u);
    EXPECT_FALSE(host.recorder.SawEnd());
    EXPECT_FALSE(host.recorder.SawFailure());
    EXPECT_EQ(host.GetData().memberNumber, 1);
    host.recorder.stopAfterMember = 0;
    EXPECT_EQ(host.Read(stream), LZHF_READ_CONTINUE);
    const auto members = host.recorder.Members();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[1].name, "B");
    std::vector<std::vector<int64_t>> status;
    for (const kit::Call &c : host.recorder.Of(LZHF_SO_READ_STATUS)) status.push_back(c.args);
    EXPECT_EQ(status, (std::vector<std::vector<int64_t>>{{5, 0}, {5, 0}, {5, 0}, {2, 0}}));
  }
}

TEST(Listing, IndexGrowsAtThe65thAnd129thMember) {
  std::vector<Member> ms;
  for (int i = 0; i < 130; ++i) ms.push_back(kit::Stored(Numbered("F", i), std::to_string(i)));
  kit::Host host;
  kit::MemoryStream stream(kit::Build(ms));
  ASSERT_EQ(host.Open(stream), 0);
  long ops = kit::MemoryOperations();
  EXPECT_EQ(host.ReadAll(stream), 0);
  if (kit::kMemoryControls) {
    EXPECT_EQ(kit::MemoryOperations() - ops, 2);  // 64 -> 128 -> 256
  }
  EXPECT_EQ(host.recorder.Members().size(), 130u);
  for (uint32_t k : {0u, 63u, 64u, 127u, 128u, 129u}) {
    kit::Writer w;
    kit::Progress p;
    int16_t err;
    EXPECT_EQ(host.Extract(stream, k, w, p, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(std::string(w.bytes.begin(), w.bytes.end()), std::to_string(k));
  }
}

TEST(Listing, IndexGrowthFailureEndsTheListing) {
  REQUIRE_MEMORY_CONTROLS();
  std::vector<Member> ms;
  for (int i = 0; i < 70; ++i) ms.push_back(kit::Stored(Numbered("F", i), "x"));
  kit::Host host;
  kit::MemoryStream stream(kit::Build(ms));
  ASSERT_EQ(host.Open(stream), 0);
  kit::FailAllocationAt(1);
  EXPECT_EQ(host.ReadAll(stream), 1);
  kit::FailAllocationAt(0);
  EXPECT_EQ(host.recorder.Members().size(), 64u);  // the 65th was reported, not counted
  EXPECT_EQ(host.recorder.Of(10).size(), 65u * 2);
  EXPECT_TRUE(host.recorder.SawFailure());
  kit::Writer w;
  kit::Progress p;
  int16_t err;
  EXPECT_EQ(host.Extract(stream, 63, w, p, &err), 0);
  EXPECT_EQ(err, 0);
}

// The window buffer grows during the listing, once for each larger window
// met ("-lh6-" 32 KiB, "-lh7-" 64 KiB, "-lhx-" 1 MiB), and never for the methods whose
// window the open allocated; every member then extracts without an
// allocation.
TEST(Listing, WindowGrowsForTheMethodsThatNeedIt) {
  auto empty = [](const char *method, const char *name) {
    Member m = kit::Stored(name, "", 2);
    m.method = method;
    return m;
  };
  struct Case {
    const char *what;
    std::vector<Member> members;
    long growths;
  } cases[] = {
      {"-lh5- and stored", {empty("-lh5-", "A"), kit::Stored("B", "b")}, 0},
      {"-lh6-", {empty("-lh6-", "A")}, 1},
      {"-lh7-", {kit::Stored("A", "a"), empty("-lh7-", "B")}, 1},
      {"-lh6-, then -lh7-", {empty("-lh6-", "A"), empty("-lh7-", "B"), empty("-lh6-", "C")}, 2},
      {"-lh7-, then -lh6-", {empty("-lh7-", "A"), empty("-lh6-", "B"), empty("-lh7-", "C")}, 1},
      {"-lhx-", {kit::Stored("A", "a"), empty("-lhx-", "B")}, 1},
      {"-lh7-, then -lhx-", {empty("-lh7-", "A"), empty("-lhx-", "B"), empty("-lh6-", "C")}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit::Host host;
    kit::MemoryStream stream(kit::Build(c.members));
    ASSERT_EQ(host.Open(stream), 0);
    long ops = kit::MemoryOperations();
    EXPECT_EQ(host.ReadAll(stream), 0);
    if (kit::kMemoryControls) {
      EXPECT_EQ(kit::MemoryOperations() - ops, c.growths);
    }
    ASSERT_EQ(host.recorder.Members().size(), c.members.size());
    for (uint32_t k = 0; k < c.members.size(); ++k) {
      kit::Writer w;
      kit::Progress p;
      int16_t err = -1;
      ops = kit::MemoryOperations();
      EXPECT_EQ(host.Extract(stream, k, w, p, &err), 0);
      EXPECT_EQ(err, 0) << k;
      EXPECT_EQ(w.bytes, c.members[k].data) << k;
      if (kit::kMemoryControls) {
        EXPECT_EQ(kit::MemoryOperations() - ops, 1);  // the host's request block only
      }
    }
  }
}

// A window that cannot grow ends the listing before the member that needs
// it, which is neither reported nor indexed; the members before it stay.
TEST(Listing, WindowGrowthFailureEndsTheListing) {
  REQUIRE_MEMORY_CONTROLS();
  Member lh7 = kit::Stored("B", "", 2);
  lh7.method = "-lh7-";
  kit::Host host;
  kit::MemoryStream stream(kit::Build({kit::Stored("A", "aaa"), lh7, kit::Stored("C", "c")}));
  ASSERT_EQ(host.Open(stream), 0);
  kit::FailAllocationAt(1);
  EXPECT_EQ(host.ReadAll(stream), 1);
  kit::FailAllocationAt(0);
  ASSERT_EQ(host.recorder.Members().size(), 1u);
  EXPECT_EQ(host.recorder.Members()[0].name, "A");
  EXPECT_TRUE(host.recorder.SawFailure());
  EXPECT_EQ(host.GetData().memberNumber, 1);
  kit::Writer w;
  kit::Progress p;
  int16_t err;
  EXPECT_EQ(host.Extract(stream, 0, w, p, &err), 0);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(w.bytes, kit::ToBytes("aaa"));
}

// Member numbers are 16 bits: the listing stops, as damaged, rather than
// wrap at the 65536th member.
TEST(Listing, MoreMembersThanSixteenBitsCanNumberIsDamage) {
  Bytes one = kit::Build({kit::Stored("f", "")}, false);
  Bytes archive;
  archive.reserve(one.size() * 65537);
  for (int i = 0; i < 65537; ++i) archive.insert(archive.end(), one.begin(), one.end());
  archive.push_back(0);
  kit::Host host;
  kit::MemoryStream stream(archive);
  ASSERT_EQ(host.Open(stream), 0);
  int relocating = kit::SetRelocation(0);  // the index would move 65535 times
  EXPECT_EQ(host.ReadAll(stream), 1);
  kit::SetRelocation(relocating);
  EXPECT_TRUE(host.recorder.SawFailure());
  EXPECT_EQ(host.GetData().memberNumber, 65535);
  kit::Writer w;
  kit::Progress p;
  int16_t err;
  EXPECT_EQ(host.Extract(stream, 65534, w, p, &err), 0);
  EXPECT_EQ(err, 0);
}

TEST(Listing, SecondPassOverIndexedMembersLeavesTheIndex) {
  std::vector<Member> ms;
  for (int i = 0; i < 4; ++i) ms.push_back(kit::Stored(Numbered("F", i), std::to_string(i)));
  Bytes archive = kit::Build(ms);
  kit::Host host;
  kit::MemoryStream stream(archive);
  ASSERT_EQ(host.Open(stream), 0);
  host.recorder.stopAfterMember = 1;
  host.Read(stream);
  ReadPosition saved = host.GetData();  // after member 0
  host.recorder.stopAfterMember = 0;
  host.Read(stream);  // to the end: 4 indexed
  host.SetData(saved);
  host.recorder.calls.clear();
  host.Read(stream);  // members 1 to 3 again, counted without storing
  EXPECT_EQ(host.recorder.Members().size(), 3u);
  EXPECT_EQ(host.GetData().memberNumber, 4);
  for (uint32_t k = 0; k < 4; ++k) {
    kit::Writer w;
    kit::Progress p;
    int16_t err;
    EXPECT_EQ(host.Extract(stream, k, w, p, &err), 0);
    EXPECT_EQ(std::string(w.bytes.begin(), w.bytes.end()), std::to_string(k));
  }
}

// A host that extracts while the listing is paused: the listing goes on at
// the header after the last member it reported.
TEST(Listing, ResumesWhereItPausedAfterAnExtraction) {
  std::vector<Member> ms;
  for (int i = 0; i < 4; ++i) ms.push_back(kit::Stored(Numbered("F", i), std::string(100, 'a')));
  kit::Host host;
  kit::MemoryStream stream(kit::Build(ms));
  ASSERT_EQ(host.Open(stream), 0);
  host.recorder.stopAfterMember = 2;
  host.Read(stream);
  kit::Writer w;
  kit::Progress p;
  int16_t err;
  EXPECT_EQ(host.Extract(stream, 0, w, p, &err), 0);
  host.recorder.stopAfterMember = 0;
  host.recorder.calls.clear();
  EXPECT_EQ(host.Read(stream), 0);
  auto members = host.recorder.Members();
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, "F2");
  EXPECT_EQ(members[1].name, "F3");
  kit::Writer w3;
  EXPECT_EQ(host.Extract(stream, 3, w3, p, &err), 0);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(w3.bytes.size(), 100u);
}

// Header edge cases, one archive each: the member before stays listed, then
// either the next member or the damage.
TEST(Listing, HeaderCases) {
  auto level0 = [](int tail) {
    Member m = kit::Stored("X.TXT", "data");
    m.tail = tail;
    return m;
  };
  auto prefix = [](const Bytes &b, size_t n) {
    return Bytes(b.begin(), b.begin() + static_cast<long>(n));
  };
  auto withByte = [](Member m, size_t offset, uint8_t value) {
    Bytes h = kit::Header(m);
    h[offset] = value;
    Bytes out = h;
    out.insert(out.end(), m.data.begin(), m.data.end());
    return out;
  };
  struct Case {
    const char *what;
    Bytes second;      // the second member's bytes (header and data)
    bool listed;       // the second member is listed
    std::string name;  // and its name
    std::string os;
    bool damaged;  // the listing ends with damage
  };
  Member lvl1diff20 = level0(20);
  lvl1diff20.level = 1;
  Member unix34 = level0(34);
  Member os34M = level0(34);
  os34M.os = 'M';
  Member osX = level0(23);
  osX.os = 'X';
  Member osLower = level0(23);
  osLower.os = 'm';
  Member slashes = kit::Stored("DOCS/READ.ME", "x");
  Member l2dir = kit::Stored("READ.ME", "x", 2);
  l2dir.ext = {{0x02, {'D', 'O', 'C', 'S', 0xFF, 'S', 'R', 'C', 0xFF}}};
  Member l2dirFirst = kit::Stored("", "x", 2);
  l2dirFirst.noLevel2Name = true;
  l2dirFirst.ext = {{0x02, {'D', 'O', 'C', 'S', 0xFF}}, {0x01, kit::ToBytes("READ.ME")}};
  Member twoDirs = kit::Stored("N", "x", 2);
  twoDirs.ext = {{0x02, {'A', 0xFF}}, {0x02, {'B', 0xFF}}};
  Member l1append = kit::Stored("BASE", "x", 1);
  l1append.ext = {{0x01, kit::ToBytes(".TXT")}};
  Member passOver = kit::Stored("P", "x", 1);
  passOver.ext = {{0x53, {1, 2, 3}}, {0x00, {9}}, {0x01, kit::ToBytes("Q")}};
  Member longName = kit::Stored("", "x", 2);
  longName.noLevel2Name = true;
  longName.ext = {{0x02, Bytes(200, 'd')}, {0x01, kit::ToBytes(std::string(200, 'f'))}};
  longName.ext[0].data.back() = 0xFF;
  Member bigExt = kit::Stored("B", "x", 2);
  bigExt.ext = {{0x53, Bytes(300, 7)}, {0x01, kit::ToBytes("IG")}};  // header of 340+ bytes
  Member size512 = kit::Stored("S", "x", 2);
  // Pad the level-2 header to exactly 512 bytes: byte 0 is then 0.
  size512.ext = {{0x53, Bytes(512 - 26 - 4 - 3, 1)}};
  Member cutChain = kit::Stored("C", "x", 2);
  Member l2crc = kit::Stored("H", "x", 2);
  l2crc.ext = {{0x00, {0x12, 0x34}}};
  std::string cutName(199, 'd');
  cutName.push_back('\\');
  cutName.append(55, 'f');

  Case cases[] = {
      {"difference 20", kit::Build({level0(20)}), true, "X.TXT", "Unknown", false},
      {"difference 22", kit::Build({level0(22)}), true, "X.TXT", "Unknown", false},
      {"difference 23", kit::Build({level0(23)}), true, "X.TXT", "MSDOS", false},
      {"difference 25 without ext", kit::Build({level0(25)}), true, "X.TXT", "MSDOS", false},
      {"difference 34", kit::Build({unix34}), true, "X.TXT", "UNIX", false},
      {"difference 34 with M", kit::Build({os34M}), true, "X.TXT", "UNIX", false},
      {"level 1, difference 20", kit::Build({lvl1diff20}), true, "X.TXT", "Unknown", false},
      {"OS X", kit::Build({osX}), true, "X.TXT", "Unknown", false},
      {"OS m", kit::Build({osLower}), true, "X.TXT", "Unknown", false},
      {"slashes", kit::Build({slashes}), true, "DOCS\\READ.ME", "Unknown", false},
      {"level-2 directory then name", kit::Build({l2dir}), true, "DOCS\\SRC\\READ.ME", "MSDOS",
       false},
      {"level-2 name after directory", kit::Build({l2dirFirst}), true, "DOCS\\READ.ME", "MSDOS",
       false},
      {"two directory headers", kit::Build({twoDirs}), true, "B\\A\\N", "MSDOS", false},
      {"level-1 extended name replaces the base name", kit::Build({l1append}), true, ".TXT",
       "MSDOS", false},
      {"unknown types passed over", kit::Build({passOver}), true, "Q", "MSDOS", false},
      {"joined name over 255 cut", kit::Build({longName}), true, cutName, "MSDOS", false},
      {"level-2 header over 255 bytes", kit::Build({bigExt}), true, "BIG", "MSDOS", false},
      {"level-2 header of 512 bytes", kit::Build({size512}), true, "S", "MSDOS", false},
      {"difference 21",
       withByte(level0(22), 0, static_cast<uint8_t>(kit::Header(level0(22))[0] - 1)), false, "", "",
       true},
      {"name longer than the header", withByte(level0(22), 21, 200), false, "", "", true},
      {"level 3", withByte(level0(22), 20, 3), false, "", "", true},
      {"upper-case L", withByte(level0(22), 3, 'L'), false, "", "", true},
      {"byte 6 not '-'", withByte(level0(22), 6, 'x'), false, "", "", true},
      {"header cut short", prefix(kit::Header(level0(22)), 10), false, "", "", true},
      {"one stray byte", Bytes{0x19}, false, "", "", true},
      {"header checksum wrong",
       withByte(level0(22), 1, static_cast<uint8_t>(kit::Header(level0(22))[1] + 1)), false, "", "",
       true},
      {"level-2 header CRC wrong", kit::Build({l2crc}), false, "", "", true},
      {"level-2 total size below 26", withByte(cutChain, 0, 20), false, "", "", true},
      {"extended header past the end", prefix(kit::Header(l2dir), kit::Header(l2dir).size() - 3),
       false, "", "", true},
      {"extended size 2", withByte(cutChain, 24, 2), false, "", "", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes archive = kit::Build({kit::Stored("FIRST", "1")}, false);
    archive.insert(archive.end(), c.second.begin(), c.second.end());
    if (c.listed) archive.push_back(0);
    Listing l = List(archive);
    ASSERT_EQ(l.members.size(), c.listed ? 2u : 1u);
    EXPECT_EQ(l.members[0].name, "FIRST");
    if (c.listed) {
      EXPECT_EQ(l.members[1].name, c.name);
      EXPECT_EQ(l.members[1].os, c.os);
    }
    EXPECT_EQ(l.failure, c.damaged);
    EXPECT_EQ(l.result, c.damaged ? 1 : 0);
    EXPECT_EQ(l.end, !c.damaged);
  }
}

TEST(Listing, DamagedThirdHeaderKeepsTheFirstTwo) {
  Bytes archive = kit::Build({kit::Stored("A", "aa"), kit::Stored("B", "bb")}, false);
  Bytes bad = kit::Build({kit::Stored("C", "cc")});
  bad[3] = 'X';
  archive.insert(archive.end(), bad.begin(), bad.end());
  kit::Host host;
  kit::MemoryStream stream(archive);
  ASSERT_EQ(host.Open(stream), 0);
  EXPECT_EQ(host.Read(stream), 1);
  EXPECT_EQ(host.recorder.Members().size(), 2u);
  ASSERT_EQ(host.recorder.Of(20).size(), 1u);
  EXPECT_EQ(host.recorder.Of(20)[0].args, std::vector<int64_t>{0});
  for (uint32_t k : {0u, 1u}) {
    kit::Writer w;
    kit::Progress p;
    int16_t err;
    EXPECT_EQ(host.Extract(stream, k, w, p, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(w.bytes.size(), 2u);
  }
}

// A level-3 header's total size is at least its fixed part of 32 bytes:
// a header of no extended headers at all is exactly that, one byte less is
// damage (even where the chain, empty, would fit).
TEST(Listing, Level3TotalsFromTheFixedPartOn) {
  struct Case {
    const char *what;
    int totalDelta;
    bool listed;
  } cases[] = {{"total 32", 0, true}, {"total 31", -1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Member m = kit::Stored("", "three", 3);
    m.noLevel2Name = true;
    m.totalDelta = c.totalDelta;
    const Bytes header = kit::Header(m);
    ASSERT_EQ(header.size(), 32u);
    ASSERT_EQ(header[24], 32 + c.totalDelta);
    Bytes archive = kit::Build({kit::Stored("FIRST", "1")}, false);
    const Bytes second = kit::Build({m});
    archive.insert(archive.end(), second.begin(), second.end());
    Listing l = List(archive);
    ASSERT_EQ(l.members.size(), c.listed ? 2u : 1u);
    if (c.listed) {
      EXPECT_EQ(l.members[1].name, "");
      EXPECT_EQ(l.members[1].size, 5u);
    }
    EXPECT_EQ(l.result, c.listed ? 0 : 1);
    EXPECT_EQ(l.failure, !c.listed);
  }
}

// Headers longer than the I/O buffer (a long extended header, a level-1
// chain of thousands of short ones) list and extract as others do; their
// extraction allocates nothing, the listing having grown the room for them.
Bytes LongHeaders(std::vector<Member> *members) {
  Member longExt = kit::Stored("LONG.TXT", "after a long extended header", 2);
  longExt.ext = {{0x53, Bytes(12000, 'u')}};
  Member chain = kit::Stored("CHAIN.TXT", "after a long chain", 1);
  for (int i = 0; i < 3000; ++i) chain.ext.push_back({0x7E, {}});
  *members = {kit::Stored("FIRST.TXT", "first"), longExt, chain};
  return kit::Build(*members);
}

TEST(Listing, HeadersLongerThanTheIoBuffer) {
  std::vector<Member> expected;
  const Bytes archive = LongHeaders(&expected);
  kit::Host host;
  kit::MemoryStream stream(archive);
  ASSERT_EQ(host.Open(stream), 0);
  EXPECT_EQ(host.ReadAll(stream), 0);
  const auto members = host.recorder.Members();
  ASSERT_EQ(members.size(), 3u);
  for (uint32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(members[k].name);
    EXPECT_EQ(members[k].name, expected[k].name);
    kit::Writer w;
    kit::Progress p;
    int16_t err = -1;
    const long ops = kit::MemoryOperations();
    EXPECT_EQ(host.Extract(stream, k, w, p, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(w.bytes, expected[k].data);
    if (kit::kMemoryControls) {
      EXPECT_EQ(kit::MemoryOperations() - ops, 1);  // the host's request block only
    }
  }
}

// When the growth for a long header fails the listing says so, after the
// members before it.
TEST(Listing, GrowthForALongHeaderFailingEndsTheListing) {
  REQUIRE_MEMORY_CONTROLS();
  std::vector<Member> expected;
  const Bytes archive = LongHeaders(&expected);
  kit::Host host;
  kit::MemoryStream stream(archive);
  ASSERT_EQ(host.Open(stream), 0);
  kit::FailAllocationAt(1);  // the listing's first: the window's growth
  EXPECT_EQ(host.ReadAll(stream), LZHF_READ_FAILED);
  kit::FailAllocationAt(0);
  EXPECT_TRUE(host.recorder.SawFailure());
  ASSERT_EQ(host.recorder.Members().size(), 1u);
  EXPECT_EQ(host.recorder.Members()[0].name, "FIRST.TXT");
}

// The date and time listed come from a Unix time wherever a header holds
// one (a level-2 base header, a level-0/1 Unix tail or extended header
// 0x54), as the local time of that moment (here UTC); a level-0/1 header
// without one lists its DOS fields.
TEST(Listing, DatesFromUnixTimesWhereHeadersHoldThem) {
  Member l2 = kit::Stored("T2", "x", 2);
  l2.unixTime = 951782400;  // 2000-02-29 00:00:00
  Member l0 = kit::Stored("T0", "x", 0);
  l0.tail = 34;
  l0.unixTime = 951782400;
  l0.dosDate = 0x5021;
  l0.dosTime = 0x6000;
  Member l1 = kit::Stored("T1", "x", 1);
  l1.ext = {{0x54, {0x00, 0x10, 0xBB, 0x38}}};  // 951783424: 2000-02-29 00:17:04
  Member dos = kit::Stored("T3", "x", 1);       // a tail of 25 and no Unix time
  Listing l = List(kit::Build({l2, l0, l1, dos}));
  ASSERT_EQ(l.members.size(), 4u);
  EXPECT_EQ(l.members[0].when, 0x285D0000u);
  EXPECT_EQ(l.members[1].when, 0x285D0000u);
  EXPECT_EQ(l.members[2].when, 0x285D0222u);
  EXPECT_EQ(l.members[3].when, 0x50216000u);
}

// UTF-16LE units of text; in a directory name each component is ended by
// 0xFFFF.
Bytes Utf16(const std::u16string &text, bool directory = false) {
  Bytes out;
  for (char16_t u : text) {
    const uint16_t v = directory && u == u'/' ? 0xFFFF : static_cast<uint16_t>(u);
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  return out;
}

// Names of extended headers 0x44 (the file name) and 0x45 (the directory)
// in UTF-16: the whole path is listed from them, in UTF-8, where a part
// that the ANSI name holds in plain ASCII is not ASCII in UTF-16 (the
// writer put '_' for it), a part without a UTF-16 name converted from its
// CP932 bytes; otherwise the ANSI name stands, CP932 bytes and all.
TEST(Listing, Utf16NamesWhereTheAnsiNameLostCharacters) {
  const Bytes ansiDirectory = kit::ToBytes("______\xff");
  const Bytes cp932Directory = kit::ToBytes("\x83\x65\x83\x58\x83\x67\xff");  // テスト
  const Bytes wideFile = Utf16(u"äöüÄÖÜ.txt");
  const Bytes wideDirectory = Utf16(u"ÜÖÄüöä/", true);
  const Bytes wideKatakana = Utf16(u"テスト/", true);
  struct Case {
    const char *what;
    int level;
    std::string ansiName;  // "": no ANSI file name
    std::vector<kit::ExtHeader> ext;
    std::string listed;
  } cases[] = {
      {"file name", 2, "______.txt", {{0x44, wideFile}}, "äöüÄÖÜ.txt"},
      {"file name, level 1", 1, "______.txt", {{0x44, wideFile}}, "äöüÄÖÜ.txt"},
      {"file and directory, no ANSI name at all",
       2,
       "",
       {{0x45, wideDirectory}, {0x44, wideFile}},
       "ÜÖÄüöä\\äöüÄÖÜ.txt"},
      {"directory, the file name converted from CP932",
       2,
       "\x95\x5c.txt",  // 表
       {{0x02, ansiDirectory}, {0x45, wideDirectory}},
       "ÜÖÄüöä\\表.txt"},
      {"CP932 directory kept as UTF-16, ASCII file replaced",
       2,
       "______.txt",
       {{0x02, cp932Directory}, {0x45, wideKatakana}, {0x44, wideFile}},
       "テスト\\äöüÄÖÜ.txt"},
      {"a pair of surrogates, and a lone one",
       2,
       "__.txt",
       {{0x44, Utf16(u"\U0001F600\xD800.txt")}},
       "\xF0\x9F\x98\x80\xEF\xBF\xBD.txt"},
      {"CP932 in both: the ANSI bytes",
       2,
       "\x95\x5c.txt",
       {{0x02, cp932Directory}, {0x45, wideKatakana}, {0x44, Utf16(u"表.txt")}},
       "\x83\x65\x83\x58\x83\x67\\\x95\x5c.txt"},
      {"ASCII in both: the ANSI name",
       2,
       "readme.txt",
       {{0x44, Utf16(u"README.TXT")}},
       "readme.txt"},
      {"two directory headers: the one read later in front",
       2,
       "",
       {{0x45, Utf16(u"ÄÖ/", true)}, {0x45, Utf16(u"Üb/", true)}, {0x44, wideFile}},
       "Üb\\ÄÖ\\äöüÄÖÜ.txt"},
      {"a part that is no CP932: the ANSI name",
       2,
       "\x85\x40.txt",
       {{0x02, ansiDirectory}, {0x45, wideDirectory}},
       "______\\\x85\x40.txt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Member m = kit::Stored(c.ansiName, "data", c.level);
    m.noLevel2Name = c.ansiName.empty();
    if (c.level == 1) m.tail = 25;
    m.ext = c.ext;
    const Listing l = List(kit::Build({m, kit::Stored("NEXT", "n", 2)}));
    EXPECT_EQ(l.result, 0);
    ASSERT_EQ(l.members.size(), 2u);
    EXPECT_EQ(l.members[0].name, c.listed);
    EXPECT_EQ(l.members[1].name, "NEXT");
  }
}

// A directory entry (not "-lhd-") named in UTF-16 ends in a separator in
// UTF-8 too, and is not listed: the end of テ (E3 83 86) followed by '\' is
// no Shift-JIS pair.
TEST(Listing, Utf16DirectoryEntryIsSkipped) {
  Member dir = kit::Stored("", "", 2);
  dir.noLevel2Name = true;
  dir.ext = {{0x02, kit::ToBytes("___\xff")}, {0x45, Utf16(u"テ/", true)}};
  const Listing l = List(kit::Build({dir, kit::Stored("A", "a", 2)}));
  ASSERT_EQ(l.members.size(), 1u);
  EXPECT_EQ(l.members[0].name, "A");
}

}  // namespace
