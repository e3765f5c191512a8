// Round trips through the test-only "-lh2-" and "-lh3-" encoders, damage to
// every byte of valid members of every method, and both driver loops where
// there are two.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "archive_builder.h"
#include "encoders.h"
#include "extract/driver.h"
#include "platform/global_memory.h"
#include "host.h"
#include "linked_module.h"

namespace {

using kit::Bytes;
using kit::Member;

Bytes Text(size_t n, uint32_t seed) {
  static const char *words[] = {"window", "match", "tree", "leaf", "block", "the", "of", "a",
                                "position", "symbol", "LZH", "archive", "\n", "code", "bits"};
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
      Out o = Extract(kit::Build({Compressed(method, Bytes(packed.begin(), packed.begin() + static_cast<long>(n)), text)}));
      EXPECT_EQ(o.err, 1) << "cut to " << n;
    }
  }
}

// Where the driver is built twice (i686: a baseline loop, and one for SSE2
// chosen at run time), both decode every method alike.
TEST(Driver, BaselineAndSse2LoopsDecodeAlike) {
#if defined(LZHF_SSE2_DRIVER) && defined(LZHF_TEST_CONTROLS)
  Bytes text = kit::ReadFile(kit::FixturePath("jlha/inputs/text.txt"));
  ASSERT_FALSE(text.empty());
  std::vector<std::pair<std::string, Bytes>> members;
  for (const char *m : {"lh1", "lh4", "lh5", "lh6", "lh7", "lzs", "lz5"})
    members.push_back({std::string("-") + m + "-", JlhaMember(m)});
  members.push_back({"-lh3-", kit::EncodeLh3(text, 700)});
  members.push_back({"-lh2-", kit::EncodeLh2(text)});
  for (const auto &[method, packed] : members) {
    SCOPED_TRACE(method);
    for (bool baseline : {true, false}) {
      LzhMemTestSetBaselineCode(baseline ? 1 : 0);
      Out o = Extract(kit::Build({Compressed(method, packed, text)}));
      EXPECT_EQ(o.err, 0) << (baseline ? "baseline" : "SSE2");
      EXPECT_TRUE(o.bytes == text) << (baseline ? "baseline" : "SSE2");
    }
  }
  LzhMemTestSetBaselineCode(0);
#else
  GTEST_SKIP() << "one driver loop in this build";
#endif
}

}  // namespace
