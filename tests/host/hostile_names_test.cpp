// SPDX-License-Identifier: MIT
// lzhview extract against hostile member names: nothing is ever written
// outside the extraction directory, no symbolic link is followed, and each
// refusal is one clear message with exit status 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "archive_builder.h"
#include "lzhview_runner.h"

namespace fs = std::filesystem;

namespace {

using kit::Member;

struct Outcome {
  int status;
  std::string err;
};

// The archive goes into root itself and the target is root/out, so a name that climbs one level
// lands in root, where Outside finds it: "a/../../evil.txt" would become root/evil.txt. lzhview
// has to create out itself when the test has not. A second call with the same root writes its
// archive to the same path.
Outcome Extract(const fs::path &root, const std::vector<Member> &members, bool force = false) {
  std::string archive = hosttest::WriteArchive(root / "hostile.lzh", members);
  std::vector<std::string> args = {"extract"};
  if (force) args.push_back("-f");
  args.insert(args.end(), {"-q", "-C", hosttest::Utf8(root / "out"), archive});
  hosttest::Result r = hosttest::Lzhview(args);
  return {r.status, r.err};
}

// An int, so that it compares with plain literals without mixing signed and unsigned.
int Lines(const std::string &s) { return static_cast<int>(hosttest::Lines(s).size()); }

// Every regular file under root but outside root/out (the archive
// excepted).
std::vector<std::string> Outside(const fs::path &root) {
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path() == root / "out") {
      // Takes effect at the loop's next ++it, which then steps past out instead of into it;
      // without it, each properly extracted file would be reported too.
      it.disable_recursion_pending();
      continue;
    }
    // Directories do not count, so the empty root/outside of the first test leaves the result
    // empty.
    if (it->is_regular_file() && it->path().filename() != "hostile.lzh")
      found.push_back(it->path().string());
  }
  return found;
}

TEST(HostileNames, NothingLeavesTheExtractionDirectory) {
  struct Case {
    const char *what;
    // A std::string and not a const char *, because one name holds a NUL: its length of 12 (8 for
    // "good.txt", the NUL, 3 for "bad") is passed so that the bytes after the NUL reach the
    // archive.
    std::string name;
    // The header level. A level-0 header gives its own length in one byte, so the 255-byte name
    // needs level 2.
    int level;
    int status;          // lzhview's exit status
    std::string landed;  // where the member lands under out/ ("" for refused)
  } cases[] = {
      {"parent component", "../evil.txt", 0, 1, ""},
      {"parent deeper", "a/../../evil.txt", 0, 1, ""},
      {"mixed separators", "a\\..//..\\evil.txt", 2, 1, ""},
      {"absolute path", "/abs/evil.txt", 0, 0, "abs/evil.txt"},
      {"drive letter", "C:\\win\\evil.txt", 0, 0, "win/evil.txt"},
      {"control character", std::string("ctl\x01name.txt"), 0, 1, ""},
      {"escape sequence", std::string("a\x1b[2J.txt"), 0, 1, ""},
      {"NUL ends the name", std::string("good.txt\0bad", 12), 0, 0, "good.txt"},
      {"nothing but dots and separators", "./.", 0, 1, ""},
      {"dot components", "./x/./y.txt", 0, 0, "x/y.txt"},
      {"255-byte name", std::string(255, 'n'), 2, 0, std::string(255, 'n')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case, so that a file left by one cannot make another pass or fail.
    hosttest::TempDir dir;
    const fs::path &root = dir.path();
    fs::create_directories(root / "outside");
    Outcome o = Extract(root, {kit::Stored(c.name, "payload", c.level)});
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_TRUE(Outside(root).empty());
    // An empty landed chooses the checks for a refusal, so it has to go with status 1 in the
    // table. A refusal gives one line that names the archive; a name that is accepted, even if
    // shortened as "/abs/evil.txt" is to abs/evil.txt, gives no message at all.
    if (c.landed.empty()) {
      EXPECT_EQ(Lines(o.err), 1) << o.err;
      EXPECT_NE(o.err.find("refused"), std::string::npos) << o.err;
      EXPECT_NE(o.err.find("hostile.lzh"), std::string::npos) << o.err;
    } else {
      EXPECT_TRUE(fs::is_regular_file(root / "out" / c.landed)) << c.landed;
      EXPECT_EQ(o.err, "");
    }
  }
}

// Names that Windows would store under another name, or not as a file:
// lzhview.exe refuses them; elsewhere they are ordinary names.  A leading
// drive letter is dropped everywhere.
TEST(HostileNames, WindowsNameRules) {
  struct Case {
    const char *what;
    std::string name;
    std::string landed;  // where the member lands under out/ where it is allowed
    // Read only in a Windows build; elsewhere every row has to extract to landed.
    bool windowsRefuses;
  } cases[] = {
      {"':' after the first component", "dir/a:b.txt", "dir/a:b.txt", true},
      {"alternate data stream", "dir/file.txt:secret", "dir/file.txt:secret", true},
      {"drive-relative name", "C:drive.txt", "drive.txt", false},
      {"device name", "NUL", "NUL", true},
      {"device name in lower case with an extension", "nul.txt", "nul.txt", true},
      {"device name with two extensions", "Con.tar.gz", "Con.tar.gz", true},
      {"device name with a space before the extension", "AUX .txt", "AUX .txt", true},
      {"device name as a directory", "prn/x.txt", "prn/x.txt", true},
      {"serial port", "COM1", "COM1", true},
      {"printer port with an extension", "lpt9.log", "lpt9.log", true},
      {"serial port with a superscript digit", "COM\xc2\xb9.txt", "COM\xc2\xb9.txt", true},
      {"COM0 is no device", "COM0", "COM0", false},
      {"COM10 is no device", "COM10", "COM10", false},
      {"CONSOLE is no device", "CONSOLE.txt", "CONSOLE.txt", false},
      {"NULL is no device", "NULL", "NULL", false},
      {"trailing dot", "trail.", "trail.", true},
      {"trailing space", "trail ", "trail ", true},
      {"trailing dot on a directory", "dir./x.txt", "dir./x.txt", true},
      {"a character Windows does not allow", "what?.txt", "what?.txt", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    hosttest::TempDir dir;
    const fs::path &root = dir.path();
    kit::Member m = kit::Stored(c.name, "payload", 2);
    m.os = 'U';  // the names are UTF-8, as a Unix archiver stores them
    Outcome o = Extract(root, {m});
#if defined(_WIN32)
    // "NUL", for one, has to be refused here, while in other builds out/NUL has to hold the
    // payload.
    const bool refused = c.windowsRefuses;
#else
    const bool refused = false;
#endif
    EXPECT_TRUE(Outside(root).empty());
    if (refused) {
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(Lines(o.err), 1) << o.err;
      EXPECT_NE(o.err.find("refused"), std::string::npos) << o.err;
      // Tree lists directories as well, so a refused "dir./x.txt" may not leave its directory
      // behind either: the name has to be judged before anything is created.
      EXPECT_TRUE(hosttest::Tree(root / "out").empty());
    } else {
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(hosttest::ReadText(root / hosttest::PathOf("out/" + c.landed)), "payload");
    }
  }
}

TEST(HostileNames, EmptyAndDuplicateNames) {
  hosttest::TempDir dir;
  const fs::path &root = dir.path();
  Member empty = kit::Stored("", "x", 2);
  empty.noLevel2Name = true;
  Outcome e = Extract(root, {empty});
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(e.err.find("empty"), std::string::npos) << e.err;

  // Same root as the run above, which is expected to have extracted nothing. Without -f the second
  // dup.txt must not replace the first: that costs one message and status 1, but the first
  // member's file stays whole.
  Outcome d = Extract(root, {kit::Stored("dup.txt", "first"), kit::Stored("dup.txt", "second")});
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(Lines(d.err), 1) << d.err;
  std::ifstream in(root / "out" / "dup.txt");
  // The {} is the end-of-stream iterator, so this reads the whole file. If the file could not be
  // opened the string is empty and the comparison fails.
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(kept, "first");
}

#if !defined(_WIN32)
TEST(HostileNames, SymbolicLinksAreNeitherFollowedNorReplaced) {
  hosttest::TempDir dir;
  const fs::path &root = dir.path();
  // out has to be there before the run, since both links are planted in it: one to a directory
  // outside, one to a file outside.
  fs::create_directories(root / "out");
  fs::create_directories(root / "outside");
  std::ofstream(root / "outside" / "target.txt") << "keep";
  fs::create_directory_symlink(root / "outside", root / "out" / "dirlink");
  fs::create_symlink(root / "outside" / "target.txt", root / "out" / "filelink");
  // The pass with -f runs on the tree the first pass left, so the links must have survived that
  // one. Even -f, which allows overwriting, may not go through a link.
  for (bool force : {false, true}) {
    Outcome o = Extract(
        root, {kit::Stored("dirlink/evil.txt", "bad"), kit::Stored("filelink", "bad")}, force);
    EXPECT_EQ(o.status, 1);
    // One message for each of the two members: the first has a link as its parent directory, the
    // second is itself the name of a link.
    EXPECT_EQ(Lines(o.err), 2) << o.err;
    // Outside would not do here, as it would report target.txt.
    EXPECT_FALSE(fs::exists(root / "outside" / "evil.txt"));
    std::ifstream in(root / "outside" / "target.txt");
    std::string kept((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(kept, "keep");
    // Not the same check as the one on "keep": deleting the link and writing a regular file in its
    // place would leave target.txt intact but fail here.
    EXPECT_TRUE(fs::is_symlink(root / "out" / "filelink"));
  }
}
#endif

}  // namespace
