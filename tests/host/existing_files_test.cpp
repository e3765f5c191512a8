// SPDX-License-Identifier: MIT
// What extract does with files that exist already, never by asking: by
// default the member fails; -f replaces; -k (--keep-old) leaves the file and
// says so in the member's line; --keep-newer replaces only a file older than
// the member.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>

#include "archive_builder.h"
#include "lzhview_runner.h"

namespace {

namespace fs = std::filesystem;
using hosttest::Lzhview;
using hosttest::Result;

using hosttest::MemberStamp;
using hosttest::SetStamp;
using hosttest::Stamp;

// Each row puts target.txt in a chosen state, extracts a member of the same name over it, and then
// checks the status, both outputs, the file's contents and time, and the whole output directory.
TEST(ExistingFiles, KeepOldKeepNewerForceOrFail) {
  // These are 18 characters, the size that the "x target.txt  18" lines report.
  const std::string kNew = "the member's bytes";
  enum Before { kNone, kOlder, kSecondOlder, kSameTime, kNewer, kDirectory };
  struct Case {
    const char *what;
    Before before;
    std::vector<std::string> options;
    int status;
    bool replaced;     // target.txt holds the member's bytes after
    std::string line;  // standard output ("" for none)
    const char *says;  // in standard error ("" for nothing there)
  } cases[] = {
      {"-k, no file before", kNone, {"-k"}, 0, true, "x target.txt  18\n", ""},
      {"-k over an older file",
       kOlder,
       {"-k"},
       0,
       false,
       "k target.txt  kept: the file exists\n",
       ""},
      {"--keep-old over a newer file",
       kNewer,
       {"--keep-old"},
       0,
       false,
       "k target.txt  kept: the file exists\n",
       ""},
      {"-k -q", kOlder, {"-kq"}, 0, false, "", ""},
      {"--keep-newer, no file before", kNone, {"--keep-newer"}, 0, true, "x target.txt  18\n", ""},
      {"--keep-newer over an older file",
       kOlder,
       {"--keep-newer"},
       0,
       true,
       "x target.txt  18\n",
       ""},
      {"--keep-newer over a file one second older",
       kSecondOlder,
       {"--keep-newer"},
       0,
       true,
       "x target.txt  18\n",
       ""},
      {"--keep-newer over a file of the member's time",
       kSameTime,
       {"--keep-newer"},
       0,
       false,
       "k target.txt  kept: the file there is as new or newer\n",
       ""},
      {"--keep-newer over a newer file",
       kNewer,
       {"--keep-newer"},
       0,
       false,
       "k target.txt  kept: the file there is as new or newer\n",
       ""},
      {"-f over a newer file", kNewer, {"-f"}, 0, true, "x target.txt  18\n", ""},
      {"no option over a file", kOlder, {}, 1, false, "", "exists (use -f to overwrite)"},
      {"-k over a directory", kDirectory, {"-k"}, 1, false, "", "exists and is not a regular file"},
      {"--keep-newer over a directory",
       kDirectory,
       {"--keep-newer"},
       1,
       false,
       "",
       "exists and is not a regular file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    hosttest::TempDir dir;
    fs::path out = dir / "out";
    fs::create_directories(out);
    // Stays 0 and unread where there is no file or a directory; otherwise it keeps the time given
    // to the file, to be compared again after the run.
    int64_t stamp = 0;
    if (c.before == kDirectory) {
      fs::create_directories(out / "target.txt");
    } else if (c.before != kNone) {
      // The times are set relative to the member's, in seconds, with 86400 for a day. The row one
      // second older must be replaced and the row with the same time kept, so a comparison that
      // allowed a second's difference would fail the first of them.
      stamp = c.before == kOlder         ? MemberStamp() - 86400
              : c.before == kSecondOlder ? MemberStamp() - 1
              : c.before == kSameTime    ? MemberStamp()
                                         : MemberStamp() + 86400;
      hosttest::WriteBytes(out / "target.txt", kit::ToBytes("old"));
      // Set after the contents are written, since writing would move the file's time to the
      // present.
      SetStamp(out / "target.txt", stamp);
    }
    std::string archive = hosttest::WriteArchive(dir / "a.lzh", {kit::Stored("target.txt", kNew)});
    std::vector<std::string> args = {"x", "-C", hosttest::Utf8(out)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(archive);
    Result r = Lzhview(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.line);
    // says is a pointer, so its first character is tested: zero there means the empty text, and
    // then standard error must be empty too.
    if (*c.says)
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    else
      EXPECT_EQ(r.err, "");
    // The directory comes first because those rows have replaced set to false and would otherwise
    // reach the last branch, which reads target.txt as a file.
    if (c.before == kDirectory) {
      EXPECT_TRUE(fs::is_directory(out / "target.txt"));
    } else if (c.replaced) {
      EXPECT_EQ(hosttest::ReadText(out / "target.txt"), kNew);
      // An extracted file takes the member's time, not the time of the run. A later --keep-newer
      // depends on this to see the file as equally new.
      EXPECT_EQ(Stamp(out / "target.txt"), MemberStamp());
    } else if (c.before != kNone) {
      EXPECT_EQ(hosttest::ReadText(out / "target.txt"), "old");
      // A kept file must keep its time as well as its bytes, and so must one that made the member
      // fail because no option was given.
      EXPECT_EQ(Stamp(out / "target.txt"), stamp);
    }
    // Nothing else: no temporary file, no NAME.part.
    std::vector<std::string> tree = hosttest::Tree(out);
    EXPECT_EQ(tree,
              (std::vector<std::string>{c.before == kDirectory ? "target.txt/" : "target.txt"}));
  }
}

TEST(ExistingFiles, KeepOldExtractsTheRestAndAgainKeepsAll) {
  hosttest::TempDir dir;
  fs::path out = dir / "out";
  fs::create_directories(out / "d");
  // The contents differ from the member's "B", so a replaced file could not pass for a kept one.
  hosttest::WriteBytes(out / "d" / "b.txt", kit::ToBytes("mine"));
  std::string archive = hosttest::WriteArchive(
      dir / "a.lzh",
      {kit::Stored("a.txt", "A"), kit::Stored("d\\b.txt", "B"), kit::Stored("c.txt", "C")});
  Result r = Lzhview({"x", "-k", "-C", hosttest::Utf8(out), archive});
  EXPECT_EQ(r.status, 0) << r.err;
  // The kept member lies between two extracted ones, which shows that keeping it neither stops the
  // run nor counts as a failure. The stored name d\b.txt is shown with a slash.
  EXPECT_EQ(r.out, "x a.txt  1\nk d/b.txt  kept: the file exists\nx c.txt  1\n");
  EXPECT_EQ(hosttest::ReadText(out / "d" / "b.txt"), "mine");
  EXPECT_EQ(hosttest::ReadText(out / "c.txt"), "C");
  // A second run leaves every file as the first made it.
  Result again = Lzhview({"x", "-k", "-C", hosttest::Utf8(out), archive});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out,
            "k a.txt  kept: the file exists\nk d/b.txt  kept: the file exists\n"
            "k c.txt  kept: the file exists\n");
  // And --keep-newer finds them all as new as the members.
  Result newer = Lzhview({"x", "--keep-newer", "-C", hosttest::Utf8(out), archive, "a.txt"});
  // Only a.txt is asked for. The first run gave its file the member's own time, and an equal time
  // is enough for the file to be kept.
  EXPECT_EQ(newer.status, 0) << newer.err;
  EXPECT_EQ(newer.out, "k a.txt  kept: the file there is as new or newer\n");
}

#if !defined(_WIN32)
// A member that -k or --keep-newer keeps makes no file, not even one
// without a name that goes again at once; a member extracted makes one.
TEST(ExistingFiles, AKeptMemberMakesNoFile) {
  struct Case {
    const char *what;
    // A difference of 0 and no file at all are separate cases, which is why this is an optional
    // and not a number with a special value.
    std::optional<int64_t> before;  // the existing file's time less the member's; none: no file
    std::vector<std::string> options;
    std::string line;
    size_t created;  // files lzhview made
  } cases[] = {
      {"-k over a file", -86400, {"-k"}, "k target.txt  kept: the file exists\n", 0},
      {"--keep-newer over a newer file",
       86400,
       {"--keep-newer"},
       "k target.txt  kept: the file there is as new or newer\n",
       0},
      {"--keep-newer over a file of the member's time",
       0,
       {"--keep-newer"},
       "k target.txt  kept: the file there is as new or newer\n",
       0},
      {"-k, no file before", std::nullopt, {"-k"}, "x target.txt  3\n", 1},
      {"--keep-newer over an older file", -86400, {"--keep-newer"}, "x target.txt  3\n", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    hosttest::TempDir dir;
    fs::path out = dir / "out";
    fs::create_directories(out);
    // This asks whether a value is present, not whether it is zero, so the row with difference 0
    // does get its file.
    if (c.before) {
      hosttest::WriteBytes(out / "target.txt", kit::ToBytes("old"));
      SetStamp(out / "target.txt", MemberStamp() + *c.before);
    }
    std::string archive = hosttest::WriteArchive(dir / "a.lzh", {kit::Stored("target.txt", "new")});
    std::vector<std::string> args = {"x", "-C", hosttest::Utf8(out)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(archive);
    // A file made and removed again would leave no trace in the directory afterwards, so the run
    // has a library preloaded and a log to write. The log lies beside out, not in it, and so does
    // not disturb the tree check.
    hosttest::RunOptions probed;
    probed.environment = {"LD_PRELOAD=" LZHF_SYNC_PROBE_PATH,
                          "LZHF_FILE_LOG=" + hosttest::Utf8(dir / "files")};
    Result r = Lzhview(args, probed);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.line);
    // The log is counted as one line for each file made: none for a kept member, one for an
    // extracted member.
    EXPECT_EQ(hosttest::Lines(hosttest::ReadText(dir / "files")).size(), c.created);
    // "old" and "new" are both 3 bytes long, so the contents are compared and not the size; a row
    // that made a file must hold the new ones.
    EXPECT_EQ(hosttest::ReadText(out / "target.txt"), c.created ? "new" : "old");
    EXPECT_EQ(hosttest::Tree(out), std::vector<std::string>{"target.txt"});
  }
}
#endif

}  // namespace
