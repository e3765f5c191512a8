// SPDX-License-Identifier: MIT
// lzhview --salvage reads on past damage: where the listing stops at a
// damaged header, at bytes that are no header, or at a member cut short,
// the module is opened again on the rest of the file as a self-extracting
// program and finds the next header that holds together; each range passed
// over is said, the members found are listed, tested and extracted, and the
// exit status is 1.
#include <gtest/gtest.h>

#include <algorithm>

#include "archive_builder.h"
#include "lzhview_runner.h"

namespace {

namespace fs = std::filesystem;
using hosttest::Lzhview;
using hosttest::Result;

kit::Bytes Bytes(const kit::Member &m) {
  kit::Bytes b = kit::Header(m);
  b.insert(b.end(), m.data.begin(), m.data.end());
  return b;
}
void Append(kit::Bytes &to, const kit::Bytes &more) {
  to.insert(to.end(), more.begin(), more.end());
}

const kit::Member kA = kit::Stored("a.txt", "the first member, whole");
const kit::Member kC = kit::Stored("c.txt", std::string(300, 'c'), 2);
const kit::Member kD = kit::Stored("d\\d.txt", std::string(2000, 'd'), 1);

// The listed names in `list` output (the lines between the heading and the
// summary).
std::vector<std::string> Listed(const std::string &out) {
  std::vector<std::string> names;
  std::vector<std::string> lines = hosttest::Lines(out);
  for (size_t i = 1; i + 1 < lines.size(); ++i)
    names.push_back(lines[i].substr(0, lines[i].find(' ')));
  return names;
}

TEST(Salvage, ReadsOnPastDamageAndSaysWhatItPassedOver) {
  hosttest::TempDir dir;
  const kit::Bytes a = Bytes(kA), c = Bytes(kC), d = Bytes(kD);
  const kit::Bytes end = {0};
  // A damaged header between the first member and the rest.
  kit::Member b = kit::Stored("b.txt", "its header checksum is wrong");
  kit::Bytes badHeader = Bytes(b);
  badHeader[1] ^= 0x40;
  kit::Bytes damaged = a;
  Append(damaged, badHeader);
  Append(damaged, c);
  Append(damaged, d);
  Append(damaged, end);
  // Bytes that are no header between members, and after the last.
  kit::Bytes garbage = a;
  Append(garbage, kit::ToBytes(std::string(100, '\x90')));
  Append(garbage, c);
  Append(garbage, d);
  Append(garbage, kit::ToBytes(std::string(77, '\x55')));
  // More bytes that are no header than the module's scan looks through at
  // once (256 KiB).
  kit::Bytes wide = a;
  Append(wide, kit::ToBytes(std::string(300000, '\x90')));
  Append(wide, c);
  Append(wide, end);
  // A member cut short: it claims 500 bytes more than it has, the header
  // of c.txt and much of d.txt's data.
  kit::Member cut = kit::Stored("cut.txt", std::string(120, 'x'));
  cut.compressedSize = 620;
  cut.uncompressedSize = 620;
  kit::Bytes cutShort = a;
  Append(cutShort, Bytes(cut));
  Append(cutShort, c);
  Append(cutShort, d);
  Append(cutShort, end);
  // A member cut short at the end of the file, with a member after it.
  kit::Member runsPast = cut;
  runsPast.compressedSize = runsPast.uncompressedSize = 100000;
  kit::Bytes pastTheEnd = a;
  Append(pastTheEnd, Bytes(runsPast));
  Append(pastTheEnd, c);
  Append(pastTheEnd, end);

  const size_t at = a.size();
  struct Case {
    const char *what;
    kit::Bytes archive;
    std::vector<std::string> listed;
    std::vector<std::string> said;  // standard error of list --salvage, after "lzhview: PATH: "
    std::string skippedJson;
    std::vector<std::string> tree;  // after extract --salvage
    std::string tested;             // test's summary
  } cases[] = {
      {"a damaged header",
       damaged,
       {"a.txt", "c.txt", "d/d.txt"},
       {"bytes " + std::to_string(at) + "-" + std::to_string(at + badHeader.size() - 1) +
        " skipped: no member header"},
       "[{\"offset\": " + std::to_string(at) + ", \"length\": " + std::to_string(badHeader.size()) +
           "}]",
       {"a.txt", "c.txt", "d/", "d/d.txt"},
       "3 members tested, 0 failed, archive damaged"},
      {"bytes that are no header, between and after",
       garbage,
       {"a.txt", "c.txt", "d/d.txt"},
       {"bytes " + std::to_string(at) + "-" + std::to_string(at + 99) +
            " skipped: no member header",
        "bytes " + std::to_string(garbage.size() - 77) + "-" + std::to_string(garbage.size() - 1) +
            " skipped: no member header"},
       "[{\"offset\": " + std::to_string(at) + ", \"length\": 100}, {\"offset\": " +
           std::to_string(garbage.size() - 77) + ", \"length\": 77}]",
       {"a.txt", "c.txt", "d/", "d/d.txt"},
       "3 members tested, 0 failed, archive damaged"},
      {"more bytes that are no header than one scan covers",
       wide,
       {"a.txt", "c.txt"},
       {"bytes " + std::to_string(at) + "-" + std::to_string(at + 299999) +
        " skipped: no member header"},
       "[{\"offset\": " + std::to_string(at) + ", \"length\": 300000}]",
       {"a.txt", "c.txt"},
       "2 members tested, 0 failed, archive damaged"},
      {"a member cut short",
       cutShort,
       {"a.txt", "cut.txt", "c.txt", "d/d.txt"},
       {"a member header at offset " + std::to_string(at + Bytes(cut).size()) +
        " lies inside the data of cut.txt, which is cut short"},
       "[]",
       {"a.txt", "c.txt", "d/", "d/d.txt"},
       "4 members tested, 1 failed, archive damaged"},
      {"a member cut short by the end of the file",
       pastTheEnd,
       {"a.txt", "cut.txt", "c.txt"},
       {"a member header at offset " + std::to_string(at + Bytes(runsPast).size()) +
        " lies inside the data of cut.txt, which is cut short"},
       "[]",
       {"a.txt", "c.txt"},
       "3 members tested, 1 failed, archive damaged"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    hosttest::WriteBytes(dir / "x.lzh", k.archive);
    const std::string path = hosttest::Utf8(dir / "x.lzh");
    std::vector<std::string> said;
    for (const std::string &line : k.said) said.push_back("lzhview: " + path + ": " + line);

    Result list = Lzhview({"list", "--salvage", path});
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(Listed(list.out), k.listed) << list.out;
    EXPECT_NE(list.out.find("(damaged parts passed over)"), std::string::npos) << list.out;
    EXPECT_EQ(hosttest::Lines(list.err), said);

    Result json = Lzhview({"list", "--json", "--salvage", path});
    EXPECT_EQ(json.status, 1);
    EXPECT_NE(json.out.find("\"status\": \"damaged\""), std::string::npos) << json.out;
    EXPECT_NE(
        json.out.find("\"archive_offset\": 0, \"skipped\": " + k.skippedJson + ", \"members\": ["),
        std::string::npos)
        << json.out;

    Result test = Lzhview({"test", "--salvage", path});
    EXPECT_EQ(test.status, 1);
    EXPECT_NE(test.out.find(k.tested), std::string::npos) << test.out;

    fs::path out = dir / "out";
    fs::remove_all(out);
    Result x = Lzhview({"x", "--salvage", "-C", hosttest::Utf8(out), path});
    EXPECT_EQ(x.status, 1) << x.err;
    EXPECT_EQ(hosttest::Tree(out), k.tree);
    EXPECT_EQ(hosttest::ReadText(out / "c.txt"), std::string(300, 'c'));
    // Without --salvage the listing stops where it did.
    Result plain = Lzhview({"list", path});
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.out.find("(the listing stopped early)"), std::string::npos) << plain.out;
    EXPECT_EQ(Listed(plain.out).size(), k.listed[1] == "cut.txt" ? 2u : 1u) << plain.out;
  }
}

// Built with a sanitizer, whose allocator keeps freed memory a while and
// whose shadow memory counts in the resident size.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SALVAGE_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SALVAGE_TEST_SANITIZED 1
#endif

// A good member, then 4,000 level-0 headers of 25 bytes whose data claims
// 0x7FFF0000 bytes (each cut short by the next, so each is a part of its
// own), then a good member z_last.txt: the salvage opens the module 4,000
// times and must list z_last.txt, say each header it found inside a cut
// member and nothing else (not that the archive is cut short), and keep no
// part's instance open after its members are recorded: the run stays
// under 64 MiB (it took 441 MiB, and failed once the platform's 65,535
// blocks were spent, after 3,855 parts).
TEST(Salvage, ThousandsOfPartsInBoundedMemory) {
  hosttest::TempDir dir;
  constexpr int kParts = 4000;
  kit::Bytes archive = Bytes(kA);
  kit::Member cut = kit::Stored("x", "");
  cut.compressedSize = cut.uncompressedSize = 0x7FFF0000;
  const kit::Bytes cutBytes = Bytes(cut);
  ASSERT_EQ(cutBytes.size(), 25u);
  for (int i = 0; i < kParts; ++i) Append(archive, cutBytes);
  Append(archive, Bytes(kit::Stored("z_last.txt", "the last member")));
  Append(archive, kit::Bytes{0});
  hosttest::WriteBytes(dir / "parts.lzh", archive);
  const std::string path = hosttest::Utf8(dir / "parts.lzh");

  std::vector<std::string> said;
  for (int i = 1; i < kParts; ++i)
    said.push_back("lzhview: " + path + ": a member header at offset " +
                   std::to_string(Bytes(kA).size() + 25 * static_cast<size_t>(i)) +
                   " lies inside the data of x, which is cut short");
  said.push_back("lzhview: " + path + ": a member header at offset " +
                 std::to_string(Bytes(kA).size() + 25 * static_cast<size_t>(kParts)) +
                 " lies inside the data of x, which is cut short");
  Result list = Lzhview({"list", "--salvage", path});
  EXPECT_EQ(list.status, 1);
  const std::vector<std::string> names = Listed(list.out);
  ASSERT_EQ(names.size(), kParts + 2u) << list.out.substr(list.out.size() - 300);
  EXPECT_EQ(names.front(), "a.txt");
  EXPECT_EQ(names.back(), "z_last.txt");
  EXPECT_EQ(hosttest::Lines(list.err), said);

  Result test = Lzhview({"test", "-q", "--salvage", path});
  EXPECT_EQ(test.status, 1);
  EXPECT_NE(test.out.find("4002 members tested, 4000 failed, archive damaged"), std::string::npos)
      << test.out;
  // The last member comes out of a part opened again for it.
  fs::path out = dir / "out";
  Result x =
      Lzhview({"x", "-q", "--salvage", "-C", hosttest::Utf8(out), path, "a.txt", "z_last.txt"});
  EXPECT_EQ(x.status, 1) << x.err;
  EXPECT_EQ(hosttest::Tree(out), (std::vector<std::string>{"a.txt", "z_last.txt"}));
  EXPECT_EQ(hosttest::ReadText(out / "z_last.txt"), "the last member");
#if !defined(SALVAGE_TEST_SANITIZED)
  constexpr long kBound = 64 * 1024;  // KiB
  for (const Result *r : {&list, &test, &x}) {
    if (r->peakKilobytes >= 0) {
      EXPECT_LT(r->peakKilobytes, kBound);
    }
  }
#endif
}

#if defined(LZHF_TEST_CONTROLS) && !defined(_WIN32)
// Every allocation of global memory in a run failing in turn (the module's
// and lzhview's: the open, the part the salvage opens to read on, the
// instance opened again to extract a member of a later part, the request
// block): each run either is the clean run, or says that memory ran out.
// Memory that runs out is never said as the archive's end or as bytes
// passed over, and never ends with status 0.
TEST(Salvage, MemoryThatRunsOutIsSaidAsThat) {
  hosttest::TempDir dir;
  kit::Bytes archive = Bytes(kA);
  kit::Member bad = kit::Stored("b.txt", "its header checksum is wrong");
  kit::Bytes badHeader = Bytes(bad);
  badHeader[1] ^= 0x40;
  Append(archive, badHeader);
  Append(archive, Bytes(kC));
  Append(archive, Bytes(kD));
  Append(archive, kit::Bytes{0});
  hosttest::WriteBytes(dir / "x.lzh", archive);
  const std::string path = hosttest::Utf8(dir / "x.lzh");
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> sayings;  // what some run must say: each failure point is reached
  } commands[] = {
      {{"list", "--salvage", path},
       {"lzhview: " + path + ": out of memory",
        // After a.txt, the scan starts at the byte after its header.
        "cannot look for the next member header (from offset 1): out of memory; the rest of "
        "the file is not listed"}},
      {{"test", "-j", "1", "--salvage", path},
       {"cannot open the archive again: out of memory",
        "out of memory: no block for the extraction request"}},
  };
  constexpr long kRuns = 100;  // more than the allocations of a run
  for (const auto &c : commands) {
    SCOPED_TRACE(c.args[0]);
    const Result clean = Lzhview(c.args);
    ASSERT_EQ(clean.status, 1);
    const std::vector<std::string> cleanLines = hosttest::Lines(clean.err);
    std::vector<bool> said(c.sayings.size(), false);
    Result last;
    for (long n = 1; n <= kRuns; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      hosttest::RunOptions options;
      options.environment = {"LZHVIEW_TEST_FAIL_ALLOCATION=" + std::to_string(n)};
      last = Lzhview(c.args, options);
      if (last.out == clean.out && last.err == clean.err) {
        EXPECT_EQ(last.status, clean.status);
        continue;
      }
      EXPECT_NE(last.status, 0);
      EXPECT_NE(last.err.find("out of memory"), std::string::npos) << last.err;
      for (const std::string &line : hosttest::Lines(last.err)) {
        const bool known =
            std::find(cleanLines.begin(), cleanLines.end(), line) != cleanLines.end();
        EXPECT_TRUE(known || line.find("out of memory") != std::string::npos) << line;
      }
      if (c.args[0] == "list") {
        const std::vector<std::string> listed = Listed(last.out), all = Listed(clean.out);
        EXPECT_TRUE(listed.size() <= all.size() &&
                    std::equal(listed.begin(), listed.end(), all.begin()))
            << last.out;
      }
      for (size_t k = 0; k < c.sayings.size(); ++k)
        said[k] = said[k] || last.err.find(c.sayings[k]) != std::string::npos;
    }
    EXPECT_EQ(last.err, clean.err) << "the runs did not reach every allocation";
    for (size_t k = 0; k < c.sayings.size(); ++k) EXPECT_TRUE(said[k]) << c.sayings[k];
  }
}
#endif

// With -j N, the members found past the damage are tested and extracted
// as with one thread: the threads take members of every part, each from an
// instance of its own on the member's part.  Damage of each kind between
// members, once and twice (three parts); the tree, its bytes, the lines,
// the messages and the exit status are those of -j 1 for every N.
TEST(Salvage, EveryNumberOfThreadsExtractsWhatItFinds) {
  hosttest::TempDir dir;
  // Members a0..aN-1 in a directory of their own, each with bytes of its
  // own (sizes from 1 to about 3 KiB, a level of each kind).
  auto group = [](const std::string &name, int n) {
    std::vector<kit::Member> ms;
    for (int i = 0; i < n; ++i) {
      const std::string number = std::to_string(i);
      ms.push_back(kit::Stored(
          name + "\\" + name + number + ".txt",
          name + number +
              std::string(static_cast<size_t>(i * 311 % 3000), static_cast<char>('a' + i % 26)),
          i % 3));
    }
    return ms;
  };
  auto bytesOf = [](const std::vector<kit::Member> &ms) {
    kit::Bytes b;
    for (const kit::Member &m : ms) Append(b, Bytes(m));
    return b;
  };
  auto treeOf = [](const std::vector<std::vector<kit::Member>> &groups) {
    std::vector<std::string> tree;
    for (const auto &g : groups) {
      std::string d = g.front().name.substr(0, g.front().name.find('\\'));
      tree.push_back(d + "/");
      for (const kit::Member &m : g) tree.push_back(d + "/" + m.name.substr(d.size() + 1));
    }
    std::sort(tree.begin(), tree.end());
    return tree;
  };
  const std::vector<kit::Member> first = group("p", 6), second = group("q", 5),
                                 third = group("r", 4);
  kit::Member bad = kit::Stored("bad.txt", "its header checksum is wrong");
  kit::Bytes badHeader = Bytes(bad);
  badHeader[1] ^= 0x40;
  const kit::Bytes noHeader = kit::ToBytes(std::string(700, '\x90'));
  // Cut short: it claims 900 bytes more than it has, the next headers and
  // data among them.
  kit::Member cut = kit::Stored("cut.txt", std::string(50, 'x'));
  cut.compressedSize = cut.uncompressedSize = 950;
  const kit::Bytes end = {0};

  struct Case {
    const char *what;
    kit::Bytes archive;
    std::vector<std::vector<kit::Member>> found;  // the groups extracted
    std::string tested;                           // test's summary
  };
  auto join = [&](std::vector<kit::Bytes> pieces) {
    kit::Bytes b;
    for (const kit::Bytes &p : pieces) Append(b, p);
    return b;
  };
  const Case cases[] = {
      {"a damaged header",
       join({bytesOf(first), badHeader, bytesOf(second), end}),
       {first, second},
       "11 members tested, 0 failed, archive damaged"},
      {"bytes that are no header",
       join({bytesOf(first), noHeader, bytesOf(second), end}),
       {first, second},
       "11 members tested, 0 failed, archive damaged"},
      {"a member cut short",
       join({bytesOf(first), Bytes(cut), bytesOf(second), end}),
       {first, second},
       "12 members tested, 1 failed, archive damaged"},
      {"damage twice: three parts",
       join({bytesOf(first), badHeader, bytesOf(second), noHeader, bytesOf(third), end}),
       {first, second, third},
       "15 members tested, 0 failed, archive damaged"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    hosttest::WriteBytes(dir / "x.lzh", c.archive);
    const std::string path = hosttest::Utf8(dir / "x.lzh");
    const std::vector<std::string> tree = treeOf(c.found);
    Result oneX, oneT;
    for (const char *jobs : {"1", "2", "4"}) {
      SCOPED_TRACE(std::string("-j ") + jobs);
      const fs::path out = dir / (std::string("out") + jobs + "-" + std::to_string(&c - cases));
      Result x = Lzhview({"x", "--salvage", "-j", jobs, "-C", hosttest::Utf8(out), path});
      EXPECT_EQ(x.status, 1) << x.err;
      EXPECT_EQ(hosttest::Tree(out), tree);
      for (const auto &g : c.found)
        for (const kit::Member &m : g) {
          std::string name = m.name;
          std::replace(name.begin(), name.end(), '\\', '/');
          EXPECT_EQ(hosttest::ReadText(out / hosttest::PathOf(name)),
                    std::string(m.data.begin(), m.data.end()))
              << name;
        }
      Result t = Lzhview({"t", "--salvage", "-j", jobs, path});
      EXPECT_EQ(t.status, 1) << t.err;
      EXPECT_NE(t.out.find(c.tested), std::string::npos) << t.out;
      if (std::string(jobs) == "1") {
        oneX = x;
        oneT = t;
        continue;
      }
      EXPECT_EQ(x.out, oneX.out);
      EXPECT_EQ(x.err, oneX.err);
      EXPECT_EQ(t.out, oneT.out);
      EXPECT_EQ(t.err, oneT.err);
    }
  }
}

TEST(Salvage, AWholeArchiveIsAsWithout) {
  hosttest::TempDir dir;
  std::string path = hosttest::WriteArchive(dir / "a.lzh", {kA, kC, kD});
  Result plain = Lzhview({"list", "--json", path});
  Result salvage = Lzhview({"list", "--json", "--salvage", path});
  EXPECT_EQ(salvage.status, 0);
  std::string expected = plain.out;
  expected.replace(expected.find(", \"members\""), 0, ", \"skipped\": []");
  EXPECT_EQ(salvage.out, expected);
  Result usage = Lzhview({"print", "--salvage", path});
  EXPECT_EQ(usage.status, 2);
}

}  // namespace
