// SPDX-License-Identifier: MIT
// Round trips through the test-only "-lh2-" and "-lh3-" encoders, damage to
// every byte of valid members of every method, and every method with the
// processor's features on and off.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>

#include "archive_builder.h"
#include "cpu_features_off.h"
#include "encoders.h"
#include "extract/driver.h"
#include "host.h"
#include "linked_module.h"

namespace {

using kit::Bytes;
using kit::Member;

Bytes Text(size_t n, uint32_t seed) {
  static const char *words[] = {"window", "match",   "tree", "leaf",     "block",
                                "the",    "of",      "a",    "position", "symbol",
                                "LZH",    "archive", "\n",   "code",     "bits"};
  std::mt19937 r(seed);
  std::string s;
  while (s.size() < n) {
    s += words[r() % 15];
    s += ' ';
  }
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 r(seed);
  Bytes b(n);
  for (auto &c : b) c = static_cast<uint8_t>(r());
  return b;
}

Bytes Runs(size_t n, uint32_t seed) {
  std::mt19937 r(seed);
  Bytes b;
  while (b.size() < n) b.insert(b.end(), 1 + r() % 400, static_cast<uint8_t>(r()));
  b.resize(n);
  return b;
}

using kit::Compressed;

// The first member (text.txt) of the jLHA fixture of a method at level 2.
Bytes JlhaMember(const std::string &method) {
  return kit::FirstMemberData(kit::ReadFile(kit::FixturePath("jlha/" + method + "-level2.lzh")));
}

struct Out {
  int16_t err;
  Bytes bytes;
};

Out Extract(const Bytes &archive, uint32_t k = 0) {
  kit::Host host(kit::LinkedModule());
  kit::MemoryStream stream(archive);
  EXPECT_EQ(host.Open(stream), 0);
  host.ReadAll(stream);
  kit::Writer w;
  kit::Progress p;
  Out o{-1, {}};
  host.Extract(stream, k, w, p, &o.err);
  o.bytes = w.bytes;
  return o;
}

TEST(RoundTrip, Lh3AndLh2TestEncoders) {
  struct Case {
    const char *what;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"one byte", {'Z'}},
      {"text", Text(20000, 1)},
      {"random", Random(9000, 2)},
      {"long runs (escape lengths)", Runs(30000, 3)},
      // Long enough to grow the position tree to its last code, rebuild the
      // symbol tree several times and the position tree at least once.
      {"long text", Text(400000, 4)},
      {"long random", Random(120000, 5)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes lh3 = kit::EncodeLh3(c.data);
    Out a = Extract(kit::Build({Compressed("-lh3-", lh3, c.data)}));
    EXPECT_EQ(a.err, 0);
    EXPECT_TRUE(a.bytes == c.data);
    Bytes lh2 = kit::EncodeLh2(c.data);
    Out b = Extract(kit::Build({Compressed("-lh2-", lh2, c.data)}));
    EXPECT_EQ(b.err, 0);
    EXPECT_TRUE(b.bytes == c.data);
  }
}

// A member with one damaged byte, or cut short, either fails or still
// decodes to the original bytes; nothing else (and nothing unsafe) happens.
TEST(Corruption, EveryByteOfEveryMethod) {
  Bytes text = kit::ReadFile(kit::FixturePath("jlha/inputs/text.txt"));
  ASSERT_FALSE(text.empty());
  std::vector<std::pair<std::string, Bytes>> members;
  for (const char *m : {"lh1", "lh4", "lh5", "lzs", "lz5", "lh6", "lh7"})
    members.push_back({std::string("-") + m + "-", JlhaMember(m)});
  members.push_back({"-lh3-", kit::EncodeLh3(text, 700)});
  members.push_back({"-lh2-", kit::EncodeLh2(text)});
  for (const auto &[method, packed] : members) {
    SCOPED_TRACE(method);
    Out clean = Extract(kit::Build({Compressed(method, packed, text)}));
    ASSERT_EQ(clean.err, 0);
    ASSERT_TRUE(clean.bytes == text);
    int failed = 0;
    for (size_t i = 0; i < packed.size(); ++i) {
      for (int flip : {0x01, 0x80, 0xFF}) {
        Bytes bad = packed;
        bad[i] = static_cast<uint8_t>(bad[i] ^ flip);
        Out o = Extract(kit::Build({Compressed(method, bad, text)}));
        if (o.err == 0) {
          EXPECT_TRUE(o.bytes == text) << "byte " << i << " reported as success";
        } else {
          EXPECT_EQ(o.err, 1);
          ++failed;
        }
      }
    }
    EXPECT_GT(failed, static_cast<int>(packed.size()));  // most damage is caught
    for (size_t n = 0; n < packed.size(); n += 1 + packed.size() / 300) {
      Out o = Extract(kit::Build({Compressed(
          method, Bytes(packed.begin(), packed.begin() + static_cast<long>(n)), text)}));
      EXPECT_EQ(o.err, 1) << "cut to " << n;
    }
  }
}

// The adaptive methods cut short after a first block of their data: the
// salvage decodes the member again from fresh trees (the first decode left
// them counted up to the cut), so what it hands over is the member's first
// bytes, most of them.
TEST(Corruption, TheSalvageOfACutAdaptiveMemberStartsFreshTrees) {
  const Bytes data = Random(24000, 9);
  for (const auto &[method, packed] : std::vector<std::pair<std::string, Bytes>>{
           {"-lh2-", kit::EncodeLh2(data)}, {"-lh3-", kit::EncodeLh3(data, 900)}}) {
    SCOPED_TRACE(method);
    ASSERT_GT(packed.size(), 2 * 8192u);
    Member m = Compressed(method, packed, data, 0, "TEXT");
    const Bytes archive = kit::Build({m}, false);
    const Bytes cut(archive.begin(), archive.end() - 1);  // the last byte missing
    Out o = Extract(cut);
    EXPECT_EQ(o.err, 1);
    EXPECT_GT(o.bytes.size(), data.size() * 3 / 4);
    EXPECT_LT(o.bytes.size(), data.size());
    EXPECT_TRUE(std::equal(o.bytes.begin(), o.bytes.end(), data.begin()))
        << "the salvage decoded other bytes than the member's first ones";
  }
}

// A shuffle of v by engine, the same on every library.
template <class T>
void Shuffle(std::vector<T> &v, std::mt19937 &engine) {
  for (size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[engine() % i]);
}

// A block of the adaptive trees is a run of equal frequencies in one tree,
// so the blocks in use never outnumber the nodes of both trees together
// (571 + 255 for "-lh2-"), and a valid member may hold more blocks at once
// than the 627 of the largest symbol tree.  Here 219 literals counted 1 to
// 219 times, in a shuffled order, then 8256 matches, each position code c
// counted c + 1 times, of 29 lengths counted 200 to 396 times (the longest
// 20 more), shuffled: near its end the trees hold more than 627 blocks at
// once.  The member decodes whole.
TEST(RoundTrip, AnLh2MemberWhoseTreesHoldMoreThan627BlocksAtOnce) {
  std::mt19937 engine(0);
  std::vector<kit::Item> items;
  for (int s = 0; s < 219; ++s)
    for (int k = 0; k <= s; ++k) items.push_back({0, 0, static_cast<uint8_t>(s)});
  Shuffle(items, engine);
  std::vector<uint32_t> lengths;
  for (uint32_t j = 0; j < 29; ++j) lengths.insert(lengths.end(), 200 + 7 * j, 3 + j);
  lengths.resize(8256, 31);
  Shuffle(lengths, engine);
  size_t next = 0;
  for (uint32_t c = 0; c < 128; ++c)
    for (uint32_t k = 0; k <= c; ++k) items.push_back({lengths.at(next++), c * 64 + k % 64, 0});
  // The member's bytes: the window starts as spaces.
  Bytes window(8192, ' ');
  for (const kit::Item &it : items) {
    if (it.length == 0) {
      window.push_back(it.literal);
    } else {
      for (uint32_t i = 0; i < it.length; ++i)
        window.push_back(window[window.size() - it.distance - 1]);
    }
  }
  const Bytes data(window.begin() + 8192, window.end());
  int mostBlocks = 0;
  const Bytes packed = kit::EncodeLh2Items(items, &mostBlocks);
  EXPECT_GT(mostBlocks, 627);
  Out o = Extract(kit::Build({Compressed("-lh2-", packed, data)}));
  EXPECT_EQ(o.err, 0);
  EXPECT_EQ(o.bytes.size(), data.size());
  EXPECT_TRUE(o.bytes == data);
}

// The test switch turns every feature off: the queries say so while it is
// set, and report the processor again after.
TEST(CpuFeatures, SwitchTurnsEveryFeatureOff) {
  const bool sse2 = lzhf::HaveSse2(), clmul = lzhf::HaveClmul();
  {
    kit::CpuFeaturesOff off;
    EXPECT_TRUE(lzhf::CpuFeaturesOff());
    EXPECT_FALSE(lzhf::HaveSse2());
    EXPECT_FALSE(lzhf::HaveClmul());
  }
  EXPECT_EQ(lzhf::HaveSse2(), sse2);
  EXPECT_EQ(lzhf::HaveClmul(), clmul);
#if defined(LZHF_X86_FEATURES)
  if (!lzhf::CpuFeaturesOff()) {
    EXPECT_TRUE(sse2);  // every x86 processor this runs on has it
  }
#endif
}

// Every method decodes alike, and checks its CRC alike, with the processor's
// features in use (i686: the driver's SSE2 loop; x86: the CRC's carry-less
// folding) and with all of them off (the baseline loop, the table CRC).
TEST(CpuFeatures, EveryMethodDecodesAlikeWithFeaturesOff) {
  Bytes text = kit::ReadFile(kit::FixturePath("jlha/inputs/text.txt"));
  ASSERT_FALSE(text.empty());
  std::vector<std::pair<std::string, Bytes>> members;
  for (const char *m : {"lh1", "lh4", "lh5", "lh6", "lh7", "lzs", "lz5"})
    members.push_back({std::string("-") + m + "-", JlhaMember(m)});
  members.push_back({"-lh3-", kit::EncodeLh3(text, 700)});
  members.push_back({"-lh2-", kit::EncodeLh2(text)});
  // A wrong stored CRC fails either way.
  Member wrong = Compressed("-lh5-", JlhaMember("lh5"), text);
  wrong.crc = kit::Crc16(text) ^ 1;
  for (bool off : {true, false}) {
    std::optional<kit::CpuFeaturesOff> switched;
    if (off) switched.emplace();
    const char *paths = off ? "features off" : "features on";
    for (const auto &[method, packed] : members) {
      SCOPED_TRACE(method);
      Out o = Extract(kit::Build({Compressed(method, packed, text)}));
      EXPECT_EQ(o.err, 0) << paths;
      EXPECT_TRUE(o.bytes == text) << paths;
    }
    EXPECT_EQ(Extract(kit::Build({wrong})).err, 1) << paths;
  }
}

}  // namespace
