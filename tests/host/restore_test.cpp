// SPDX-License-Identifier: MIT
// What extract restores beside the bytes, with GNU tar's defaults: the
// directories (empty ones too) with their modes and times, given after
// their contents; the files' permission bits (as root as stored, otherwise
// less the set-id bits and the umask); the owners as root (by name where
// the name exists here, else by number; --no-same-owner none); the Unix
// time to the second; the symbolic links as stored, with their own times.
// Nothing is ever written through a link, whoever made it: lhasa's three
// link attacks write nothing outside the target.  Where Debian's lhasa is
// installed, `lha x` of the same archive gives the same tree.  On Windows:
// the MS-DOS attributes, and a link made or the member named as not
// extracted.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "lzhview_runner.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using hosttest::Lzhview;
using hosttest::Result;
using hosttest::RunOptions;

constexpr uint32_t kTime = 1600000001;  // an odd second, which a DOS time cannot hold

// A file as LHa for UNIX stores it at level 2: the directory in its own
// header, then the mode.
kit::Member UnixFile(const std::string &path, const std::string &content, uint16_t mode,
                     uint32_t unixTime = kTime) {
  const size_t slash = path.rfind('/');
  kit::Member m = kit::Stored(path.substr(slash + 1), content, 2);
  m.os = 'U';
  m.unixTime = unixTime;
  if (slash != std::string::npos) m.ext.push_back(kit::Directory(path.substr(0, slash + 1)));
  m.ext.push_back(kit::UnixMode(static_cast<uint16_t>(0100000 | mode)));
  return m;
}

kit::Member UnixDirectory(const std::string &path, uint16_t mode, uint32_t unixTime) {
  kit::Member m = kit::Stored("", "", 2);
  m.method = "-lhd-";
  m.os = 'U';
  m.unixTime = unixTime;
  m.ext = {kit::Directory(path + "/"), kit::UnixMode(static_cast<uint16_t>(040000 | mode))};
  return m;
}

kit::Member Link(const std::string &name, const std::string &target, int level,
                 uint32_t unixTime = kTime) {
  kit::Member m = kit::Symlink(name, target, level);
  m.unixTime = unixTime;
  return m;
}

#if !defined(_WIN32)
// A link split between two headers' fields: "name|" in the level-2
// directory header, the target in the file name.
kit::Member SplitLink(const std::string &name, const std::string &target) {
  kit::Member m = kit::Symlink("x", "y", 2);
  m.name = target;
  m.unixTime = kTime;
  m.ext = {kit::Directory(name + "|"), kit::UnixMode(0120777)};
  return m;
}

// What is on disk at one path, as lstat sees it.
struct Node {
  char type = '?';  // 'f', 'd', 'l'
  unsigned mode = 0;
  int64_t mtime = 0;
  std::string target;  // a link's
  unsigned uid = 0, gid = 0;
  std::string content;  // a file's
  bool operator==(const Node &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Node &n) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", n.mode);
  return out << n.type << " " << mode << " " << n.mtime << " " << n.uid << ":" << n.gid << " -> '"
             << n.target << "' '" << n.content << "'";
}

using Snapshot = std::map<std::string, Node>;

// Every path under root, without following a link.
Snapshot Take(const fs::path &root) {
  Snapshot s;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const fs::path full = it->path();
    struct stat st;
    if (lstat(full.c_str(), &st) != 0) continue;
    Node n;
    n.type = S_ISDIR(st.st_mode)   ? 'd'
             : S_ISLNK(st.st_mode) ? 'l'
             : S_ISREG(st.st_mode) ? 'f'
                                   : '?';
    n.mode = S_ISLNK(st.st_mode) ? 0 : st.st_mode & 07777;
    n.mtime = st.st_mtime;
    n.uid = st.st_uid;
    n.gid = st.st_gid;
    if (n.type == 'l') n.target = fs::read_symlink(full).string();
    if (n.type == 'f') n.content = hosttest::ReadText(full);
    s[full.lexically_relative(root).generic_string()] = n;
  }
  return s;
}

// The paths of a snapshot.
std::vector<std::string> Paths(const Snapshot &s) {
  std::vector<std::string> paths;
  for (const auto &[path, node] : s) paths.push_back(path);
  return paths;
}

bool HaveLha() {
  std::FILE *probe = popen("command -v lha", "r");
  char found[256] = {};
  const bool have = probe && std::fgets(found, sizeof found, probe) != nullptr;
  if (probe) pclose(probe);
  return have;
}

// lhasa's `lha x` of the archive, run in dir; its exit status.
int LhaExtract(const std::string &archive, const fs::path &dir) {
  fs::create_directories(dir);
  const std::string command = "cd '" + dir.string() + "' && lha xq '" + archive + "' 2>&1";
  std::FILE *lha = popen(command.c_str(), "r");
  if (!lha) return -1;
  char block[4096];
  while (std::fread(block, 1, sizeof block, lha) > 0) {
  }
  return pclose(lha);
}

// The entries whose modes, times and links every case shares: files of
// several modes, an empty directory, directories whose mode and time come
// after their contents (one without write permission), and links at each
// level and split between two headers.
std::vector<kit::Member> Entries() {
  return {
      UnixDirectory("ro", 0555, 1500000000),
      UnixFile("ro/inside.txt", "in a read-only directory", 0644, 1500000100),
      UnixDirectory("ro/deeper", 0750, 1500000200),
      UnixFile("ro/deeper/x.txt", "deeper", 0600, 1500000300),
      UnixDirectory("empty", 0700, 1400000000),
      UnixFile("read-only.txt", "r--r--r--", 0444),
      UnixFile("script.sh", "#!/bin/sh\n", 0755),
      UnixFile("group.txt", "rw-rw----", 0660),
      Link("l0", "read-only.txt", 0),
      Link("l1", "ro/inside.txt", 1),
      Link("ro/deeper/l2", "../inside.txt", 2, 1500000400),
      SplitLink("l3", "script.sh"),
      Link("dangling", "no/such/file", 2),
  };
}

// What Entries gives as root (times of level-0 and level-1 links are DOS
// times: not checked).
std::map<std::string, Node> Expected() {
  auto file = [](unsigned mode, int64_t t, const std::string &content) {
    Node n;
    n.type = 'f';
    n.mode = mode;
    n.mtime = t;
    n.content = content;
    return n;
  };
  auto dir = [](unsigned mode, int64_t t) {
    Node n;
    n.type = 'd';
    n.mode = mode;
    n.mtime = t;
    return n;
  };
  auto link = [](const std::string &target, int64_t t) {
    Node n;
    n.type = 'l';
    n.target = target;
    n.mtime = t;
    return n;
  };
  return {
      {"ro", dir(0555, 1500000000)},
      {"ro/inside.txt", file(0644, 1500000100, "in a read-only directory")},
      {"ro/deeper", dir(0750, 1500000200)},
      {"ro/deeper/x.txt", file(0600, 1500000300, "deeper")},
      {"empty", dir(0700, 1400000000)},
      {"read-only.txt", file(0444, kTime, "r--r--r--")},
      {"script.sh", file(0755, kTime, "#!/bin/sh\n")},
      {"group.txt", file(0660, kTime, "rw-rw----")},
      {"l0", link("read-only.txt", -1)},
      {"l1", link("ro/inside.txt", -1)},
      {"ro/deeper/l2", link("../inside.txt", 1500000400)},
      // The directory header's "l3|" and the name's "script.sh" join with
      // a separator between them, as lhasa reads them too.
      {"l3", link("/script.sh", kTime)},
      {"dangling", link("no/such/file", kTime)},
  };
}

// The nodes without what the comparison leaves out: owners, and the times
// of links whose headers hold no Unix time (-1 expected).
Snapshot Comparable(Snapshot s, const std::map<std::string, Node> &expected) {
  for (auto &[path, n] : s) {
    n.uid = n.gid = 0;
    auto at = expected.find(path);
    if (at != expected.end() && at->second.mtime == -1) n.mtime = -1;
  }
  return s;
}

TEST(Restore, DirectoriesFilesAndLinksAsStoredWhateverTheThreads) {
  if (geteuid() != 0) GTEST_SKIP() << "the stored modes as such need root (tar's default)";
  hosttest::TempDir dir;
  const std::string archive = hosttest::WriteArchive(dir / "a.lzh", Entries());
  const std::map<std::string, Node> expected = Expected();
  Snapshot first;
  for (const char *jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    const fs::path out = dir / (std::string("out") + jobs);
    Result r = Lzhview({"extract", "-j", jobs, "-C", out.string(), archive});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Each entry in archive order: a directory with '/', a link with its target.
    EXPECT_NE(r.out.find("x ro/\nx ro/inside.txt  24\nx ro/deeper/\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("x empty/\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("x l3 -> /script.sh\n"), std::string::npos) << r.out;
    const Snapshot got = Comparable(Take(out), expected);
    EXPECT_EQ(got, Snapshot(expected.begin(), expected.end()));
    if (first.empty())
      first = Take(out);
    else
      EXPECT_EQ(Take(out), first);
  }
  // lhasa makes the same tree of the same archive, with the same modes,
  // targets and file times; it dates neither links nor the directories
  // it writes into (their times are its extraction's).
  if (!HaveLha()) GTEST_SKIP() << "no lha (Debian's lhasa) to compare with";
  const fs::path theirs = dir / "lhasa";
  ASSERT_EQ(LhaExtract(archive, theirs), 0);
  auto filesTimed = [&](Snapshot s) {
    s = Comparable(s, expected);
    for (auto &entry : s)
      if (entry.second.type != 'f') entry.second.mtime = 0;
    return s;
  };
  EXPECT_EQ(filesTimed(Take(theirs)), filesTimed(first));
}

TEST(Restore, ModesLessTheUmaskAndSetIdBitsWhenNotRoot) {
  struct Case {
    uint16_t stored;
    unsigned asRoot, asUser;  // with the umask 022
  } cases[] = {
      {0644, 0644, 0644},   {0666, 0666, 0644},    {04755, 04755, 0755},
      {02775, 02775, 0755}, {01777, 01777, 01755}, {0400, 0400, 0400},
  };
  const mode_t old = umask(022);
  std::vector<kit::Member> members;
  for (const Case &c : cases) {
    char name[16];
    std::snprintf(name, sizeof name, "m%04o", c.stored);
    members.push_back(UnixFile(name, "x", c.stored));
  }
  kit::Member dos = kit::Stored("NOMODE.TXT", "no mode stored");  // 0666 less the umask
  members.push_back(dos);
  hosttest::TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  const std::string archive = hosttest::WriteArchive(dir / "a.lzh", members);
  for (bool root : {true, false}) {
    if (root && geteuid() != 0) continue;
    SCOPED_TRACE(root ? "as root" : "as another user");
    const fs::path out = dir / (root ? "root" : "user");
    fs::create_directories(out);
    fs::permissions(out, fs::perms::all);
    RunOptions how;
    how.unprivileged = !root;
    Result r = Lzhview({"extract", "-q", "-C", out.string(), archive}, how);
    EXPECT_EQ(r.status, 0) << r.err;
    const Snapshot got = Take(out);
    for (const Case &c : cases) {
      char name[16];
      std::snprintf(name, sizeof name, "m%04o", c.stored);
      ASSERT_EQ(got.count(name), 1u) << name;
      EXPECT_EQ(got.at(name).mode, root ? c.asRoot : c.asUser) << name;
      EXPECT_EQ(got.at(name).mtime, kTime) << name;
    }
    ASSERT_EQ(got.count("NOMODE.TXT"), 1u);
    EXPECT_EQ(got.at("NOMODE.TXT").mode, 0644u);
  }
  umask(old);
}

TEST(Restore, OwnersAsRootByNameElseByNumber) {
  if (geteuid() != 0) GTEST_SKIP() << "only root gives files other owners (tar's default)";
  // A user and a group that this system has, and ids that no name here
  // needs to have.
  const struct passwd *daemonUser = getpwnam("daemon");
  const struct group *daemonGroup = getgrnam("daemon");
  if (!daemonUser || !daemonGroup) GTEST_SKIP() << "no user and group \"daemon\" here";
  const unsigned du = daemonUser->pw_uid, dg = daemonGroup->gr_gid;
  auto owned = [](const std::string &name, uint16_t uid, uint16_t gid, const char *user,
                  const char *group) {
    kit::Member m = UnixFile(name, "x", 0644);
    m.ext.push_back(kit::UnixOwner(gid, uid));
    if (user) m.ext.push_back(kit::UnixUserName(user));
    if (group) m.ext.push_back(kit::UnixGroupName(group));
    return m;
  };
  kit::Member dirOwned = UnixDirectory("d", 0755, kTime);
  dirOwned.ext.push_back(kit::UnixOwner(4321, 4321));
  kit::Member linkOwned = Link("link", "by-number", 2);
  linkOwned.ext.push_back(kit::UnixOwner(4322, 4322));
  hosttest::TempDir dir;
  const std::string archive = hosttest::WriteArchive(
      dir / "a.lzh", {owned("by-name", 1234, 2345, "daemon", "daemon"),
                      owned("unknown-names", 1234, 2345, "no-such-user-x", "no-such-group-x"),
                      owned("by-number", 1234, 2345, nullptr, nullptr), dirOwned, linkOwned,
                      UnixFile("no-owner", "x", 0644)});
  struct Case {
    const char *what;
    std::vector<std::string> options;
    std::map<std::string, std::pair<unsigned, unsigned>> owners;
  } cases[] = {
      {"as stored",
       {},
       {{"by-name", {du, dg}},
        {"unknown-names", {1234, 2345}},
        {"by-number", {1234, 2345}},
        {"d", {4321, 4321}},
        {"link", {4322, 4322}},
        {"no-owner", {0, 0}}}},
      {"--no-same-owner",
       {"--no-same-owner"},
       {{"by-name", {0, 0}}, {"by-number", {0, 0}}, {"d", {0, 0}}, {"link", {0, 0}}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = dir / "out";
    fs::remove_all(out);
    std::vector<std::string> args = {"extract", "-q", "-C", out.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(archive);
    Result r = Lzhview(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const Snapshot got = Take(out);
    for (const auto &[path, owner] : c.owners) {
      ASSERT_EQ(got.count(path), 1u) << path;
      EXPECT_EQ(std::make_pair(got.at(path).uid, got.at(path).gid), owner) << path;
    }
  }
  // lhasa gives the same owners where no name decides (it takes the
  // numbers always; tar, and lzhview, a name that this system has).
  if (!HaveLha()) GTEST_SKIP() << "no lha (Debian's lhasa) to compare with";
  const fs::path theirs = dir / "lhasa";
  ASSERT_EQ(LhaExtract(archive, theirs), 0);
  Result r = Lzhview({"extract", "-q", "-C", (dir / "ours").string(), archive});
  ASSERT_EQ(r.status, 0) << r.err;
  const Snapshot a = Take(theirs), b = Take(dir / "ours");
  for (const char *path : {"by-number", "unknown-names", "d"}) {  // lhasa leaves links to root
    ASSERT_TRUE(a.count(path) && b.count(path)) << path;
    EXPECT_EQ(std::make_pair(a.at(path).uid, a.at(path).gid),
              std::make_pair(b.at(path).uid, b.at(path).gid))
        << path;
  }
}

// lhasa's three attacks: a link and then a file of the same name; a link
// with ".." and then a file through it; a link to an absolute path and
// then a file through it.  Whatever -f and -j say, nothing lands outside,
// the links stay links and the file through one is refused.
TEST(Restore, LinkAttacksWriteNothingOutside) {
  hosttest::TempDir dir;
  const fs::path outside = dir / "outside";
  struct Case {
    const char *what;
    std::vector<kit::Member> members;
    const char *link;     // the link the archive makes
    const char *refused;  // the member that must fail
  } cases[] = {
      {"a link, then a file of its name",
       {Link("victim", (outside / "target.txt").string(), 2), kit::Stored("victim", "bad", 2)},
       "victim",
       "victim: refused: victim exists as a symbolic link"},
      {"a link with .., then a file through it",
       {Link("up", "../outside", 2), kit::Stored("up/target.txt", "bad", 2)},
       "up",
       "up/target.txt: refused: up is a symbolic link or not a directory"},
      {"a link to an absolute path, then a file through it",
       {Link("abs", outside.string(), 0), kit::Stored("abs/target.txt", "bad", 2)},
       "abs",
       "abs/target.txt: refused: abs is a symbolic link or not a directory"},
  };
  for (const Case &c : cases)
    for (const char *force : {"", "-f"})
      for (const char *jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string(c.what) + " " + force + " -j " + jobs);
        fs::remove_all(outside);
        fs::create_directories(outside);
        hosttest::WriteBytes(outside / "target.txt", kit::ToBytes("keep"));
        const fs::path out = dir / "out";
        fs::remove_all(out);
        const std::string archive = hosttest::WriteArchive(dir / "a.lzh", c.members);
        std::vector<std::string> args = {"extract", "-q", "-j", jobs, "-C", out.string()};
        if (*force) args.push_back(force);
        args.push_back(archive);
        Result r = Lzhview(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.refused), std::string::npos) << r.err;
        EXPECT_EQ(Paths(Take(outside)), std::vector<std::string>{"target.txt"});
        EXPECT_EQ(hosttest::ReadText(outside / "target.txt"), "keep");
        EXPECT_TRUE(fs::is_symlink(out / c.link));
        EXPECT_EQ(Paths(Take(out)), std::vector<std::string>{c.link});
      }
}

// What is at a link's name before: a link takes the place of a file or of
// a link only with -f (as tar, which unlinks what is there), never a
// directory's; -k keeps what is there; and a member never replaces a link
// that was there, -f or not.
TEST(Restore, WhatALinkReplaces) {
  enum Before { kNothing, kFile, kLink, kDirectory };
  struct Case {
    const char *what;
    Before before;
    const char *option;
    bool member;  // a file member of the name, else a link
    int status;
    char after;  // 'l' the archive's link, 'f' the old file, 'o' the old link, 'd' the directory
  } cases[] = {
      {"a link, nothing there", kNothing, "", false, 0, 'l'},
      {"a link over a file", kFile, "", false, 1, 'f'},
      {"a link over a file, -f", kFile, "-f", false, 0, 'l'},
      {"a link over a file, -k", kFile, "-k", false, 0, 'f'},
      {"a link over a link, -f", kLink, "-f", false, 0, 'l'},
      {"a link over a link", kLink, "", false, 1, 'o'},
      {"a link over a directory, -f", kDirectory, "-f", false, 1, 'd'},
      {"a file over a link, -f", kLink, "-f", true, 1, 'o'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    hosttest::TempDir dir;
    const fs::path out = dir / "out";
    fs::create_directories(out);
    const fs::path at = out / "name";
    if (c.before == kFile) hosttest::WriteBytes(at, kit::ToBytes("old file"));
    if (c.before == kLink) fs::create_symlink("old-target", at);
    if (c.before == kDirectory) fs::create_directory(at);
    const std::string archive = hosttest::WriteArchive(
        dir / "a.lzh", {c.member ? kit::Stored("name", "new", 2) : Link("name", "new-target", 2)});
    std::vector<std::string> args = {"extract", "-q", "-C", out.string()};
    if (*c.option) args.push_back(c.option);
    args.push_back(archive);
    Result r = Lzhview(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    switch (c.after) {
      case 'l':
        ASSERT_TRUE(fs::is_symlink(at));
        EXPECT_EQ(fs::read_symlink(at), "new-target");
        break;
      case 'o':
        ASSERT_TRUE(fs::is_symlink(at));
        EXPECT_EQ(fs::read_symlink(at), "old-target");
        break;
      case 'f': EXPECT_EQ(hosttest::ReadText(at), "old file"); break;
      case 'd': EXPECT_TRUE(fs::is_directory(fs::symlink_status(at))); break;
    }
    // No temporary name is left beside it.
    EXPECT_EQ(Paths(Take(out)), std::vector<std::string>{"name"}) << r.err;
  }
}

// An existing directory does for a directory entry, and gets the entry's
// mode and time; a file or a link at its name does not.
TEST(Restore, ADirectoryEntryOverWhatIsThere) {
  struct Case {
    const char *what;
    char before;  // 'd' a directory, 'f' a file, 'l' a link to a directory
    int status;
    const char *says;
  } cases[] = {
      {"a directory there", 'd', 0, ""},
      {"a file there", 'f', 1, "d/: refused: d exists and is not a directory"},
      {"a link there", 'l', 1, "d/: refused: d exists as a symbolic link"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    hosttest::TempDir dir;
    const fs::path out = dir / "out";
    fs::create_directories(out / "elsewhere");
    if (c.before == 'd') fs::create_directory(out / "d");
    if (c.before == 'f') hosttest::WriteBytes(out / "d", kit::ToBytes("file"));
    if (c.before == 'l') fs::create_directory_symlink("elsewhere", out / "d");
    const std::string archive =
        hosttest::WriteArchive(dir / "a.lzh", {UnixDirectory("d", 0711, 1400000000)});
    Result r = Lzhview({"extract", "-q", "-f", "-C", out.string(), archive});
    EXPECT_EQ(r.status, c.status) << r.err;
    if (*c.says) {
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
      const Snapshot got = Take(out);
      EXPECT_EQ(got.at("d").mode, 0711u);
      EXPECT_EQ(got.at("d").mtime, 1400000000);
    }
    // The link's directory is untouched.
    struct stat st;
    ASSERT_EQ(stat((out / "elsewhere").c_str(), &st), 0);
    EXPECT_NE(st.st_mtime, 1400000000);
  }
}

// A directory entry of "." stands for the extraction directory, which is
// the user's: it stays as it is, and the rest of the archive extracts.
TEST(Restore, TheDirectoryItselfStaysAsItIs) {
  hosttest::TempDir dir;
  const fs::path out = dir / "out";
  fs::create_directories(out);
  fs::permissions(out, fs::perms(0750));
  struct stat before;
  ASSERT_EQ(stat(out.c_str(), &before), 0);
  const std::string archive = hosttest::WriteArchive(
      dir / "a.lzh", {UnixDirectory(".", 0700, 1400000000), UnixFile("a.txt", "A", 0644)});
  Result r = Lzhview({"extract", "-C", out.string(), archive});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find("x ./"), std::string::npos) << r.out;
  struct stat after;
  ASSERT_EQ(stat(out.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0750u);
  EXPECT_NE(after.st_mtime, 1400000000);
  EXPECT_TRUE(fs::exists(out / "a.txt"));
}

TEST(Restore, UnixTimeToTheSecondOverTheDosTime) {
  // Level 1 with a Unix time extended header: the DOS time says
  // 2020-01-01 12:00:00, the Unix time an odd second of 2020-09-13.
  kit::Member m = kit::Stored("timed.txt", "t", 1);
  m.os = 'U';
  m.tail = 25;
  m.ext = {kit::UnixTime(kTime)};
  hosttest::TempDir dir;
  const std::string archive = hosttest::WriteArchive(dir / "a.lzh", {m});
  Result r = Lzhview({"extract", "-q", "-C", (dir / "out").string(), archive});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(hosttest::Stamp(dir / "out" / "timed.txt"), kTime);
  if (!HaveLha()) GTEST_SKIP() << "no lha (Debian's lhasa) to compare with";
  ASSERT_EQ(LhaExtract(archive, dir / "lhasa"), 0);
  EXPECT_EQ(hosttest::Stamp(dir / "lhasa" / "timed.txt"), kTime);
}
#endif

// test and print take directories and links as tar does: nothing to test
// or print, and a name that selects only such an entry selects no member
// but is no mistake; extract makes it.
TEST(Restore, TestAndPrintPassDirectoriesAndLinksBy) {
  hosttest::TempDir dir;
  const std::string archive = hosttest::WriteArchive(
      dir / "a.lzh", {UnixDirectory("docs", 0755, kTime), UnixFile("docs/a.txt", "A", 0644),
                      UnixDirectory("empty", 0755, kTime), Link("link", "docs/a.txt", 2)});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"test", archive},
       0,
       "docs/a.txt                               ok\n1 member tested, 0 failed\n"},
      {{"test", archive, "empty"}, 0, "0 members tested, 0 failed\n"},
      {{"test", archive, "link"}, 0, "0 members tested, 0 failed\n"},
      {{"test", archive, "nothing"}, 1, "0 members tested, 0 failed; no member matched nothing\n"},
      {{"print", archive}, 0, "A"},
      {{"print", archive, "empty", "link"}, 0, ""},
      {{"print", archive, "docs"}, 0, "A"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 2 ? c.args[2] : ""));
    Result r = Lzhview(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
    }
  }
  Result misplaced = Lzhview({"test", "--no-same-owner", archive});
  EXPECT_EQ(misplaced.status, 2);
  EXPECT_NE(misplaced.err.find("--no-same-owner applies to extract only"), std::string::npos)
      << misplaced.err;
  Result r = Lzhview({"extract", "-C", (dir / "out").string(), archive, "empty"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "x empty/\n");
  EXPECT_EQ(hosttest::Tree(dir / "out"), std::vector<std::string>{"empty/"});
}

#if defined(_WIN32)
// The MS-DOS attributes through the file's attributes (read-only given
// last, after the time); a link where the system lets lzhview make one,
// else the member named as not extracted and the exit status 1.
TEST(Restore, WindowsAttributesAndLinks) {
  struct Case {
    const char *name;
    uint8_t attribute;
    DWORD expected;
  } cases[] = {
      {"PLAIN.TXT", 0x20, 0},
      {"RO.TXT", 0x21, FILE_ATTRIBUTE_READONLY},
      {"HIDDEN.TXT", 0x22, FILE_ATTRIBUTE_HIDDEN},
      {"SYSTEM.TXT", 0x24, FILE_ATTRIBUTE_SYSTEM},
      {"ALL.TXT", 0x27, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
  };
  std::vector<kit::Member> members;
  for (const Case &c : cases) {
    kit::Member m = kit::Stored(c.name, "dos");
    m.attribute = c.attribute;
    members.push_back(m);
  }
  kit::Member hiddenDir = kit::Stored("", "", 2);
  hiddenDir.method = "-lhd-";
  hiddenDir.attribute = 0x12;
  hiddenDir.ext = {kit::Directory("HIDDEN/")};
  members.push_back(hiddenDir);
  members.push_back(Link("link", "PLAIN.TXT", 2));
  hosttest::TempDir dir;
  const std::string archive = hosttest::WriteArchive(dir / "a.lzh", members);
  const fs::path out = dir / "out";
  Result r = Lzhview({"extract", "-C", hosttest::Utf8(out), archive});
  const DWORD mask = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const DWORD a = GetFileAttributesW((out / c.name).wstring().c_str());
    ASSERT_NE(a, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(a & mask, c.expected);
    EXPECT_EQ(hosttest::Stamp(out / c.name), hosttest::MemberStamp());
  }
  const DWORD d = GetFileAttributesW((out / "HIDDEN").wstring().c_str());
  ASSERT_NE(d, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(d & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(d & FILE_ATTRIBUTE_HIDDEN);
  const DWORD l = GetFileAttributesW((out / "link").wstring().c_str());
  if (l != INVALID_FILE_ATTRIBUTES) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(l & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_NE(r.out.find("x link -> PLAIN.TXT\n"), std::string::npos) << r.out;
  } else {
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("link: cannot make the symbolic link: "), std::string::npos) << r.err;
  }
  for (const Case &c : cases)
    SetFileAttributesW((out / c.name).wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
}
#endif

}  // namespace
