// Round trips through the test-only "-lh2-" and "-lh3-" encoders, damage to
// every byte of valid members of every method, and an archive of all eleven
// methods tested by lzhview.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "archive_builder.h"
#include "encoders.h"
#include "extract/driver.h"
#include "platform/global_memory.h"
#include "host.h"

namespace {

using kit::Bytes;
using kit::Member;

const kit::Module &Linked() {
  static kit::Module m(&VwGetRtns);
  return m;
}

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

Member Compressed(const std::string &method, const Bytes &packed, const Bytes &original,
                  const std::string &name = "C") {
  Member m;
  m.level = 2;
  m.method = method;
  m.name = name;
  m.data = packed;
  m.uncompressedSize = static_cast<int64_t>(original.size());
  m.crc = kit::Crc16(original);
  return m;
}

struct Out {
  int16_t err;
  Bytes bytes;
};

Out Extract(const Bytes &archive, uint32_t k = 0) {
  kit::Host host(Linked());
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
  Bytes input = kit::ReadFile(kit::FixturePath("jlha/inputs/text.txt"));
  ASSERT_FALSE(input.empty());
  input.resize(2500);
  std::vector<std::pair<std::string, Bytes>> members;
  for (const char *m : {"lh1", "lh4", "lh5", "lzs", "lz5", "lh6", "lh7"}) {
    Bytes archive = kit::ReadFile(kit::FixturePath(std::string("jlha/") + m + "-level2.lzh"));
    // The first member (text.txt) as stored by jLHA: header at 0, total
    // size in bytes 0-1, compressed size at 7.
    size_t header = archive[0] | (archive[1] << 8);
    uint32_t packed = archive[7] | (archive[8] << 8) | (archive[9] << 16) |
                      (static_cast<uint32_t>(archive[10]) << 24);
    members.push_back({std::string("-") + m + "-", Bytes(archive.begin() + static_cast<long>(header),
                                                         archive.begin() + static_cast<long>(header + packed))});
  }
  Bytes text = kit::ReadFile(kit::FixturePath("jlha/inputs/text.txt"));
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
  for (const char *m : {"lh1", "lh4", "lh5", "lh6", "lh7", "lzs", "lz5"}) {
    Bytes archive = kit::ReadFile(kit::FixturePath(std::string("jlha/") + m + "-level2.lzh"));
    size_t header = archive[0] | (archive[1] << 8);
    uint32_t packed = archive[7] | (archive[8] << 8) | (archive[9] << 16);
    members.push_back({std::string("-") + m + "-", Bytes(archive.begin() + static_cast<long>(header),
                                                         archive.begin() + static_cast<long>(header + packed))});
  }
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

TEST(Lzhview, ArchiveOfAllElevenMethodsTestsOk) {
  Bytes text = Text(12000, 9);
  std::vector<Member> ms;
  ms.push_back(kit::Stored("stored.txt", std::string(text.begin(), text.end()), 2));
  Member lz4 = ms[0];
  lz4.method = "-lz4-";
  lz4.name = "lz4.txt";
  ms.push_back(lz4);
  ms.push_back(Compressed("-lh2-", kit::EncodeLh2(text), text, "lh2.txt"));
  ms.push_back(Compressed("-lh3-", kit::EncodeLh3(text), text, "lh3.txt"));
  for (const char *m : {"lh1", "lh4", "lh5", "lzs", "lz5", "lh6", "lh7"}) {
    Bytes archive = kit::ReadFile(kit::FixturePath(std::string("jlha/") + m + "-level2.lzh"));
    size_t header = archive[0] | (archive[1] << 8);
    uint32_t packed = archive[7] | (archive[8] << 8) | (archive[9] << 16);
    Bytes input = kit::ReadFile(kit::FixturePath("jlha/inputs/text.txt"));
    ms.push_back(Compressed(std::string("-") + m + "-",
                            Bytes(archive.begin() + static_cast<long>(header),
                                  archive.begin() + static_cast<long>(header + packed)),
                            input, std::string(m) + ".txt"));
  }
  std::string path = ::testing::TempDir() + "eleven-methods.lzh";
  Bytes archive = kit::Build(ms);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(archive.data()),
                                              static_cast<std::streamsize>(archive.size()));
  std::string command = std::string(LZHF_LZHVIEW_PATH) + " test " + path + " > " + path + ".out";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(path + ".out");
  std::string out((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(out.find("11 members tested, 0 failed"), std::string::npos) << out;
  std::remove(path.c_str());
  std::remove((path + ".out").c_str());
}

}  // namespace
