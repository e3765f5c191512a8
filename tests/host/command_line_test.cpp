// SPDX-License-Identifier: MIT
// lzhview's command line as people expect it (help, version, options and
// their errors, "--", combined short options, -C creating its directory),
// and messages that say what happened: archives that cannot be opened, a
// failed member, damage from an offset on (after any number of members),
// names that matched no member, the 16-bit member limit, an archive found
// after other bytes.
#include <gtest/gtest.h>

#include "archive_builder.h"
#include "host.h"
#include "lzhview_runner.h"

namespace {

namespace fs = std::filesystem;
using hosttest::Lzhview;
using hosttest::Result;

// An empty part is found in any text, so a row that expects "" passes this check whatever was
// printed. Where silence matters, the tests compare the whole text with "" instead.
bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// The rows with an archive share this one, which no row is meant to change: each either prints
// help or the version, or must be refused for its arguments with status 2.
TEST(CommandLine, HelpVersionAndUsageErrors) {
  hosttest::TempDir dir;
  std::string archive = hosttest::WriteArchive(dir / "a.lzh", {kit::Stored("a.txt", "a")});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // in standard output
    std::string err;  // the first line of standard error ("" for none)
  } cases[] = {
      {{"-h"}, 0, "usage: lzhview", ""},
      {{"--help"}, 0, "usage: lzhview", ""},
      {{"help"}, 0, "usage: lzhview", ""},
      {{"list", "--help"}, 0, "Exit status:", ""},
      {{"--version"}, 0, "lzhview " LZHF_TEST_VERSION "\n", ""},
      {{}, 2, "", "lzhview: no command given (list, test, extract or print)"},
      {{"-z", "list", archive}, 2, "", "lzhview: unknown option -z"},
      {{"x", "-fz", archive}, 2, "", "lzhview: unknown option -z"},
      {{"--frobnicate", "list", archive}, 2, "", "lzhview: unknown option --frobnicate"},
      {{"--json=yes", "list", archive}, 2, "", "lzhview: option --json takes no value"},
      {{"frobnicate", archive}, 2, "", "lzhview: unknown command frobnicate"},
      {{"list"}, 2, "", "lzhview: list needs an archive"},
      {{"list", archive, "a.txt"}, 2, "", "lzhview: list takes one archive and no members"},
      {{"list", "-f", archive}, 2, "", "lzhview: -f applies to extract only"},
      {{"print", "--json", archive}, 2, "", "lzhview: --json applies to list and test only"},
      {{"list", "-j", "2", archive}, 2, "", "lzhview: -j applies to extract and test only"},
      {{"x", "-j", "0", archive},
       2,
       "",
       "lzhview: option -j takes a number of threads from 1 to 64, not 0"},
      {{"t", "--jobs=65", archive},
       2,
       "",
       "lzhview: option -j takes a number of threads from 1 to 64"},
      {{"x", "-j"}, 2, "", "lzhview: option -j needs a number"},
      {{"x", "-fk", archive}, 2, "", "lzhview: -f, -k and --keep-newer say different things"},
      {{"x", "-k", "--keep-newer", archive},
       2,
       "",
       "lzhview: -f, -k and --keep-newer say different things"},
      {{"t", "-k", archive}, 2, "", "lzhview: -k applies to extract only"},
      {{"t", "--keep-newer", archive}, 2, "", "lzhview: --keep-newer applies to extract only"},
      {{"l", "--exclude", "a", archive}, 2, "", "lzhview: --exclude does not apply to list"},
      {{"x", archive, "--exclude"}, 2, "", "lzhview: option --exclude needs a value"},
      {{"print", "-q", archive}, 2, "", "lzhview: -q applies to extract and test only"},
      {{"x", archive, "-C"}, 2, "", "lzhview: option -C needs a directory"},
      {{"--names=klingon", "list", archive}, 2, "", "lzhview: unknown name encoding klingon"},
      {{"--names"}, 2, "", "lzhview: option --names needs a value"},
  };
  for (const Case &c : cases) {
    std::string shown;
    // Each argument gets a space in front, so {"x", "-j"} is traced as "lzhview x -j", the command
    // as it would be typed.
    for (const auto &a : c.args) shown += " " + a;
    SCOPED_TRACE("lzhview" + shown);
    Result r = Lzhview(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(Has(r.out, c.out)) << r.out;
    auto lines = hosttest::Lines(r.err);
    // An empty expectation asks for no standard error at all, while any other text asks for
    // exactly two lines there and nothing in standard output.
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      // One line that says what is wrong, and a hint.
      ASSERT_EQ(lines.size(), 2u) << r.err;
      // Only as much of the line as the row gives is compared, so a row may stop early: the one
      // for "-j 0" goes on to ", not 0", while the one for "--jobs=65" ends at "from 1 to 64".
      EXPECT_EQ(lines[0].substr(0, c.err.size()), c.err);
      EXPECT_EQ(lines[1], "Try 'lzhview --help' for more information.");
      EXPECT_EQ(r.out, "");
    }
  }
}

// --version names the module beside lzhview: its version string and the
// build date and time that its information query reports; a module that
// cannot be loaded is said so.
TEST(CommandLine, VersionNamesTheModule) {
  // The test asks the module for its date and time directly and then expects lzhview to print the
  // same two texts. This holds only while the test and lzhview load the same build of the module.
  const kit::Module &module = kit::Module::Loaded();
  // Both arrays are joined to a string below as zero-terminated text, so they have room for 11 and
  // 8 characters and the final zero.
  char date[12] = {}, time[9] = {};
  auto info = module.Fn<VwGetInfoFn>(LZHF_ENTRY_GET_INFO);
  ASSERT_EQ(info(date, LZHF_INFO_BUILD_DATE), 1u);
  ASSERT_EQ(info(time, LZHF_INFO_BUILD_TIME), 1u);
  Result r = Lzhview({"--version"});
  EXPECT_EQ(r.status, 0);
  auto lines = hosttest::Lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0], "lzhview " LZHF_TEST_VERSION);
  // The expected text stops at the opening bracket, because what follows names the file that was
  // loaded. The check after it looks for "lzhfilter." with its dot, which "module lzhfilter "
  // cannot satisfy, so the match has to come from that later part.
  std::string expected =
      std::string("module lzhfilter " LZHF_TEST_VERSION ", built ") + date + " " + time + " (";
  EXPECT_EQ(lines[1].substr(0, expected.size()), expected) << lines[1];
  EXPECT_TRUE(Has(lines[1], "lzhfilter.")) << lines[1];
  EXPECT_EQ(r.err, "");

  hosttest::TempDir dir;
  // Nothing is ever created under this name in the new directory, so loading it must fail.
  std::string missing = (dir / "no-module").string();
  r = Lzhview({"--module", missing, "--version"});
  EXPECT_EQ(r.status, 2);
  // The program's own version is still printed, and alone: the failure shows in the status and in
  // standard error, with no module line in the output.
  EXPECT_EQ(r.out, "lzhview " LZHF_TEST_VERSION "\n");
  EXPECT_TRUE(Has(r.err, "lzhview: cannot load the filter module " + missing)) << r.err;
}

TEST(CommandLine, OptionsAnywhereCombinedAndEndedByDoubleDash) {
  struct Case {
    const char *what;
    std::vector<std::string> args;  // "@A" the archive, "@O" the output directory
    std::vector<std::string> tree;  // what the output directory holds after
  } cases[] = {
      {"-fC DIR", {"x", "-fC", "@O", "@A"}, {"-f.txt", "b.txt"}},
      {"-qCDIR attached", {"x", "-qC@O", "@A"}, {"-f.txt", "b.txt"}},
      {"options after the operands", {"x", "@A", "-C", "@O", "-f"}, {"-f.txt", "b.txt"}},
      {"-C before the command", {"-C", "@O", "extract", "@A", "b.txt"}, {"b.txt"}},
      {"-- ends the options", {"x", "-C", "@O", "@A", "--", "-f.txt"}, {"-f.txt"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A directory for each row keeps the files of one run from showing in the next row's tree, or
    // from standing in the way of its extraction.
    hosttest::TempDir dir;
    std::string archive = hosttest::WriteArchive(
        dir / "a.lzh", {kit::Stored("-f.txt", "f"), kit::Stored("b.txt", "b")});
    // Neither "deep" nor "new" exists yet, so -C has to make the parents as well as the last
    // directory.
    std::string out = hosttest::Utf8(dir / "deep" / "new" / "out");  // -C creates it
    std::vector<std::string> args;
    for (const std::string &a : c.args) {
      if (a.find("@A") != std::string::npos)
        args.push_back(archive);
      else if (a.find("@O") != std::string::npos)
        args.push_back(a.substr(0, a.find("@O")) + out);
      else
        args.push_back(a);
    }
    Result r = Lzhview(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole tree is compared, so a row that names one member also shows that the other was
    // left out: "-- -f.txt" must give -f.txt and no b.txt.
    EXPECT_EQ(hosttest::Tree(hosttest::PathOf(out)), c.tree);
  }
  // An archive whose name starts with '-'.
  hosttest::TempDir dir;
  // The name has to be given relative to the current directory, since a full path would not begin
  // with '-' and would not need the "--".
  fs::current_path(dir.path());
  hosttest::WriteArchive(dir / "-a.lzh", {kit::Stored("x.txt", "x")});
  Result r = Lzhview({"list", "--", "-a.lzh"});
  // The test leaves the directory before dir goes out of scope, because Windows does not delete a
  // directory that is a process's current one. The checks wait until after this, so none can end
  // the test with the directory still current.
  fs::current_path(fs::temp_directory_path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "x.txt")) << r.out;
}

TEST(CommandLine, ArchivesThatCannotBeOpenedSaySo) {
  hosttest::TempDir dir;
  fs::create_directories(dir / "folder.lzh");
  // A regular file that opens and reads well but holds 5000 times the letter x, so the refusal
  // must come from its contents.
  hosttest::WriteBytes(dir / "text.txt", kit::ToBytes(std::string(5000, 'x')));
  struct Case {
    const char *what;
    std::string path;
    std::string says;
  } cases[] = {
      {"a directory", hosttest::Utf8(dir / "folder.lzh"), "is a directory, not an archive"},
      {"a missing file", hosttest::Utf8(dir / "missing.lzh"), "cannot open"},
      {"not an archive", hosttest::Utf8(dir / "text.txt"), "not an LZH archive"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const char *command : {"list", "test", "extract"}) {
      Result r = Lzhview({command, c.path});
      EXPECT_EQ(r.status, 2);
      // Usage errors end with status 2 as well, but they add a second line with a hint. Here the
      // command was right, so the message stands alone.
      ASSERT_EQ(hosttest::Lines(r.err).size(), 1u) << r.err;
      EXPECT_TRUE(Has(r.err, c.path + ": " + c.says)) << r.err;
    }
    // list --json still prints one JSON object, with the error.
    Result j = Lzhview({"list", "--json", c.path});
    EXPECT_EQ(j.status, 2);
    // The 12 characters are exactly the opening {"archive": with its space, so nothing may be
    // printed before the object.
    EXPECT_EQ(j.out.substr(0, 12), "{\"archive\": ");
    EXPECT_TRUE(Has(j.out, "\"status\": \"error\", \"error\": \"")) << j.out;
    EXPECT_TRUE(Has(j.out, c.says)) << j.out;
    // The last 15 characters are the empty member list, the closing brace and the line end. The
    // size is tested first because size() - 15 would wrap round on a shorter output and make
    // substr throw.
    EXPECT_TRUE(j.out.size() > 15 && j.out.substr(j.out.size() - 15) == "\"members\": []}\n")
        << j.out;
  }
}

TEST(CommandLine, MessagesSayWhatHappened) {
  hosttest::TempDir dir;
  // Built with false, unlike plain below, because more bytes are appended here and the messages
  // must give two.size() as the offset where the damage begins.
  kit::Bytes two = kit::Build({kit::Stored("one.txt", "1"), kit::Stored("two.txt", "22")}, false);
  // Bytes that are no header after the second member: damage from there on.
  kit::Bytes damaged = two;
  // The escape ends at the 'g', which is no hexadecimal digit, so the first byte is 0x30. It must
  // not be zero, since a zero byte there marks the end of an LZH archive and the listing would
  // finish without damage.
  for (char c : std::string("\x30garbage that is no member header at all....."))
    damaged.push_back(static_cast<uint8_t>(c));
  hosttest::WriteBytes(dir / "damaged.lzh", damaged);
  // The same after one member, and from the first header on.
  kit::Bytes one = kit::Build({kit::Stored("one.txt", "1")}, false);
  kit::Bytes damagedAfterOne = one;
  // Everything in damaged from two.size() on is the garbage alone, so the same bytes now follow a
  // single member and the damage begins at one.size().
  damagedAfterOne.insert(damagedAfterOne.end(), damaged.begin() + static_cast<long>(two.size()),
                         damaged.end());
  hosttest::WriteBytes(dir / "damaged-1.lzh", damagedAfterOne);
  kit::Bytes damagedAtOnce = one;
  // XOR with a value other than zero changes the byte whatever it was, so the checksum cannot
  // match by chance. The file must still count as a damaged archive, with status 1, and not as
  // something that is no archive, with status 2.
  damagedAtOnce[1] ^= 0x55;  // the first header's checksum
  hosttest::WriteBytes(dir / "damaged-0.lzh", damagedAtOnce);
  // The archive after 700 bytes of something else.
  kit::Bytes prefixed(700, 0x90);
  // Since 700 bytes stand before it, this archive's first header lies at offset 700, the number
  // the listing, the JSON and the extraction must all report.
  kit::Bytes plain = kit::Build({kit::Stored("one.txt", "1")});
  prefixed.insert(prefixed.end(), plain.begin(), plain.end());
  hosttest::WriteBytes(dir / "prefixed.lzh", prefixed);

  // In the totals, 3 bytes are the "1" of one.txt and the "22" of two.txt. In the row with three
  // member arguments, "0" selects the only member by its number, so the summary names just nosuch
  // and other; they make the status 1 although no member failed.
  struct Case {
    const char *what;
    std::vector<std::string> args;
    int status;
    std::string out;  // in standard output
    std::string err;  // in standard error
  } cases[] = {
      {"damage from an offset on (list)",
       {"list", hosttest::Utf8(dir / "damaged.lzh")},
       1,
       "2 members, 3 bytes (the listing stopped early)",
       "the archive is damaged from offset " + std::to_string(two.size()) +
           " on; the 2 members before it are listed"},
      {"damage after one member",
       {"list", hosttest::Utf8(dir / "damaged-1.lzh")},
       1,
       "1 member, 1 bytes (the listing stopped early)",
       "the archive is damaged from offset " + std::to_string(one.size()) +
           " on; the 1 member before it is listed"},
      {"damage at the first header",
       {"list", hosttest::Utf8(dir / "damaged-0.lzh")},
       1,
       "0 members, 0 bytes (the listing stopped early)",
       "the archive is damaged from offset 0 on; no member before it is listed"},
      {"damage from an offset on (json)",
       {"list", "--json", hosttest::Utf8(dir / "damaged.lzh")},
       1,
       "\"status\": \"damaged\", \"error\": \"the archive is damaged from offset " +
           std::to_string(two.size()),
       "damaged from offset"},
      {"damage from an offset on (test)",
       {"test", hosttest::Utf8(dir / "damaged.lzh")},
       1,
       "2 members tested, 0 failed, archive damaged",
       "damaged from offset"},
      {"a name that matched nothing is in the test summary",
       {"test", hosttest::Utf8(dir / "prefixed.lzh"), "nosuch", "0", "other"},
       1,
       "1 member tested, 0 failed; no member matched nosuch, other\n",
       "no member matched nosuch, other"},
      {"archive found after other bytes (list)",
       {"list", hosttest::Utf8(dir / "prefixed.lzh")},
       0,
       "archive found at offset 700 of ",
       ""},
      {"archive found after other bytes (json)",
       {"list", "--json", hosttest::Utf8(dir / "prefixed.lzh")},
       0,
       "\"archive_offset\": 700",
       ""},
      {"archive found after other bytes (extract)",
       {"x", "-C", hosttest::Utf8(dir / "out"), hosttest::Utf8(dir / "prefixed.lzh")},
       0,
       "archive found at offset 700 of ",
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Result r = Lzhview(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(Has(r.out, c.out)) << r.out;
    // The rows for an archive after other bytes expect silence here: where it was found is
    // reported in standard output, as information and not as an error.
    if (c.err.empty())
      EXPECT_EQ(r.err, "");
    else
      EXPECT_TRUE(Has(r.err, c.err)) << r.err;
  }
}

TEST(CommandLine, MoreMembersThanANumberCanNameIsThatLimitNotDamage) {
  hosttest::TempDir dir;
  // Two members more than the 65535 that can be listed. They are empty, which keeps the archive
  // small and makes the total 0 bytes, and they share one name, which a listing does not mind.
  std::vector<kit::Member> many(65537, kit::Stored("m", ""));
  std::string archive = hosttest::WriteArchive(dir / "many.lzh", many);
  Result r = Lzhview({"list", archive});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.out, "65535 members, 0 bytes (the listing stopped early)"))
      << r.out.substr(r.out.size() - 200);
  EXPECT_EQ(hosttest::Lines(r.err).size(), 1u) << r.err;
  EXPECT_TRUE(Has(r.err, "more than 65535 members, the most that a 16-bit member number can name"))
      << r.err;
  // The limit and damage both end the listing early with status 1, so only the wording tells them
  // apart; in JSON it is "incomplete" against "damaged".
  EXPECT_FALSE(Has(r.err, "damaged")) << r.err;
  Result j = Lzhview({"list", "--json", archive});
  EXPECT_EQ(j.status, 1);
  EXPECT_TRUE(Has(j.out, "\"status\": \"incomplete\"")) << j.out.substr(0, 200);
  // One member fewer: all of them, no complaint.
  many.resize(65535);
  archive = hosttest::WriteArchive(dir / "most.lzh", many);
  Result most = Lzhview({"list", archive});
  EXPECT_EQ(most.status, 0) << most.err;
  // The line end directly after "bytes" rules out the note that the listing stopped early.
  EXPECT_TRUE(Has(most.out, "65535 members, 0 bytes\n"));
}

}  // namespace
