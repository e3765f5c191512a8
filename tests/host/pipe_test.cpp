// SPDX-License-Identifier: MIT
// lzhview reads an archive that comes through a pipe: "-" is standard input,
// and an input that cannot seek (a pipe given as /dev/stdin, a process
// substitution) is copied whole to a temporary file without a name before
// the module reads it.  Every command then sees what it sees in the file;
// an input that holds no archive is never a success.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "archive_builder.h"
#include "lzhview_runner.h"

namespace {

namespace fs = std::filesystem;
using hosttest::Lzhview;
using hosttest::Result;
using hosttest::RunOptions;

bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// text with every from as to.
std::string Replaced(const std::string &text, const std::string &from, const std::string &to) {
  std::string out;
  size_t start = 0;
  for (size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size())
    out.append(text, start, at - start).append(to);
  return out.append(text, start, std::string::npos);
}

std::string AsText(const kit::Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); }

// A member larger than any one read: the copy and the module's block take
// several turns.
const std::string kLarge = [] {
  std::string s;
  for (int i = 0; s.size() < 300000; ++i) s += std::to_string(i * 7919) + " ";
  return s;
}();

std::vector<kit::Member> Members() {
  return {kit::Stored("first.txt", "one"), kit::Stored("dir/large.txt", kLarge, 2),
          kit::Stored("last.txt", "three", 1)};
}

// The same command on the archive as a file and through a pipe as "-": the
// same status and the same output, the archive's name aside.
TEST(Pipes, EveryCommandReadsTheWholeArchiveFromStandardInput) {
  hosttest::TempDir dir;
  const std::string archive = hosttest::WriteArchive(dir / "a.lzh", Members());
  // A self-extracting program: the archive after other bytes.
  kit::Bytes program(700, 0x90);
  kit::Bytes plain = kit::Build(Members());
  program.insert(program.end(), plain.begin(), plain.end());
  hosttest::WriteBytes(dir / "sfx.exe", program);
  const std::string sfx = hosttest::Utf8(dir / "sfx.exe");
  struct Case {
    const char *what;
    std::vector<std::string> args;  // "@A" the archive
    std::string file;               // the archive as a file
    std::string seen;               // in the output through the pipe
  } cases[] = {
      {"list", {"list", "@A"}, archive, "3 members, 300"},
      {"list --json", {"list", "--json", "@A"}, archive, "\"status\": \"ok\""},
      {"test", {"test", "@A"}, archive, "3 members tested, 0 failed\n"},
      // Every thread of -j reads the one copy of the pipe.
      {"test -j 4", {"test", "-j", "4", "@A"}, archive, "3 members tested, 0 failed\n"},
      {"test --json -j 4", {"test", "--json", "-j", "4", "@A"}, archive, "\"failed\": 0"},
      {"print the large member", {"print", "@A", "dir/large.txt"}, archive, kLarge},
      {"print the last member", {"print", "@A", "2"}, archive, "three"},
      {"a self-extracting program (list)",
       {"list", "@A"},
       sfx,
       "archive found at offset 700 of -\n"},
      {"a self-extracting program (test)", {"test", "@A"}, sfx, "3 members tested, 0 failed\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> fromFile, fromPipe;
    for (const std::string &a : c.args) {
      fromFile.push_back(a == "@A" ? c.file : a);
      fromPipe.push_back(a == "@A" ? "-" : a);
    }
    Result want = Lzhview(fromFile);
    RunOptions piped;
    piped.input = hosttest::ReadText(hosttest::PathOf(c.file));
    Result got = Lzhview(fromPipe, piped);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, "");
    EXPECT_TRUE(Has(got.out, c.seen)) << got.out.substr(0, 400);
    std::string expected = want.out;
    if (std::find(c.args.begin(), c.args.end(), "--json") != c.args.end()) {
      // {"archive": NAME, ...
      expected.replace(0, expected.find(", \"status\""), "{\"archive\": \"-\"");
    }
    expected = Replaced(expected, c.file, "-");
    EXPECT_TRUE(got.out == expected) << got.out.substr(0, 400) << "\nexpected:\n"
                                     << expected.substr(0, 400);
  }

  // extract from the pipe writes what the archive holds.
  RunOptions piped;
  piped.input = hosttest::ReadText(dir / "a.lzh");
  Result x = Lzhview({"extract", "-C", hosttest::Utf8(dir / "out"), "-"}, piped);
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(hosttest::Tree(dir / "out"),
            (std::vector<std::string>{"dir/", "dir/large.txt", "first.txt", "last.txt"}));
  EXPECT_EQ(hosttest::ReadText(dir / "out" / "dir" / "large.txt"), kLarge);

  // So does extract -j 4 (cat a.lzh | lzhview x -j 4 -).
  Result x4 = Lzhview({"extract", "-j", "4", "-C", hosttest::Utf8(dir / "out4"), "-"}, piped);
  EXPECT_EQ(x4.status, 0) << x4.err;
  EXPECT_EQ(x4.out, x.out);
  EXPECT_EQ(hosttest::Tree(dir / "out4"), hosttest::Tree(dir / "out"));
  EXPECT_EQ(hosttest::ReadText(dir / "out4" / "dir" / "large.txt"), kLarge);
}

// --salvage opens the module again further on in the file: through a pipe,
// on the same copy, with the same result as on the file.
TEST(Pipes, SalvageReadsOnInTheCopyOfThePipe) {
  hosttest::TempDir dir;
  kit::Bytes damaged = kit::Build({kit::Stored("first.txt", "one")});
  damaged.pop_back();  // the end mark
  const kit::Bytes garbage(100, 0x90);
  damaged.insert(damaged.end(), garbage.begin(), garbage.end());
  const kit::Bytes rest =
      kit::Build({kit::Stored("dir/large.txt", kLarge, 2), kit::Stored("last.txt", "three", 1)});
  damaged.insert(damaged.end(), rest.begin(), rest.end());
  hosttest::WriteBytes(dir / "damaged.lzh", damaged);
  const std::string file = hosttest::Utf8(dir / "damaged.lzh");
  RunOptions piped;
  piped.input = hosttest::ReadText(dir / "damaged.lzh");
  const std::vector<std::vector<std::string>> commands = {
      {"list", "--salvage", "@A"},
      {"list", "--json", "--salvage", "@A"},
      {"test", "--salvage", "@A"},
      {"test", "-j", "4", "--salvage", "@A"},
      {"extract", "--salvage", "-C", "@O", "@A"},
  };
  for (const auto &args : commands) {
    std::string shown;
    for (const auto &a : args) shown += " " + a;
    SCOPED_TRACE(shown);
    std::vector<std::string> fromFile, fromPipe;
    for (const std::string &a : args) {
      fromFile.push_back(a == "@A" ? file : a == "@O" ? hosttest::Utf8(dir / "from-file") : a);
      fromPipe.push_back(a == "@A" ? "-" : a == "@O" ? hosttest::Utf8(dir / "from-pipe") : a);
    }
    Result want = Lzhview(fromFile);
    Result got = Lzhview(fromPipe, piped);
    EXPECT_EQ(want.status, 1) << want.err;  // something was passed over
    EXPECT_EQ(got.status, want.status) << got.err;
    // The name as it stands, and in JSON (a Windows path's \ doubled).
    EXPECT_EQ(got.out, Replaced(Replaced(want.out, file, "-"), Replaced(file, "\\", "\\\\"), "-"));
    EXPECT_EQ(got.err, Replaced(want.err, file, "-"));
    EXPECT_TRUE(Has(want.err + want.out, "bytes ")) << want.err << want.out;
  }
  EXPECT_EQ(hosttest::Tree(dir / "from-pipe"),
            (std::vector<std::string>{"dir/", "dir/large.txt", "first.txt", "last.txt"}));
  EXPECT_EQ(hosttest::Tree(dir / "from-pipe"), hosttest::Tree(dir / "from-file"));
  EXPECT_EQ(hosttest::ReadText(dir / "from-pipe" / "dir" / "large.txt"), kLarge);
}

TEST(Pipes, APipeThatHoldsNoWholeArchiveIsNoSuccess) {
  kit::Bytes whole = kit::Build(Members());
  kit::Bytes cut(whole.begin(), whole.begin() + 20000);  // inside the large member's data
  struct Case {
    const char *what;
    std::string input;
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {"nothing", "", {"list", "-"}, 2, "-: not an LZH archive"},
      {"text", std::string(5000, 'x'), {"test", "-"}, 2, "-: not an LZH archive"},
      {"an archive cut short (list)",
       AsText(cut),
       {"list", "-"},
       1,
       "the archive is cut short: the data of its last member runs past the end of the file "
       "(20000 bytes)"},
      {"an archive cut short (test)", AsText(cut), {"test", "-"}, 1, "cut short"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions piped;
    piped.input = c.input;
    Result r = Lzhview(c.args, piped);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_TRUE(Has(r.err, c.says)) << r.err;
  }
}

#if !defined(_WIN32)
// A pipe by another name is copied too, into $TMPDIR, and the copy has no
// name there: nothing stays behind, and a $TMPDIR that cannot take it says so.
TEST(Pipes, APipeByAnyNameIsCopiedAndTheCopyHasNoName) {
  hosttest::TempDir dir;
  fs::create_directories(dir / "tmp");
  const std::string input = AsText(kit::Build(Members()));
  struct Case {
    const char *what;
    std::string name;    // the archive operand
    std::string tmpdir;  // TMPDIR
    int status;
    std::string out, err;  // in the output
  } cases[] = {
      {"/dev/stdin", "/dev/stdin", hosttest::Utf8(dir / "tmp"), 0, "3 members tested, 0 failed",
       ""},
      {"/dev/fd/0", "/dev/fd/0", hosttest::Utf8(dir / "tmp"), 0, "3 members tested, 0 failed", ""},
      {"-", "-", hosttest::Utf8(dir / "tmp"), 0, "3 members tested, 0 failed", ""},
      {"a $TMPDIR that does not exist", "-", hosttest::Utf8(dir / "missing"), 2, "",
       "-: cannot create a temporary file in " + hosttest::Utf8(dir / "missing") +
           ": No such file or directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions piped;
    piped.input = input;
    piped.environment = {"TMPDIR=" + c.tmpdir};
    Result r = Lzhview({"test", c.name}, piped);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(Has(r.out, c.out)) << r.out;
    EXPECT_TRUE(Has(r.err, c.err)) << r.err;
    EXPECT_TRUE(hosttest::Tree(dir / "tmp").empty());
  }
}

// "-" on a terminal: no archive will come from there.
TEST(Pipes, StandardInputOnATerminalIsNoArchive) {
  Result r = hosttest::LzhviewOnTerminal({"list", "-"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.out, "lzhview: -: standard input is a terminal, not an archive")) << r.out;
}
#endif

}  // namespace
