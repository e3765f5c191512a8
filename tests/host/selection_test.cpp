// SPDX-License-Identifier: MIT
// Choosing members as people do with other archivers: shell patterns
// against the listed path, a directory's name for everything below it,
// --exclude, names of DOS and Windows tools in either case (UNIX names
// exactly), and one line for each argument that selects nothing.
#include <gtest/gtest.h>

#include "archive_builder.h"
#include "lzhview_runner.h"

namespace {

namespace fs = std::filesystem;
using hosttest::Lzhview;
using hosttest::Result;

kit::Member Named(const std::string &name, uint8_t os) {
  kit::Member m = kit::Stored(name, name, 1);
  m.os = os;
  return m;
}

// The members that `lzhview test` tested, in the order it said them.
std::vector<std::string> Tested(const std::string &out) {
  std::vector<std::string> names;
  for (const std::string &line : hosttest::Lines(out)) {
    size_t ok = line.rfind(" ok");
    if (ok == std::string::npos || ok + 3 != line.size()) continue;
    std::string name = line.substr(0, ok);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    names.push_back(name);
  }
  return names;
}

TEST(Selection, PatternsDirectoriesExclusionsAndCase) {
  hosttest::TempDir dir;
  const std::string archive = hosttest::WriteArchive(
      dir / "a.lzh",
      {Named("README.TXT", 'M'), Named("docs\\poem.txt", 'M'), Named("docs\\sub\\Deep.txt", 0),
       Named("docsify.txt", 'M'), Named("src\\Main.c", 'U'), Named("data[1].bin", 'U')});
  const std::vector<std::string> all = {"README.TXT",  "docs/poem.txt", "docs/sub/Deep.txt",
                                        "docsify.txt", "src/Main.c",    "data[1].bin"};
  struct Case {
    std::vector<std::string> args;  // after "test ARCHIVE"; "--exclude" and its pattern too
    std::vector<std::string> tested;
    std::vector<std::string> unmatched;  // named together in one line; exit status 1
  } cases[] = {
      {{"*.txt"}, {"README.TXT", "docs/poem.txt", "docs/sub/Deep.txt", "docsify.txt"}, {}},
      {{"docs"}, {"docs/poem.txt", "docs/sub/Deep.txt"}, {}},
      {{"docs/"}, {"docs/poem.txt", "docs/sub/Deep.txt"}, {}},
      {{"docs\\sub"}, {"docs/sub/Deep.txt"}, {}},
      {{"docs/*"}, {"docs/poem.txt", "docs/sub/Deep.txt"}, {}},
      {{"d?cs/p*"}, {"docs/poem.txt"}, {}},
      {{"*/[a-e]*"}, {"docs/sub/Deep.txt"}, {}},  // "Deep" by its folded D
      {{"*.[!t]*"}, {"src/Main.c", "data[1].bin"}, {}},
      {{"*.[^t]*"}, {"src/Main.c", "data[1].bin"}, {}},
      {{"[]d]ata*"}, {"data[1].bin"}, {}},
      // DOS and Windows names (MSDOS, Unknown) in either case.
      {{"readme.txt"}, {"README.TXT"}, {}},
      {{"DOCS/SUB/deep.TXT"}, {"docs/sub/Deep.txt"}, {}},
      {{"Docs"}, {"docs/poem.txt", "docs/sub/Deep.txt"}, {}},
      {{"*.TXT"}, {"README.TXT", "docs/poem.txt", "docs/sub/Deep.txt", "docsify.txt"}, {}},
      // UNIX names exactly.
      {{"src/main.c"}, {}, {"src/main.c"}},
      {{"SRC"}, {}, {"SRC"}},
      {{"src/Main.c"}, {"src/Main.c"}, {}},
      {{"*.C"}, {}, {"*.C"}},
      // A name as listed wins over its reading as a pattern.
      {{"data[1].bin"}, {"data[1].bin"}, {}},
      {{"data[0-9].bin"}, {}, {"data[0-9].bin"}},
      {{"["}, {}, {"["}},
      {{"doc"}, {}, {"doc"}},  // a directory is a whole component
      // Numbers, and each member once, in member order.
      {{"4", "0"}, {"README.TXT", "src/Main.c"}, {}},
      {{"docs", "*"}, all, {}},
      {{"README.TXT", "readme.txt", "0"}, {"README.TXT"}, {}},
      // Exclusions, repeatable, with or without members named.
      {{"--exclude", "docs"}, {"README.TXT", "docsify.txt", "src/Main.c", "data[1].bin"}, {}},
      {{"--exclude=*.txt", "--exclude", "*.bin"}, {"src/Main.c"}, {}},
      {{"*.txt", "--exclude", "docs/sub"}, {"README.TXT", "docs/poem.txt", "docsify.txt"}, {}},
      {{"docs", "--exclude", "*"}, {}, {}},
      {{"--exclude", "nothing"}, all, {}},  // an exclusion may select nothing
      // Arguments that select nothing, named in one line; the rest still go.
      {{"*.txt", "none*", "7"},
       {"README.TXT", "docs/poem.txt", "docs/sub/Deep.txt", "docsify.txt"},
       {"none*", "7"}},
  };
  for (const Case &c : cases) {
    std::string shown;
    for (const auto &a : c.args) shown += " " + a;
    SCOPED_TRACE("lzhview test a.lzh" + shown);
    std::vector<std::string> args = {"test", archive};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = Lzhview(args);
    EXPECT_EQ(r.status, c.unmatched.empty() ? 0 : 1) << r.err;
    EXPECT_EQ(Tested(r.out), c.tested) << r.out;
    // The arguments that select nothing, all in one line.
    std::vector<std::string> said;
    std::string named;
    for (const std::string &u : c.unmatched) named += (named.empty() ? "" : ", ") + u;
    if (!named.empty()) said.push_back("lzhview: " + archive + ": no member matched " + named);
    EXPECT_EQ(hosttest::Lines(r.err), said);
  }
}

TEST(Selection, ExtractAndPrintChooseAlike) {
  hosttest::TempDir dir;
  const std::string archive = hosttest::WriteArchive(
      dir / "a.lzh", {Named("README.TXT", 'M'), Named("docs\\poem.txt", 'M'),
                      Named("docs\\sub\\deep.txt", 'M'), Named("src\\main.c", 'U')});
  Result x = Lzhview({"x", "-C", hosttest::Utf8(dir / "out"), archive, "docs/", "--exclude",
                      "*/deep*", "readme.*"});
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(hosttest::Tree(dir / "out"),
            (std::vector<std::string>{"README.TXT", "docs/", "docs/poem.txt"}));
  Result p = Lzhview({"p", archive, "*.c", "readme.txt"});
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.out, "README.TXTsrc\\main.c");  // each member's bytes are its stored name
}

}  // namespace
