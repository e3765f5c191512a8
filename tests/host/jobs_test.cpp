// SPDX-License-Identifier: MIT
// lzhview -j N: N threads, each with its own instance of the module on the
// archive, take the members in turn.  Whatever N, the output tree (names,
// bytes, times), the lines, the messages and the exit status are those of
// -j 1: on every fixture, on an archive of many members with failing and
// refused ones among them, and on members whose targets collide (the same
// name, names that differ only in case, a file and a directory of one
// name), which end as they do one after another.  The suite runs under
// ThreadSanitizer (preset tsan) and wine (preset win32) too.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>

#include "archive_builder.h"
#include "lzhview_runner.h"
#include "memory_stream.h"

namespace {

namespace fs = std::filesystem;
using hosttest::Lzhview;
using hosttest::Result;

// Each file and directory under root with its bytes and time.
std::vector<std::string> Contents(const fs::path &root) {
  std::vector<std::string> out;
  for (const std::string &entry : hosttest::Tree(root)) {
    if (entry.back() == '/') {
      out.push_back(entry);
      continue;
    }
    fs::path p = root / hosttest::PathOf(entry);
    // What --keep-broken keeps has the time it was written at, not the
    // member's.
    if (entry.size() > 5 && entry.substr(entry.size() - 5) == ".part") {
      out.push_back(entry + " " + hosttest::ReadText(p));
      continue;
    }
    auto stamp =
        std::chrono::duration_cast<std::chrono::seconds>(fs::last_write_time(p).time_since_epoch())
            .count();
    out.push_back(entry + " @" + std::to_string(stamp) + " " + hosttest::ReadText(p));
  }
  return out;
}

// Runs the command with -j 1 and with each larger N, each into a directory
// of its own prepared by `prepare`, and expects the same of each.  The
// archive goes in place of "@A" among the options, else last.
void ExpectSameAsOneThread(const std::string &what, const std::string &archive,
                           std::vector<std::string> options, int status,
                           const std::function<void(const fs::path &)> &prepare = nullptr) {
  SCOPED_TRACE(what);
  hosttest::TempDir dir;
  Result one;
  std::vector<std::string> tree;
  for (const char *jobs : {"1", "2", "8", "64"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    fs::path out = dir / (std::string("out") + jobs);
    fs::create_directories(out);
    if (prepare) prepare(out);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-j", jobs});
    if (args[0] == "x") args.insert(args.end(), {"-C", hosttest::Utf8(out)});
    // The archive in place of "@A", else last.
    auto at = std::find(args.begin(), args.end(), "@A");
    if (at != args.end())
      *at = archive;
    else
      args.push_back(archive);
    Result r = Lzhview(args);
    EXPECT_EQ(r.err.find("ThreadSanitizer"), std::string::npos) << r.err;
    if (std::string(jobs) == "1") {
      one = r;
      tree = Contents(out);
      EXPECT_EQ(r.status, status) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, one.status) << r.err;
    EXPECT_EQ(r.out, one.out);
    EXPECT_EQ(r.err, one.err);
    EXPECT_EQ(Contents(out), tree);
  }
}

kit::Member Member(const std::string &name, const std::string &content) {
  kit::Member m = kit::Stored(name, content, 2);
  m.dosTime = static_cast<uint16_t>(0x6000 + name.size());  // a time of its own
  return m;
}

// Member i of the many: dN/sN/fN.txt.
std::string Place(int i, const char *separator) {
  std::string name = "d";
  name += std::to_string(i % 13);
  name += separator;
  name += "s";
  name += std::to_string(i % 5);
  name += separator;
  name += "f";
  name += std::to_string(i);
  name += ".txt";
  return name;
}

TEST(Jobs, EveryFixtureAsWithOneThread) {
  std::vector<std::string> archives;
  for (const auto &e : fs::directory_iterator(kit::FixturePath("jlha")))
    if (e.path().extension() == ".lzh") archives.push_back(hosttest::Utf8(e.path()));
  archives.push_back(kit::FixturePath("../../samples/sample.lzh"));
  ASSERT_GT(archives.size(), 20u);
  for (const std::string &a : archives) {
    ExpectSameAsOneThread(a + " extract", a, {"x"}, 0);
    ExpectSameAsOneThread(a + " test", a, {"t"}, 0);
  }
}

TEST(Jobs, ManyMembersWithFailuresAsWithOneThread) {
  hosttest::TempDir dir;
  std::vector<kit::Member> ms;
  for (int i = 0; i < 400; ++i) {
    std::string name = Place(i, "\\");
    kit::Member m =
        Member(name, std::string(static_cast<size_t>(i * 37 % 3000), char('a' + i % 26)));
    if (i % 17 == 3) m.crc = kit::Crc16(m.data) ^ 0x0101;  // fails
    if (i % 29 == 5) m.method = "-lhx-";                   // not decoded
    ms.push_back(m);
  }
  ms.push_back(Member("..\\escape.txt", "refused"));
  ms.push_back(Member("ctl\x07.txt", "refused"));
  ms.push_back(Member("alone\\dir\\only.txt", "x"));
  ms.back().crc = 0;  // fails: its directories go again
  const std::string archive = hosttest::WriteArchive(dir / "many.lzh", ms);
  ExpectSameAsOneThread("extract", archive, {"x"}, 1);
  ExpectSameAsOneThread("extract -q --keep-broken", archive, {"x", "-q", "--keep-broken"}, 1);
  ExpectSameAsOneThread("test", archive, {"t"}, 1);
  ExpectSameAsOneThread("test --json", archive, {"t", "--json"}, 1);
  ExpectSameAsOneThread("extract chosen", archive,
                        {"x", "@A", "d1", "d2/s2", "--exclude", "*7.txt"}, 1);
  // Over files that are there already: some older, some newer.
  auto prepare = [](const fs::path &out) {
    for (int i = 0; i < 400; i += 3) {
      fs::path p = out / hosttest::PathOf(Place(i, "/"));
      fs::create_directories(p.parent_path());
      std::ofstream(p) << "there before";
      // Older than the members (2001) or newer (2033).
      fs::last_write_time(p,
                          std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point(
                              std::chrono::seconds(i % 2 ? 1000000000 : 2000000000))));
    }
  };
  ExpectSameAsOneThread("over files, no option", archive, {"x"}, 1, prepare);
  ExpectSameAsOneThread("over files, -f", archive, {"x", "-f"}, 1, prepare);
  ExpectSameAsOneThread("over files, -k", archive, {"x", "-k"}, 1, prepare);
  ExpectSameAsOneThread("over files, --keep-newer", archive, {"x", "--keep-newer"}, 1, prepare);
}

TEST(Jobs, MembersWhoseTargetsCollideEndAsOneAfterAnother) {
  hosttest::TempDir dir;
  std::vector<kit::Member> ms = {
      Member("same.txt", "first"),     Member("other\\a.txt", "a"),
      Member("same.txt", "second"),    Member("dir", "a file named dir"),
      Member("dir\\inside.txt", "x"),  Member("Case.txt", "upper"),
      Member("case.txt", "lower"),     Member("sub\\deeper\\f", "f"),
      Member("sub\\deeper", "a file"), Member("same.txt", "third"),
  };
  kit::Member broken = Member("same.txt", "broken");
  broken.crc = kit::Crc16(broken.data) ^ 1;
  ms.push_back(broken);
  for (int i = 0; i < 30; ++i) {
    const std::string number = std::to_string(i);
    std::string name = "n";
    name += number;
    ms.push_back(Member(name, number));
  }
  const std::string archive = hosttest::WriteArchive(dir / "collide.lzh", ms);
  ExpectSameAsOneThread("extract", archive, {"x"}, 1);
  ExpectSameAsOneThread("extract -f", archive, {"x", "-f"}, 1);
  ExpectSameAsOneThread("extract -f --keep-broken", archive, {"x", "-f", "--keep-broken"}, 1);
  ExpectSameAsOneThread("extract -k", archive, {"x", "-k"}, 1);
}

#if !defined(_WIN32)
// A write that fails (past a file-size limit) ends its member's file, and
// only that: the member before it and those after it are extracted whole,
// on one thread (where the member's decoding runs ahead of its file, and
// stops when its file fails) as on several.  The failing member is larger
// than the memory the decoding runs ahead in (4 MiB), and so is one that
// does not fail: it goes through that memory in turns.
TEST(Jobs, AWriteThatFailsEndsOnlyItsMember) {
  hosttest::TempDir dir;
  const std::string big(6u << 20, 'B');
  std::vector<kit::Member> ms = {Member("a.txt", "before"), Member("big.bin", big)};
  for (int i = 0; i < 150; ++i) ms.push_back(Member(Place(i, "\\"), std::to_string(i * 7919)));
  const std::string archive = hosttest::WriteArchive(dir / "big.lzh", ms);
  struct Case {
    const char *what;
    long limit;
    int status;
    std::string said;
  } cases[] = {
      {"no limit", -1, 0, ""},
      {"a limit of 1 MiB", 1l << 20, 1,
       "lzhview: " + archive + ": big.bin: cannot write the file: File too large\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const char *jobs : {"1", "2", "4"}) {
      SCOPED_TRACE(std::string("-j ") + jobs);
      const fs::path out = dir / (std::string("out") + jobs + "-" + std::to_string(c.limit));
      hosttest::RunOptions options;
      options.fileSizeLimit = c.limit;
      Result r = Lzhview({"x", "-q", "-j", jobs, "-C", hosttest::Utf8(out), archive}, options);
      EXPECT_EQ(r.status, c.status) << r.err;
      EXPECT_EQ(r.err, c.said);
      EXPECT_EQ(hosttest::ReadText(out / "a.txt"), "before");
      EXPECT_EQ(fs::exists(out / "big.bin"), c.limit < 0);
      if (c.limit < 0) {
        EXPECT_TRUE(hosttest::ReadText(out / "big.bin") == big);
      }
      for (int i = 0; i < 150; ++i)
        EXPECT_EQ(hosttest::ReadText(out / hosttest::PathOf(Place(i, "/"))),
                  std::to_string(i * 7919))
            << i;
    }
  }
}
#endif

}  // namespace
