// SPDX-License-Identifier: MIT
// No silent failure: damage each byte of a valid archive in turn, and cut it
// at every length; what the host is told either reports the damage or gives
// back exactly the original members' bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "archive_builder.h"
#include "encoders.h"
#include "host.h"
#include "lzhfilter/lzhfilter_ext.h"

namespace {

using kit::Bytes;

struct Tested {
  bool ok;                     // the listing and every extraction succeeded
  std::vector<Bytes> members;  // each member's bytes
};

// What "lzhview test" does: list, then extract every member.
Tested TestArchive(const Bytes &archive) {
  kit::Host host;
  kit::MemoryStream stream(archive);
  if (host.Open(stream) != 0) return {false, {}};
  Tested t{host.ReadAll(stream) == 0 && !host.recorder.SawFailure(), {}};
  auto listed = host.recorder.Members();
  for (uint32_t k = 0; k < listed.size(); ++k) {
    kit::Writer w;
    kit::Progress p;
    int16_t err = 1;
    if (host.Extract(stream, k, w, p, &err) != 0 || err != 0 || w.bytes.size() != listed[k].size)
      t.ok = false;
    t.members.push_back(w.bytes);
  }
  return t;
}

// Member k of a level-2 jLHA fixture as a member of the given level: its
// data as jLHA compressed it, with its method, size and CRC.
kit::Member JlhaMember(const Bytes &archive, int k, int level, const std::string &name) {
  size_t at = 0;
  for (;; --k) {
    const size_t header = archive.at(at) | (archive.at(at + 1) << 8);
    const uint32_t packed = archive.at(at + 7) | (archive.at(at + 8) << 8) |
                            (archive.at(at + 9) << 16) |
                            (static_cast<uint32_t>(archive.at(at + 10)) << 24);
    if (k == 0) {
      kit::Member m;
      m.level = level;
      m.method.assign(archive.begin() + static_cast<long>(at + 2),
                      archive.begin() + static_cast<long>(at + 7));
      m.name = name;
      m.data.assign(archive.begin() + static_cast<long>(at + header),
                    archive.begin() + static_cast<long>(at + header + packed));
      m.uncompressedSize = archive.at(at + 11) | (archive.at(at + 12) << 8) |
                           (archive.at(at + 13) << 16) |
                           (static_cast<int64_t>(archive.at(at + 14)) << 24);
      m.crc = archive.at(at + 21) | (archive.at(at + 22) << 8);
      if (level == 1) m.tail = 25;
      return m;
    }
    at += header + packed;
  }
}

TEST(Damage, EveryByteAndEveryCutIsReportedOrHarmless) {
  std::vector<std::pair<std::string, Bytes>> archives;
  archives.push_back(
      {"sample (level 2, -lh5-)", kit::ReadFile(kit::FixturePath("../../samples/sample.lzh"))});
  archives.push_back(
      {"stored, levels 0 and 1", kit::Build({kit::Stored("A.TXT", "first member's text", 0),
                                             kit::Stored("B.TXT", std::string(300, 'b'), 1),
                                             kit::Stored("C.TXT", "third", 0)})});
  {
    // With the header CRC that LHa for UNIX writes in every level-3 header.
    std::vector<kit::Member> level3 = {kit::Stored("A.TXT", "first member, level 3", 3),
                                       kit::Stored("B.TXT", std::string(300, 'b'), 3),
                                       kit::Stored("C.TXT", "third", 3)};
    level3[1].ext = {{0x02, {'d', 0xFF}}};
    for (kit::Member &m : level3) m.headerCrc = true;
    archives.push_back({"stored, level 3", kit::Build(level3)});
  }
  const Bytes lh6 = kit::ReadFile(kit::FixturePath("jlha/lh6-level2.lzh"));
  const Bytes lh7 = kit::ReadFile(kit::FixturePath("jlha/lh7-level2.lzh"));
  archives.push_back(
      {"-lh6- and -lh7-, levels 0, 1 and 2",
       kit::Build({JlhaMember(lh6, 5, 0, "RUNS6.DAT"), JlhaMember(lh7, 0, 1, "TEXT7.TXT"),
                   JlhaMember(lh7, 5, 2, "RUNS7.DAT")})});
  for (const auto &[what, archive] : archives) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(archive.empty());
    Tested clean = TestArchive(archive);
    ASSERT_TRUE(clean.ok);
    ASSERT_GE(clean.members.size(), 3u);
    int reported = 0;
    for (size_t i = 0; i < archive.size(); ++i) {
      Bytes bad = archive;
      bad[i] = static_cast<uint8_t>(bad[i] ^ 0xFF);
      Tested t = TestArchive(bad);
      if (t.ok) {
        EXPECT_TRUE(t.members == clean.members) << "byte " << i << " damaged silently";
      } else {
        ++reported;
      }
    }
    EXPECT_GT(reported, static_cast<int>(archive.size() / 2));
    // A cut is damage, unless it falls between two members: an archive may
    // end without its end mark, and then the members before the cut are all
    // there is, each of them whole.
    for (size_t n = 1; n + 1 < archive.size(); ++n) {
      Tested t = TestArchive(Bytes(archive.begin(), archive.begin() + static_cast<long>(n)));
      if (t.ok) {
        ASSERT_LT(t.members.size(), clean.members.size());
        EXPECT_TRUE(std::equal(t.members.begin(), t.members.end(), clean.members.begin()))
            << "cut at " << n << " passed silently";
      }
    }
    EXPECT_TRUE(TestArchive(Bytes(archive.begin(), archive.end() - 1)).ok);  // no end mark
  }
}

TEST(Damage, ACompressedSizePastTheEndIsDamage) {
  Bytes archive = kit::Build({kit::Stored("A", "aaaa"), kit::Stored("B", "bbbb")}, false);
  size_t second = kit::Header(kit::Stored("A", "aaaa")).size() + 4;
  archive[second + 8] = 0x10;  // B's compressed size: 4 + 4096
  kit::FixChecksum(archive, second);
  kit::Host host;
  kit::MemoryStream stream(archive);
  ASSERT_EQ(host.Open(stream), 0);
  EXPECT_EQ(host.ReadAll(stream), 1);
  EXPECT_TRUE(host.recorder.SawFailure());
  EXPECT_EQ(host.recorder.Members().size(), 2u);  // B was listed before its end was found
}

// A compressed size that would take the next header's offset past 31 bits
// (and, in 32-bit arithmetic, back to an earlier header: a walk without
// end) is damage.
// Offsets have 64 bits, so no size wraps them around: a member whose data
// runs past the end of a 32-bit stream but within its 4 GiB is listed, and
// the listing then ends as damaged (the data runs past the end); one whose
// next header lies past 4 GiB cannot be reached through the 32-bit stream,
// which the extension's last error says.
TEST(Damage, SizesPastTheStreamAreDamageOrOutOfReach) {
  Bytes archive = kit::Build({kit::Stored("A", "aaaa"), kit::Stored("B", "bbbb")});
  const auto lastError =
      reinterpret_cast<LzhxLastErrorFn>(kit::Module::Loaded().Symbol("LzhxLastError"));
  struct Case {
    uint32_t size;
    size_t listed;
    int32_t why;
  } cases[] = {{0xFFFFFFF0u, 0, LZHX_E_OUT_OF_REACH}, {0x80000000u, 1, LZHX_E_DAMAGED}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    Bytes bad = archive;
    for (int i = 0; i < 4; ++i) bad[7 + i] = static_cast<uint8_t>(c.size >> (8 * i));
    kit::FixChecksum(bad, 0);
    kit::Host host;
    kit::MemoryStream stream(bad);
    ASSERT_EQ(host.Open(stream), 0);
    EXPECT_EQ(host.ReadAll(stream), 1);
    EXPECT_EQ(host.recorder.Members().size(), c.listed);
    EXPECT_EQ(lastError(host.proc), c.why);
  }
}

}  // namespace

namespace {

// An archive cut short inside a member's compressed data: the member fails,
// and the writer has first had every byte decoded from the data that was
// there: a first part of the member, longer the later the cut, nearly all
// of it when only the last byte is missing.  Before, the window being
// filled when the input ran out was dropped: nothing of a member smaller
// than its window came out.
TEST(Damage, ACutMemberHandsOverWhatItsDataHeld) {
  struct Case {
    const char *fixture, *name;
  } cases[] = {
      {"lh1-level2.lzh", "text.txt"}, {"lh4-level2.lzh", "text.txt"},
      {"lh5-level2.lzh", "text.txt"}, {"lh5-level2.lzh", "runs.dat"},
      {"lzs-level2.lzh", "text.txt"}, {"lz5-level2.lzh", "text.txt"},
      {"lh6-far.lzh", "far.dat"},     {"lh7-far.lzh", "far.dat"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.name);
    const Bytes fixture = kit::ReadFile(kit::FixturePath(std::string("jlha/") + c.fixture));
    const Bytes input = kit::ReadFile(kit::FixturePath(std::string("jlha/inputs/") + c.name));
    // The member alone, in a level-0 header of known size.
    int k = 0;
    {
      kit::Host host;
      kit::MemoryStream stream(fixture);
      ASSERT_EQ(host.Open(stream), 0);
      ASSERT_EQ(host.ReadAll(stream), 0);
      auto listed = host.recorder.Members();
      while (k < static_cast<int>(listed.size()) &&
             listed[static_cast<size_t>(k)].name.find(c.name) == std::string::npos)
        ++k;
      ASSERT_LT(k, static_cast<int>(listed.size()));
    }
    const kit::Member m = JlhaMember(fixture, k, 0, "MEMBER.DAT");
    ASSERT_EQ(m.uncompressedSize, static_cast<int64_t>(input.size()));
    const Bytes archive = kit::Build({m});
    const size_t dataStart = kit::Header(m).size();
    const size_t packed = m.data.size();
    ASSERT_GT(packed, 8u);
    size_t before = 0;
    for (size_t kept : {packed / 4, packed / 2, packed * 3 / 4, packed - 1}) {
      SCOPED_TRACE("data cut after " + std::to_string(kept) + " of " + std::to_string(packed));
      kit::Host host;
      kit::MemoryStream stream(archive);
      ASSERT_EQ(host.Open(stream), 0);
      ASSERT_EQ(host.ReadAll(stream), 0);
      stream.endAt = dataStart + kept;
      kit::Writer w;
      kit::Progress p;
      int16_t err = -1;
      ASSERT_EQ(host.Extract(stream, 0, w, p, &err), 0);
      EXPECT_EQ(err, 1);
      ASSERT_LE(w.bytes.size(), input.size());
      EXPECT_TRUE(std::equal(w.bytes.begin(), w.bytes.end(), input.begin()))
          << "the bytes handed over are not the member's first ones";
      for (uint32_t n : w.writes) EXPECT_LE(n, 8192u);
      EXPECT_GE(w.bytes.size(), before);
      before = w.bytes.size();
      if (kept == packed / 2) {
        EXPECT_GT(w.bytes.size(), 0u);
      }
      // A writer that takes less than it is given is given nothing more.
      kit::Writer shortWriter;
      shortWriter.shortAt = 1;
      kit::Progress p2;
      err = -1;
      ASSERT_EQ(host.Extract(stream, 0, shortWriter, p2, &err), 0);
      EXPECT_EQ(err, 1);
      EXPECT_LE(shortWriter.writes.size(), 1u) << "writes after the short one";
    }
    // One byte missing: all but the last items.
    EXPECT_GT(before, input.size() * 3 / 4);
  }
}

}  // namespace

namespace {

// Decodes with a fresh start: a "-lz5-" member cut short hands over, from
// its salvage, the bytes of its matches into the window LArc starts from
// (runs of each byte value), as its full decode does.
TEST(Damage, TheSalvageOfACutMemberStartsItsWindowAfresh) {
  Bytes original;
  for (int i = 0; i < 48; ++i) {
    original.insert(original.end(), 13, static_cast<uint8_t>(i * 37 + 1));  // a run of the window
    original.push_back(static_cast<uint8_t>('a' + i % 26));
  }
  const Bytes packed = kit::EncodeLz5(original);
  const kit::Member m = kit::Compressed("-lz5-", packed, original, 0, "RUNS");
  const Bytes archive = kit::Build({m});
  kit::Host host;
  kit::MemoryStream stream(archive);
  ASSERT_EQ(host.Open(stream), 0);
  ASSERT_EQ(host.ReadAll(stream), 0);
  kit::Writer whole;
  kit::Progress p;
  int16_t err = -1;
  host.Extract(stream, 0, whole, p, &err);
  ASSERT_EQ(err, 0);
  ASSERT_EQ(whole.bytes, original);
  stream.endAt = kit::Header(m).size() + packed.size() - 1;  // the last byte missing
  kit::Writer cut;
  EXPECT_EQ(host.Extract(stream, 0, cut, p, &err), 0);
  EXPECT_EQ(err, 1);
  EXPECT_GT(cut.bytes.size(), original.size() / 2);
  EXPECT_LT(cut.bytes.size(), original.size());
  EXPECT_TRUE(std::equal(cut.bytes.begin(), cut.bytes.end(), original.begin()))
      << "the salvage decoded other bytes than the member's first ones";
}

// A read that fails ends the member's data where it failed, in the salvage
// as in the first decode: the reader asks the stream for nothing more of
// that member (whatever a later read would deliver, it is not the data
// that follows), so the writer gets the bytes decoded from the data before
// the failure only.
TEST(Damage, AFailedReadEndsTheDataInTheSalvageToo) {
  std::mt19937 engine(11);
  Bytes original(40000);
  for (uint8_t &b : original) b = static_cast<uint8_t>(engine() % 64);
  for (int windowBits : {13, 16}) {
    SCOPED_TRACE(windowBits);
    const Bytes packed = kit::EncodeLh5Family(original, windowBits);
    ASSERT_GT(packed.size(), 3 * 8192u);
    const kit::Member m =
        kit::Compressed(windowBits == 13 ? "-lh5-" : "-lh7-", packed, original, 0, "DATA");
    const Bytes archive = kit::Build({m});
    kit::Host host;
    kit::MemoryStream stream(archive);
    ASSERT_EQ(host.Open(stream), 0);
    ASSERT_EQ(host.ReadAll(stream), 0);
    // The data's reads in a clean extraction: a block of 8192 bytes each.
    const int before = stream.reads;
    const size_t sizesBefore = stream.readSizes.size();
    kit::Writer whole;
    kit::Progress p;
    int16_t err = -1;
    host.Extract(stream, 0, whole, p, &err);
    ASSERT_EQ(err, 0);
    ASSERT_EQ(whole.bytes, original);
    int firstBlock = 0;  // the read of the data's first block, from 1 in this extraction
    for (size_t i = sizesBefore; i < stream.readSizes.size() && !firstBlock; ++i)
      if (stream.readSizes[i] == 8192u) firstBlock = static_cast<int>(i - sizesBefore) + 1;
    ASSERT_GT(firstBlock, 0);
    const int blocks = static_cast<int>((packed.size() + 8191) / 8192);
    ASSERT_EQ(stream.reads - before, firstBlock + blocks - 1);  // the blocks, then no more
    // The second block's read fails in the first decode; the salvage reads
    // the first block again, and its read of the second block fails too.
    const int at = stream.reads;
    stream.failReadsAt = {at + firstBlock + 1, at + firstBlock + 3};
    kit::Writer cut;
    EXPECT_EQ(host.Extract(stream, 0, cut, p, &err), 0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(stream.reads - at, firstBlock + 3) << "a read after the failed one";
    EXPECT_GT(cut.bytes.size(), 0u);
    EXPECT_LT(cut.bytes.size(), original.size() / 2);
    EXPECT_TRUE(std::equal(cut.bytes.begin(), cut.bytes.end(), original.begin()));
  }
}

}  // namespace
