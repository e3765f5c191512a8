// SPDX-License-Identifier: MIT
// lzhview's own failures, apart from the archive's: a standard output that
// cannot take the output, a signal that ends lzhview in the middle of a
// member, a directory that another lzhview removes on the way, a file
// replaced with -f and a crash right after, an extraction directory that
// cannot be made.  Each ends with the system's reason and leaves nothing
// half-written behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "archive_builder.h"
#include "lzhview_runner.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char **environ;
#endif

namespace {

namespace fs = std::filesystem;
using hosttest::Lzhview;
using hosttest::Result;
using hosttest::RunOptions;

#if !defined(_WIN32)

std::vector<std::string> Leftovers(const fs::path &dir) {
  std::vector<std::string> found;
  for (const std::string &f : hosttest::Tree(dir))
    if (f.find(".lzhview-") != std::string::npos) found.push_back(f);
  return found;
}

const std::string kLarge(200000, 'L');  // more than standard output's buffer

TEST(OwnFailures, AStandardOutputThatFailsIsAFailure) {
  hosttest::TempDir dir;
  const std::string archive = hosttest::WriteArchive(
      dir / "a.lzh", {kit::Stored("small.txt", "small"), kit::Stored("large.txt", kLarge)});
  struct Case {
    const char *what;
    std::vector<std::string> args;
  } cases[] = {
      {"list", {"list", archive}},
      {"list --json", {"list", "--json", archive}},
      {"test", {"test", archive}},
      {"extract", {"extract", "-C", hosttest::Utf8(dir / "out"), archive}},
      {"extract -j 4", {"extract", "-j", "4", "-C", hosttest::Utf8(dir / "out4"), archive}},
      {"test -j 4", {"test", "-j", "4", archive}},
      {"test --json -j 4", {"test", "--json", "-j", "4", archive}},
      {"print a small member", {"print", archive, "small.txt"}},
      {"print a large member", {"print", archive, "large.txt"}},
      {"print every member", {"print", archive}},
      {"--help", {"--help"}},
      {"--version", {"--version"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions full;
    full.outputPath = "/dev/full";
    Result r = Lzhview(c.args, full);
    EXPECT_EQ(r.status, 1) << r.err;
    // Said once, with the system's reason, and never blamed on the archive.
    ASSERT_EQ(hosttest::Lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err, "lzhview: cannot write to standard output: No space left on device\n");
  }
  // The files themselves were written.
  EXPECT_EQ(hosttest::ReadText(dir / "out" / "large.txt"), kLarge);
  EXPECT_EQ(hosttest::ReadText(dir / "out4" / "large.txt"), kLarge);
}

// ------------------------------------------------------------ pauses

// lzhview started with LZHVIEW_TEST_PAUSE=POINT:FIFO (see
// output_file_posix.cpp) and the environment given, its output to the
// null device.
class Paused {
 public:
  Paused(const fs::path &dir, const std::vector<std::string> &args, const std::string &point,
         const std::vector<std::string> &environment = {})
      : fifo_(dir / "pause.fifo") {
    mkfifo(fifo_.c_str(), 0600);
    std::vector<std::string> env = {"LZHVIEW_TEST_PAUSE=" + point + ":" + fifo_.string()};
    env.insert(env.end(), environment.begin(), environment.end());
    for (char **e = environ; *e; ++e) env.push_back(*e);
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = LZHF_LZHVIEW_PATH;
    std::vector<std::string> all = args;
    std::vector<char *> argv{program.data()};
    for (std::string &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    err_ = dir / "pause.err";
    pid_ = fork();
    if (pid_ == 0) {
      struct rlimit none = {0, 0};
      setrlimit(RLIMIT_CORE, &none);  // the signals that dump core leave no core file
      int null = open("/dev/null", O_RDWR);
      int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(null, 0);
      dup2(null, 1);
      dup2(e, 2);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
  }
  ~Paused() {
    if (writer_ >= 0) close(writer_);
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }

  // Waits until lzhview stands at its pause: true, or false when it ended
  // before it got there.
  bool Reached() {
    for (;;) {
      writer_ = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer_ >= 0) return true;  // lzhview opened it to wait for a byte
      if (Exited()) return false;
      usleep(1000);
    }
  }
  // Waits until `count` of lzhview's threads stand at the pause: each has
  // the FIFO open for reading once it is there, and none gets a byte.
  bool ReachedBy(size_t count) {
    if (!Reached()) return false;
    struct stat fifo;
    if (stat(fifo_.c_str(), &fifo) != 0) return false;
    const fs::path fds = "/proc/" + std::to_string(pid_) + "/fd";
    for (;;) {
      size_t open = 0;
      std::error_code error;
      for (const auto &fd : fs::directory_iterator(fds, error)) {
        struct stat st;
        if (stat(fd.path().c_str(), &st) == 0 && st.st_dev == fifo.st_dev &&
            st.st_ino == fifo.st_ino)
          ++open;
      }
      if (open >= count) return true;
      if (Exited()) return false;
      usleep(1000);
    }
  }
  // Lets lzhview go on, through this pause and any later ones, to its end.
  void ResumeToTheEnd() {
    // A byte may find lzhview closing the FIFO after the last pause: the
    // write fails then, and that is no signal to the tests.
    struct sigaction ignore, old;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    for (;;) {
      if (writer_ >= 0) {
        char byte = 'g';
        if (write(writer_, &byte, 1) < 0) {
        }
        close(writer_);
        writer_ = -1;
      }
      if (Exited()) break;
      writer_ = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer_ < 0) usleep(1000);
    }
    sigaction(SIGPIPE, &old, nullptr);
  }
  void Signal(int signal) { kill(pid_, signal); }
  // Waits for the end: the exit status, or minus the signal that ended it.
  int Wait() {
    while (!ended_) {
      int raw = 0;
      if (waitpid(pid_, &raw, 0) == pid_)
        Ended(raw);
      else if (errno != EINTR)
        break;
    }
    return status_;
  }
  std::string err() const { return hosttest::ReadText(err_); }

 private:
  bool Exited() {
    int raw = 0;
    if (!ended_ && waitpid(pid_, &raw, WNOHANG) == pid_) Ended(raw);
    return ended_;
  }
  void Ended(int raw) {
    ended_ = true;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? -WTERMSIG(raw) : -1000;
  }

  fs::path fifo_, err_;
  pid_t pid_ = -1;
  int writer_ = -1;
  bool ended_ = false;
  int status_ = -1000;
};

// Every signal that ends lzhview in the middle of a member removes the
// member's temporary file and the directories made for it (never one that
// was there before), and lzhview still ends by that signal.  (A file
// without a name is no temporary file to see or remove.)
TEST(OwnFailures, ASignalThatEndsLzhviewLeavesNothingOfTheMember) {
  const int signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM,
                         SIGPIPE, SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF, SIGRTMIN};
  for (const char *point : {"file", "directories"}) {
    for (int signal : signals) {
      SCOPED_TRACE(std::string(point) + ", " + strsignal(signal));
      hosttest::TempDir dir;
      fs::path out = dir / "out";
      fs::create_directories(out / "keep");
      const std::string archive = hosttest::WriteArchive(
          dir / "a.lzh", {kit::Stored("keep/new/deeper/member.txt", "the member's bytes")});
      Paused run(dir.path(), {"extract", "-C", hosttest::Utf8(out), archive}, point);
      ASSERT_TRUE(run.Reached()) << run.err();
      // Where it stopped: its directories made, its file (or not yet).
      EXPECT_TRUE(fs::is_directory(out / "keep" / "new" / "deeper"));
      const bool named = hosttest::NamedTemporaryFiles(out);
      EXPECT_EQ(Leftovers(out).size(), std::string(point) == "file" && named ? 1u : 0u);
      run.Signal(signal);
      EXPECT_EQ(run.Wait(), -signal) << run.err();
      EXPECT_EQ(hosttest::Tree(out), std::vector<std::string>{"keep/"});
    }
  }
}

// With -j, every thread's member is on its way when the signal comes: each
// one's temporary file and the directories made for it go, also one thread's
// directory that holds another thread's (the rounds of the handler).
TEST(OwnFailures, ASignalDuringSeveralThreadsLeavesNothingOfAnyMember) {
  const std::vector<kit::Member> members = {
      kit::Stored("keep/new/a/one.txt", "one"), kit::Stored("keep/new/b/two.txt", "two"),
      kit::Stored("keep/c/d/three.txt", "three"), kit::Stored("keep/four.txt", "four")};
  for (const char *point : {"file", "directories"}) {
    for (int signal : {SIGINT, SIGQUIT, SIGALRM, SIGTERM}) {
      SCOPED_TRACE(std::string(point) + ", " + strsignal(signal));
      hosttest::TempDir dir;
      fs::path out = dir / "out";
      fs::create_directories(out / "keep");
      const std::string archive = hosttest::WriteArchive(dir / "a.lzh", members);
      Paused run(dir.path(), {"extract", "-j", "4", "-C", hosttest::Utf8(out), archive}, point);
      ASSERT_TRUE(run.ReachedBy(members.size())) << run.err();
      EXPECT_TRUE(fs::is_directory(out / "keep" / "new" / "a"));
      EXPECT_TRUE(fs::is_directory(out / "keep" / "new" / "b"));
      EXPECT_TRUE(fs::is_directory(out / "keep" / "c" / "d"));
      const bool named = hosttest::NamedTemporaryFiles(out);
      EXPECT_EQ(Leftovers(out).size(), std::string(point) == "file" && named ? members.size() : 0u);
      run.Signal(signal);
      EXPECT_EQ(run.Wait(), -signal) << run.err();
      EXPECT_EQ(hosttest::Tree(out), std::vector<std::string>{"keep/"});
    }
  }
}

// A file-size limit (ulimit -f) ends lzhview with SIGXFSZ at the write that
// passes it: the member's file goes, the members before it stay (on one
// thread: with more, a member before it may still be on its way, and goes
// with it).
TEST(OwnFailures, AFileSizeLimitLeavesNoTemporaryFile) {
  hosttest::TempDir dir;
  fs::path out = dir / "out";
  const std::string archive = hosttest::WriteArchive(
      dir / "a.lzh", {kit::Stored("small.txt", "small"), kit::Stored("big/large.txt", kLarge)});
  std::string program = LZHF_LZHVIEW_PATH, outDir = hosttest::Utf8(out);
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit none = {0, 0}, limit = {65536, 65536};
    setrlimit(RLIMIT_CORE, &none);
    setrlimit(RLIMIT_FSIZE, &limit);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execl(program.c_str(), program.c_str(), "extract", "-j", "1", "-C", outDir.c_str(),
          archive.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(WIFSIGNALED(raw)) << raw;
  EXPECT_EQ(WTERMSIG(raw), SIGXFSZ);
  EXPECT_EQ(hosttest::Tree(out), std::vector<std::string>{"small.txt"});
}

// Two lzhview processes extracting into one place: one removes the empty
// directories it made for a member that failed, just after the other
// entered them for a member of its own.  The other makes them again.
TEST(OwnFailures, ADirectoryThatVanishesOnTheWayIsMadeAgain) {
  struct Case {
    const char *what;
    std::vector<std::string> before;   // under out/ before
    std::vector<std::string> removed;  // under out/, while lzhview stands in them
  } cases[] = {
      {"directories lzhview made", {}, {"d/e", "d"}},
      {"a directory that was there", {"d/e"}, {"d/e"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    hosttest::TempDir dir;
    fs::path out = dir / "out";
    fs::create_directories(out);
    for (const std::string &d : c.before) fs::create_directories(out / d);
    const std::string archive =
        hosttest::WriteArchive(dir / "a.lzh", {kit::Stored("d/e/member.txt", "bytes")});
    Paused run(dir.path(), {"extract", "-C", hosttest::Utf8(out), archive}, "directories");
    ASSERT_TRUE(run.Reached()) << run.err();
    for (const std::string &d : c.removed) ASSERT_TRUE(fs::remove(out / d)) << d;
    run.ResumeToTheEnd();
    EXPECT_EQ(run.Wait(), 0) << run.err();
    EXPECT_EQ(hosttest::ReadText(out / "d" / "e" / "member.txt"), "bytes");
    EXPECT_TRUE(Leftovers(out).empty());
  }
}

// A member's file without a name leaves its directory empty to see: another
// lzhview (or another thread's member that failed) removes it as one it
// made, while the member's bytes are written.  The member is named in the
// directory made again.  (A named temporary file keeps the directory.)
TEST(OwnFailures, ADirectoryRemovedWhileAMemberIsWrittenIsMadeAgain) {
  const std::vector<std::vector<std::string>> cases = {{"d/e"}, {"d/e", "d"}};
  for (const std::vector<std::string> &removed : cases) {
    SCOPED_TRACE(removed.back());
    hosttest::TempDir dir;
    fs::path out = dir / "out";
    fs::create_directories(out);
    const std::string archive =
        hosttest::WriteArchive(dir / "a.lzh", {kit::Stored("d/e/member.txt", kLarge)});
    Paused run(dir.path(), {"extract", "-C", hosttest::Utf8(out), archive}, "written");
    ASSERT_TRUE(run.Reached()) << run.err();
    // As rmdir does: only an empty directory goes.
    std::error_code error;
    for (const std::string &d : removed) fs::remove(out / d, error);
    EXPECT_EQ(fs::exists(out / "d" / "e"), hosttest::NamedTemporaryFiles(out));
    run.ResumeToTheEnd();
    EXPECT_EQ(run.Wait(), 0) << run.err();
    EXPECT_EQ(hosttest::ReadText(out / "d" / "e" / "member.txt"), kLarge);
    EXPECT_EQ(hosttest::Tree(out), (std::vector<std::string>{"d/", "d/e/", "d/e/member.txt"}));
  }
}

// The way to a member's directory changes between two members in one
// directory (while the first stands at its temporary file): the second goes
// where its path leads then, never into the directory that was renamed and
// never through a symbolic link put in its place (lzhview keeps the
// directories of the last member open; it must look at them again).
TEST(OwnFailures, AWayChangedBetweenMembersIsWalkedAgain) {
  // The tree under root, "/" after a directory, "@" after a symbolic link.
  auto entries = [](const fs::path &root) {
    std::vector<std::string> found;
    for (const auto &e : fs::recursive_directory_iterator(root)) {
      std::string name = e.path().lexically_relative(root).generic_string();
      found.push_back(name + (e.is_symlink() ? "@" : e.is_directory() ? "/" : ""));
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> renamed;  // from, to (under dir/)
    std::vector<std::pair<std::string, std::string>> linked;   // link, to what
    int status;
    std::vector<std::string> out;      // the tree of out/ at the end
    std::vector<std::string> outside;  // the tree of outside/ at the end
    std::string said;                  // in the message, "" for none
  } cases[] = {
      {"a directory renamed",
       {{"out/a/b", "out/a/moved"}},
       {},
       0,
       {"a/", "a/b/", "a/b/two.txt", "a/moved/", "a/moved/one.txt"},
       {"b/"},
       ""},
      {"a directory renamed and a link put in its place",
       {{"out/a/b", "out/a/moved"}},
       {{"out/a/b", "outside/b"}},
       1,
       {"a/", "a/b@", "a/moved/", "a/moved/one.txt"},
       {"b/"},
       "refused: b is a symbolic link"},
      {"an upper directory renamed and a link put in its place",
       {{"out/a", "out/moved"}},
       {{"out/a", "outside"}},
       1,
       {"a@", "moved/", "moved/b/", "moved/b/one.txt"},
       {"b/"},
       "refused: a is a symbolic link"},
      {"the extraction directory renamed and made again",
       {{"out", "old"}},
       {},
       0,
       {"a/", "a/b/", "a/b/two.txt"},
       {"b/"},
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    hosttest::TempDir dir;
    fs::path out = dir / "out";
    fs::create_directories(out);
    fs::create_directories(dir / "outside" / "b");
    const std::string archive = hosttest::WriteArchive(
        dir / "a.lzh", {kit::Stored("a/b/one.txt", "one"), kit::Stored("a/b/two.txt", "two")});
    Paused run(dir.path(), {"extract", "-j", "1", "-C", hosttest::Utf8(out), archive}, "file");
    ASSERT_TRUE(run.Reached()) << run.err();
    for (const auto &[from, to] : c.renamed) fs::rename(dir / from, dir / to);
    if (!fs::exists(out)) fs::create_directories(out);
    for (const auto &[link, to] : c.linked) fs::create_directory_symlink(dir / to, dir / link);
    run.ResumeToTheEnd();
    EXPECT_EQ(run.Wait(), c.status) << run.err();
    EXPECT_EQ(entries(out), c.out);
    EXPECT_EQ(entries(dir / "outside"), c.outside);
    if (!c.said.empty()) {
      EXPECT_NE(run.err().find(c.said), std::string::npos) << run.err();
    }
    if (fs::exists(dir / "old")) {  // the first member went with the directory it was in
      EXPECT_EQ(hosttest::ReadText(dir / "old" / "a" / "b" / "one.txt"), "one");
    }
  }
}

// A file that -f replaces is on the disk before the new one takes its name
// (after a crash there is the old file or the new one, never an empty
// one); a new file does not wait for the disk.  A file without a name
// takes a temporary one before it takes the target's place by a rename.
TEST(OwnFailures, AReplacedFileIsSyncedBeforeTheRename) {
  struct Case {
    const char *what;
    bool existing;
    std::vector<std::string> options;
    std::string calls;       // what the probe saw, in order
    std::string namedCalls;  // with named temporary files
  } cases[] = {
      {"a new file", false, {}, "rename\n", "rename\n"},
      {"a new file, -f", false, {"-f"}, "rename\n", "rename\n"},
      {"an existing file replaced with -f",
       true,
       {"-f"},
       "fsync\nrename\nrename\n",
       "fsync\nrename\n"},
      {"an existing older file replaced with --keep-newer",
       true,
       {"--keep-newer"},
       "fsync\nrename\nrename\n",
       "fsync\nrename\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    hosttest::TempDir dir;
    fs::path out = dir / "out";
    fs::create_directories(out);
    if (c.existing) {
      hosttest::WriteBytes(out / "m.txt", kit::ToBytes("old"));
      hosttest::SetStamp(out / "m.txt", hosttest::MemberStamp() - 86400);
    }
    const std::string archive =
        hosttest::WriteArchive(dir / "a.lzh", {kit::Stored("m.txt", "new")});
    std::vector<std::string> args = {"extract", "-C", hosttest::Utf8(out)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(archive);
    RunOptions probed;
    probed.environment = {"LD_PRELOAD=" LZHF_SYNC_PROBE_PATH,
                          "LZHF_SYNC_LOG=" + hosttest::Utf8(dir / "calls")};
    Result r = Lzhview(args, probed);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hosttest::ReadText(out / "m.txt"), "new");
    EXPECT_EQ(hosttest::ReadText(dir / "calls"),
              hosttest::NamedTemporaryFiles(out) ? c.namedCalls : c.calls);
    EXPECT_EQ(hosttest::Tree(out), std::vector<std::string>{"m.txt"});
  }
}

// SIGKILL, which no handler sees, in the middle of a member's bytes leaves
// nothing of the member under any name: its file has none until the member
// is whole.  (Only the directories made for it stay.)  On one thread and on
// several, with each way of naming the file at the end.
TEST(OwnFailures, ASigkillInTheMiddleOfAMemberLeavesNoNamedFile) {
  hosttest::TempDir probe;
  if (hosttest::NamedTemporaryFiles(probe.path()))
    GTEST_SKIP() << "members go to named temporary files here (LZHVIEW_TEST_FILES=named, or no "
                    "O_TMPFILE in the temporary directory, or no /proc)";
  const std::vector<kit::Member> members = {kit::Stored("keep/new/a/one.bin", kLarge),
                                            kit::Stored("keep/new/b/two.bin", kLarge),
                                            kit::Stored("keep/three.bin", kLarge)};
  struct Case {
    const char *what;
    std::vector<std::string> options;
    std::vector<std::string> environment;
    size_t paused;                   // the members on their way at once
    std::vector<std::string> after;  // the tree of out/ (before and after the signal)
  } cases[] = {
      {"one thread", {"-j", "1"}, {}, 1, {"keep/", "keep/new/", "keep/new/a/"}},
      {"one thread, named through /proc",
       {"-j", "1"},
       {"LZHVIEW_TEST_FILES=proc"},
       1,
       {"keep/", "keep/new/", "keep/new/a/"}},
      {"three threads", {"-j", "3"}, {}, 3, {"keep/", "keep/new/", "keep/new/a/", "keep/new/b/"}},
      {"three threads, one over an existing file, -f",
       {"-j", "3", "-f"},
       {},
       3,
       {"keep/", "keep/new/", "keep/new/a/", "keep/new/b/", "keep/three.bin"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    hosttest::TempDir dir;
    fs::path out = dir / "out";
    fs::create_directories(out / "keep");
    const bool replacing = std::find(c.options.begin(), c.options.end(), "-f") != c.options.end();
    if (replacing) hosttest::WriteBytes(out / "keep" / "three.bin", kit::ToBytes("old"));
    const std::string archive = hosttest::WriteArchive(dir / "a.lzh", members);
    std::vector<std::string> args = {"extract", "-C", hosttest::Utf8(out)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(archive);
    Paused run(dir.path(), args, "written", c.environment);
    ASSERT_TRUE(run.ReachedBy(c.paused)) << run.err();
    // Each member on its way has bytes written and its directories made;
    // no name.
    EXPECT_EQ(hosttest::Tree(out), c.after);
    run.Signal(SIGKILL);
    EXPECT_EQ(run.Wait(), -SIGKILL) << run.err();
    EXPECT_EQ(hosttest::Tree(out), c.after);
    if (replacing) {
      EXPECT_EQ(hosttest::ReadText(out / "keep" / "three.bin"), "old");
    }
  }
}

// The members that follow one another in a directory find the way to it
// open: the extraction directory is opened once, and each directory is made
// and opened once, not again for every member in it.
TEST(OwnFailures, MembersInOneDirectoryShareTheWayToIt) {
  hosttest::TempDir dir;
  fs::path out = dir / "out";
  fs::create_directories(out);
  const std::string archive = hosttest::WriteArchive(
      dir / "a.lzh", {kit::Stored("a/b/one.txt", "one"), kit::Stored("a/b/two.txt", "two"),
                      kit::Stored("a/b/three.txt", "three"), kit::Stored("a/c/four.txt", "four")});
  RunOptions probed;
  probed.environment = {"LD_PRELOAD=" LZHF_SYNC_PROBE_PATH,
                        "LZHF_WAY_LOG=" + hosttest::Utf8(dir / "calls")};
  Result r = Lzhview({"extract", "-j", "1", "-C", hosttest::Utf8(out), archive}, probed);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(hosttest::ReadText(out / "a" / "b" / "three.txt"), "three");
  EXPECT_EQ(hosttest::ReadText(out / "a" / "c" / "four.txt"), "four");
  // out; a made and opened, b made and opened (one.txt); c made and opened
  // (four.txt).
  EXPECT_EQ(hosttest::ReadText(dir / "calls"), "open\nmkdir\nopen\nmkdir\nopen\nmkdir\nopen\n");
}

// The level of -C DIR that cannot be made is named, with its own reason.
TEST(OwnFailures, ADirectoryThatCannotBeMadeSaysWhy) {
  hosttest::TempDir dir;
  fs::create_directories(dir / "locked");
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  hosttest::WriteBytes(dir / "file", kit::ToBytes("a file"));
  const std::string archive = hosttest::WriteArchive(dir / "a.lzh", {kit::Stored("m.txt", "m")});
  const std::string locked = hosttest::Utf8(dir / "locked"), file = hosttest::Utf8(dir / "file");
  struct Case {
    const char *what;
    std::string target;
    std::string says;
  } cases[] = {
      {"under a directory without write permission", locked + "/a/b",
       "lzhview: cannot create " + locked + "/a: Permission denied\n"},
      {"under a file", file + "/a/b", "lzhview: cannot create " + file + "/a: Not a directory\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions asNobody;
    asNobody.unprivileged = true;  // root may write anywhere
    Result r = Lzhview({"extract", "-C", c.target, archive}, asNobody);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.says);
  }
}

#endif

}  // namespace
