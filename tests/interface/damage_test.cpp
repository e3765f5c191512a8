// No silent failure: damage each byte of a valid archive in turn, and cut it
// at every length; what the host is told either reports the damage or gives
// back exactly the original members' bytes.
#include <gtest/gtest.h>

#include <algorithm>

#include "archive_builder.h"
#include "host.h"

namespace {

using kit::Bytes;

struct Tested {
  bool ok;                    // the listing and every extraction succeeded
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

TEST(Damage, EveryByteAndEveryCutIsReportedOrHarmless) {
  std::vector<std::pair<std::string, Bytes>> archives;
  archives.push_back({"sample (level 2, -lh5-)", kit::ReadFile(kit::FixturePath("../../samples/sample.lzh"))});
  archives.push_back({"stored, levels 0 and 1",
                      kit::Build({kit::Stored("A.TXT", "first member's text", 0),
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
TEST(Damage, SizesThatWrapTheOffsetAreDamage) {
  Bytes archive = kit::Build({kit::Stored("A", "aaaa"), kit::Stored("B", "bbbb")});
  for (uint32_t size : {0xFFFFFFF0u, 0x80000000u}) {
    Bytes bad = archive;
    for (int i = 0; i < 4; ++i) bad[7 + i] = static_cast<uint8_t>(size >> (8 * i));
    kit::FixChecksum(bad, 0);
    kit::Host host;
    kit::MemoryStream stream(bad);
    ASSERT_EQ(host.Open(stream), 0);
    EXPECT_EQ(host.ReadAll(stream), 1);
    EXPECT_TRUE(host.recorder.Members().empty());
  }
}

}  // namespace
