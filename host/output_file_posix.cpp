// SPDX-License-Identifier: MIT
// OutputFile on POSIX systems.  On Linux each member is written into a file
// without a name (O_TMPFILE) in its target's directory and named at the end
// with linkat, which refuses an existing name as one atomic step: the
// member's file takes the directory's lock once, and nothing of it is left
// under any name, whatever ends lzhview (even SIGKILL).  Where the file
// system or the system has no such files, or they cannot be named, each
// member goes to a temporary file beside its target, renamed at the end,
// which a signal that ends lzhview removes (see cleanup.h).  The way to the
// target's directory is this thread's DirectoryCache's; no symbolic link is
// followed on it or at its end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "cleanup.h"
#include "directory_cache.h"
#include "dos_time.h"
#include "failure.h"
#include "output_file.h"

namespace lzhview {

namespace {

#if defined(LZHVIEW_TEST_HOOKS)
// Test builds: with LZHVIEW_TEST_PAUSE=POINT:FIFO, each member stops at
// POINT ("directories": its directories entered, no file yet; "file": its
// file just made; "written": after each write of its bytes) until a byte
// comes through the FIFO, so that a test can act at that moment (another
// process removing a directory, a signal).
void PauseForTest(const char *point) {
  static const char *const pause = std::getenv("LZHVIEW_TEST_PAUSE");
  if (!pause) return;
  const size_t n = std::strlen(point);
  if (std::strncmp(pause, point, n) != 0 || pause[n] != ':') return;
  int fifo = open(pause + n + 1, O_RDONLY | O_CLOEXEC);
  if (fifo < 0) return;
  char byte;
  while (read(fifo, &byte, 1) < 0 && errno == EINTR) {
  }
  close(fifo);
}
// Test builds: LZHVIEW_TEST_FILES=named writes every member to a named
// temporary file, as where the system has no unnamed files; =proc names
// unnamed files through /proc, as a process without CAP_DAC_READ_SEARCH
// does.
bool TestFiles(const char *way) {
  static const char *const files = std::getenv("LZHVIEW_TEST_FILES");
  return files && std::strcmp(files, way) == 0;
}
#else
void PauseForTest(const char *) {}
bool TestFiles(const char *) { return false; }
#endif

// How a file without a name is given one, decided for the process on its
// first such file.
enum Naming : int {
  kUntried,
  kEmptyPath,  // linkat of the descriptor itself
  kProcPath,   // linkat of /proc/self/fd/N, following that link
  kNoNaming,   // named temporary files only
};
std::atomic<int> gNaming{kUntried};

int LinkThroughProc(int fd, int dir, const char *name) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, path, dir, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Gives the unnamed file fd the name `name` in dir, never over an existing
// one; 0 or the error number.
int LinkUnnamed(int fd, int dir, const char *name) {
#if defined(AT_EMPTY_PATH)
  if (gNaming.load(std::memory_order_relaxed) == kEmptyPath) {
    if (linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return errno;
    // A process without CAP_DAC_READ_SEARCH (on Linux before 6.10) is
    // refused so: /proc names the file for it.
    const int e = LinkThroughProc(fd, dir, name);
    if (e == 0) gNaming.store(kProcPath, std::memory_order_relaxed);
    return e;
  }
#endif
  return LinkThroughProc(fd, dir, name);
}

// A file without a name in dir, open for writing, or -1 where there is
// none to be had.  Failing, the named way that follows says why (or finds
// that dir vanished).
int OpenUnnamed(int dir) {
#if defined(O_TMPFILE)
  int naming = gNaming.load(std::memory_order_relaxed);
  if (naming == kUntried) {
    // /proc can name the file whatever the process may do; without it,
    // named files (a file without a name that cannot be named is lost).
    naming = TestFiles("named") || access("/proc/self/fd", X_OK) != 0 ? kNoNaming
             : TestFiles("proc")                                      ? kProcPath
                                                                      : kEmptyPath;
    gNaming.store(naming, std::memory_order_relaxed);
  }
  if (naming == kNoNaming) return -1;
  // EOPNOTSUPP on a file system without such files; EISDIR from a kernel
  // before 3.11, which has none for any.
  const int fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EISDIR) gNaming.store(kNoNaming, std::memory_order_relaxed);
  return fd;
#else
  (void)dir;
  return -1;
#endif
}

// Renames from to to in dir unless to exists; 0 or the error number.
int RenameNoReplace(int dir, const std::string &from, const std::string &to) {
#if defined(__linux__)
  if (renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
  // Another system, or a file system without the flag: a hard link is
  // refused as atomically.
  if (linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) return errno;
  unlinkat(dir, from.c_str(), 0);
  return 0;
}

// The DOS date and time (date in the high half, local time) in seconds
// since 1970, or -1; on any thread.
time_t LocalDosTime(uint32_t v) {
  // The members of an archive share few times, and the C library's mktime
  // looks at the zone's file on every call: each thread keeps the last
  // times it converted (plain data, no destructor to run at its end).
  struct Converted {
    uint32_t dos;
    bool valid;
    time_t when;
  };
  thread_local Converted seen[64];
  Converted &slot = seen[(v ^ (v >> 16) ^ (v >> 6)) % 64];
  if (slot.valid && slot.dos == v) return slot.when;
  const DosDateTime d = DecodeDosDateTime(v);
  struct tm t;
  std::memset(&t, 0, sizeof t);
  t.tm_year = static_cast<int>(d.year) - 1900;
  t.tm_mon = static_cast<int>(d.month) - 1;
  t.tm_mday = static_cast<int>(d.day);
  t.tm_hour = static_cast<int>(d.hour);
  t.tm_min = static_cast<int>(d.minute);
  t.tm_sec = static_cast<int>(d.second);
  t.tm_isdst = -1;
  // The C library reads the time zone again on every call into state of
  // its own; threads take turns.
  static std::mutex lock;
  time_t when;
  {
    std::lock_guard<std::mutex> hold(lock);
    when = mktime(&t);
  }
  slot = {v, true, when};
  return when;
}

// The entry's moment: its Unix time where the header stores one, else its
// DOS date and time as a local time; -1 when there is none.
time_t MemberSeconds(const Restore &r) {
  return r.hasUnixTime ? static_cast<time_t>(r.unixTime) : LocalDosTime(r.dosDateTime);
}

// Whether what st describes was last modified before the entry's moment.
bool OlderThan(const struct stat &st, const Restore &r) {
  const time_t member = MemberSeconds(r);
  return member != static_cast<time_t>(-1) && st.st_mtime < member;
}

// Gives what fd (or, with fd -1, the name in dir, never followed) is its
// owner, then its permission bits (a change of owner can clear set-id
// bits), then its time; false with *why set when one cannot be given.
bool ApplyRestore(const Restore &r, int fd, int dir, const char *name, std::string *why) {
  auto failure = [&](const char *what) {
    return Fail(why, std::string(what) + ": " + std::strerror(errno));
  };
  if (r.hasOwner && (fd >= 0 ? fchown(fd, r.uid, r.gid)
                             : fchownat(dir, name, r.uid, r.gid, AT_SYMLINK_NOFOLLOW)) != 0)
    return failure("cannot give it its owner");
  // A link has no permission bits of its own on Linux.
  if (r.hasMode && fd >= 0 && fchmod(fd, static_cast<mode_t>(r.mode)) != 0)
    return failure("cannot give it its permissions");
  const time_t when = MemberSeconds(r);
  if (when == static_cast<time_t>(-1)) return true;
  struct timespec times[2];
  times[0].tv_sec = when;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  if ((fd >= 0 ? futimens(fd, times) : utimensat(dir, name, times, AT_SYMLINK_NOFOLLOW)) != 0)
    return failure("cannot give it its time");
  return true;
}

std::string Refused(const std::string &leaf) {
  return "refused: " + leaf + " exists (use -f to overwrite)";
}

}  // namespace

bool MakeDirectories(const std::string &dir, std::string *why) {
  // Each level in turn, so that the one that cannot be made is named with
  // its own reason (not "No such file" for the levels below it).
  for (size_t i = dir.find('/', 1);; i = dir.find('/', i + 1)) {
    const std::string level = dir.substr(0, i);
    if (!level.empty() && level.back() != '/' && mkdir(level.c_str(), 0777) != 0 &&
        errno != EEXIST) {
      const int e = errno;
      struct stat st;
      if (stat(level.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Fail(why, "cannot create " + level + ": " + std::strerror(e));
    }
    if (i == std::string::npos) break;
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Fail(why, dir + " is not a directory");
  return true;
}

OutputFile::Tried OutputFile::TryOpen(const std::string &root,
                                      const std::vector<std::string> &parts, std::string *why) {
  if (Tried walked = Walk(root, parts, why); walked != Tried::kYes) return walked;
  PauseForTest("directories");
  switch (LookAtTarget(why)) {
    case Tried::kYes: break;
    case Tried::kKept: return Kept();  // the target stays, and the directories that hold it
    default: return GiveUp();
  }
  fd_ = OpenUnnamed(dir_);
  if (fd_ >= 0) {
    unnamed_ = true;
    PauseForTest("file");
    return Tried::kYes;
  }
  for (int k = 0; k < 1000; ++k) {
    std::string name = TemporaryName();
    fd_ = openat(dir_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temp_ = name;
      ArmFile(dir_, temp_);
      PauseForTest("file");
      return Tried::kYes;
    }
    if (errno != EEXIST) break;
  }
  const int e = errno;
  if (e == ENOENT) return Vanished();  // the directory was removed after it was entered
  *why = "cannot create a file beside " + leaf_ + ": " + std::strerror(e);
  return GiveUp();
}

OutputFile::Tried OutputFile::Walk(const std::string &root, const std::vector<std::string> &parts,
                                   std::string *why) {
  InstallSignalHandlers();
  root_ = root;
  parts_ = parts;
  leaf_ = parts.back();
  return WalkAgain(why);
}

OutputFile::Tried OutputFile::GiveUp() {
  dir_ = -1;
  RemoveMadeDirectories();
  ThisThreadsDirectories().Reset();
  return Tried::kNo;
}

OutputFile::Tried OutputFile::Vanished() {
  dir_ = -1;
  ForgetMadeDirectories();
  ThisThreadsDirectories().Reset();
  return Tried::kVanished;
}

OutputFile::Tried OutputFile::Kept() {
  dir_ = -1;
  ForgetMadeDirectories();
  return Tried::kKept;
}

OutputFile::Tried OutputFile::WalkAgain(std::string *why) {
  const std::string &root = root_;
  const std::vector<std::string> &parts = parts_;
  // The descriptors belong to this thread's cache; the file only borrows
  // them, and a failure forgets them all (a directory on the way may be
  // gone).
  DirectoryCache &cache = ThisThreadsDirectories();
  size_t found = 0;
  int dir = cache.Find(root, parts, parts.size() - 1, &found);
  if (dir < 0) {
    *why = "cannot open " + root + ": " + std::strerror(errno);
    return Tried::kNo;
  }
  for (size_t i = found; i + 1 < parts.size(); ++i) {
    const char *name = parts[i].c_str();
    const bool made = mkdirat(dir, name, 0777) == 0;
    if (!made && errno == ENOENT) return Vanished();  // dir itself is gone
    if (!made && errno != EEXIST) {
      *why = "cannot create directory " + parts[i] + ": " + std::strerror(errno);
      return GiveUp();
    }
    int next = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int openError = errno;
    if (made) {
      // The parent stays open (in the cache) so that the directory can go again.
      made_.emplace_back(dir, parts[i]);
      ArmDirectories(made_);
    }
    if (next < 0 && openError == ENOENT) return Vanished();
    if (next < 0) {
      *why = openError == ELOOP || openError == ENOTDIR
                 ? "refused: " + parts[i] + " is a symbolic link or not a directory"
                 : "cannot open directory " + parts[i] + ": " + std::strerror(openError);
      return GiveUp();
    }
    if (!cache.Keep(i, parts[i], next)) {
      *why = "cannot open directory " + parts[i] + ": " + std::strerror(errno);
      return GiveUp();
    }
    dir = next;
  }
  dir_ = dir;
  return Tried::kYes;
}

int OutputFile::NameUnnamed(const std::string &name, std::string *why) {
  int e = LinkUnnamed(fd_, dir_, name.c_str());
  // The directory went meanwhile: nothing under a name held it, and
  // another member that failed (or another lzhview) removed it as one it
  // had made.  The way is made again, and the file named there.
  for (int attempt = 0; e == ENOENT && attempt < 100; ++attempt) {
    switch (WalkAgain(why)) {
      case Tried::kYes: e = LinkUnnamed(fd_, dir_, name.c_str()); break;
      case Tried::kVanished: break;
      default: dir_ = -1; return -1;
    }
  }
  return e;
}

OutputFile::Tried OutputFile::LookAtTarget(std::string *why) {
  existed_ = false;
  // Without a rule that keeps a file, Commit's link or rename finds out.
  if (rule_ != IfExists::kKeep && rule_ != IfExists::kKeepNewer) return Tried::kYes;
  struct stat st;
  if (fstatat(dir_, leaf_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Tried::kYes;
    *why = "cannot look at " + leaf_ + ": " + std::strerror(errno);
    return Tried::kNo;
  }
  existed_ = true;
  // The member's time as Commit gives it to the file.
  const bool older = rule_ == IfExists::kKeepNewer && OlderThan(st, restore_);
  switch (OnExisting(leaf_, S_ISLNK(st.st_mode), S_ISREG(st.st_mode), older, rule_, why)) {
    case Verdict::kReplace: return Tried::kYes;
    case Verdict::kKeep: return Tried::kKept;
    case Verdict::kRefuse: break;
  }
  return Tried::kNo;
}

bool OutputFile::Write(const uint8_t *data, uint32_t length, std::string *why) {
  while (length > 0) {
    ssize_t w = write(fd_, data, length);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return Fail(why, w < 0 ? std::strerror(errno) : "nothing written");
    data += w;
    length -= static_cast<uint32_t>(w);
    PauseForTest("written");
  }
  return true;
}

void OutputFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool OutputFile::Commit(std::string *why) {
  // A target that exists may be replaced with -f, and with --keep-newer
  // where Open found it older than the member; only a regular file, never
  // a link or a directory.
  const bool mayReplace =
      rule_ == IfExists::kReplace || (rule_ == IfExists::kKeepNewer && existed_);
  // Whether the target is there now, and may go (*why says why not).
  auto replaceable = [&](bool *there) {
    struct stat st;
    *there = fstatat(dir_, leaf_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!*there) {
      if (errno == ENOENT) return true;
      return Fail(why, "cannot look at " + leaf_ + ": " + std::strerror(errno));
    }
    return OnExisting(leaf_, S_ISLNK(st.st_mode), S_ISREG(st.st_mode), true,
                      mayReplace ? IfExists::kReplace : IfExists::kRefuse,
                      why) == Verdict::kReplace;
  };
  // A file that takes an existing one's place is on the disk first: after
  // a crash the old file or the new one is there, never an empty one.  A
  // new file replaces nothing and need not wait.
  auto onDisk = [&]() {
    return fsync(fd_) == 0 ||
           Fail(why, "cannot write " + leaf_ + " to the disk: " + std::strerror(errno));
  };
  // Closes the file; false (the name it was given removed) when the
  // system could not write it.
  auto closed = [&](const std::string &named) {
    const int e = close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    if (e == 0) return true;
    if (!named.empty()) unlinkat(dir_, named.c_str(), 0);
    return Fail(why, "cannot write " + leaf_ + ": " + std::strerror(e));
  };
  if (!ApplyRestore(restore_, fd_, -1, nullptr, why)) return false;
  int e = 0;
  if (unnamed_) {
    e = NameUnnamed(leaf_, why);
    if (e < 0) return false;
    // A target that exists and may go: the file is on the disk first,
    // then takes a temporary name and, by a rename, the target's place.
    bool there = false;
    if (e == EEXIST && mayReplace) {
      if (!replaceable(&there)) return false;
      if (there && !onDisk()) return false;
      if (!there) {
        e = LinkUnnamed(fd_, dir_, leaf_.c_str());  // it went meanwhile
      } else {
        temp_ = TemporaryName();
        ArmFile(dir_, temp_);
        e = LinkUnnamed(fd_, dir_, temp_.c_str());
        if (e == 0 && !closed(temp_)) {
          DisarmFile();
          temp_.clear();
          return false;
        }
        if (e == 0 && renameat(dir_, temp_.c_str(), dir_, leaf_.c_str()) != 0) {
          e = errno;
          unlinkat(dir_, temp_.c_str(), 0);
        }
        DisarmFile();
        temp_.clear();
      }
    }
    if (e == 0 && fd_ >= 0 && !closed(leaf_)) return false;
  } else {
    bool there = false;
    if (mayReplace && (!replaceable(&there) || (there && !onDisk()))) return false;
    if (!closed("")) return false;
    if (mayReplace)
      e = renameat(dir_, temp_.c_str(), dir_, leaf_.c_str()) == 0 ? 0 : errno;
    else
      e = RenameNoReplace(dir_, temp_, leaf_);
  }
  if (e != 0) {
    // What took the name meanwhile, or was there: a link, a directory, a
    // file that may not be replaced.
    bool there = false;
    if (e == EEXIST && !replaceable(&there)) return false;
    return Fail(why, e == EEXIST
                         ? Refused(leaf_)
                         : "cannot rename the finished file to " + leaf_ + ": " + std::strerror(e));
  }
  if (!unnamed_) DisarmFile();
  temp_.clear();
  unnamed_ = false;
  dir_ = -1;  // the cache's, which keeps it for the next member
  ForgetMadeDirectories();
  return true;
}

OutputFile::Tried OutputFile::TryLink(const std::string &root,
                                      const std::vector<std::string> &parts,
                                      const std::string &target, std::string *why) {
  if (Tried walked = Walk(root, parts, why); walked != Tried::kYes) return walked;
  auto failed = [&](const std::string &reason) {
    *why = reason;
    return GiveUp();
  };
  // What is there decides, as for a file, except that a link may take
  // another link's place: the rename replaces the link, never what it
  // leads to.
  bool replace = false;
  struct stat st;
  if (fstatat(dir_, leaf_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    std::string refused;
    switch (OnExisting(leaf_, false, S_ISREG(st.st_mode) || S_ISLNK(st.st_mode),
                       OlderThan(st, restore_), rule_, &refused)) {
      case Verdict::kReplace: replace = true; break;
      case Verdict::kKeep: return Kept();
      case Verdict::kRefuse: return failed(refused);
    }
  } else if (errno != ENOENT) {
    return failed("cannot look at " + leaf_ + ": " + std::strerror(errno));
  }
  // Made under a name of its own, given its owner and time there, then
  // renamed into place: no moment with a half-made link under the name.
  const std::string temp = TemporaryName();
  if (symlinkat(target.c_str(), dir_, temp.c_str()) != 0) {
    if (errno == ENOENT) return Vanished();
    return failed(std::string("cannot make the symbolic link: ") + std::strerror(errno));
  }
  ArmFile(dir_, temp);
  std::string reason;
  int e = 0;
  if (ApplyRestore(restore_, -1, dir_, temp.c_str(), &reason))
    e = replace ? (renameat(dir_, temp.c_str(), dir_, leaf_.c_str()) == 0 ? 0 : errno)
                : RenameNoReplace(dir_, temp, leaf_);
  if (!reason.empty() || e != 0) {
    unlinkat(dir_, temp.c_str(), 0);
    DisarmFile();
    if (reason.empty())
      reason = e == EEXIST ? Refused(leaf_)
                           : "cannot name the symbolic link " + leaf_ + ": " + std::strerror(e);
    return failed(reason);
  }
  DisarmFile();
  dir_ = -1;
  ForgetMadeDirectories();
  return Tried::kYes;
}

OutputFile::Tried OutputFile::TryDirectory(const std::string &root,
                                           const std::vector<std::string> &parts,
                                           std::string *why) {
  if (Tried walked = Walk(root, parts, why); walked != Tried::kYes) return walked;
  const int dir = dir_;
  dir_ = -1;
  auto failed = [&](const std::string &reason) {
    *why = reason;
    return GiveUp();
  };
  if (mkdirat(dir, leaf_.c_str(), 0777) != 0) {
    if (errno == ENOENT) return Vanished();
    if (errno != EEXIST)
      return failed("cannot create directory " + leaf_ + ": " + std::strerror(errno));
  }
  struct stat st;
  if (fstatat(dir, leaf_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return failed("cannot look at " + leaf_ + ": " + std::strerror(errno));
  if (S_ISLNK(st.st_mode)) return failed("refused: " + leaf_ + " exists as a symbolic link");
  if (!S_ISDIR(st.st_mode)) return failed("refused: " + leaf_ + " exists and is not a directory");
  // The directory and the way to it stay: they are the entry's.
  ForgetMadeDirectories();
  return Tried::kYes;
}

bool FinishDirectory(const std::string &root, const std::vector<std::string> &parts,
                     const Restore &restore, std::string *why) {
  int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return Fail(why, "cannot open " + root + ": " + std::strerror(errno));
  for (const std::string &part : parts) {
    const int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int e = errno;
    close(dir);
    if (next < 0)
      return Fail(why, e == ELOOP || e == ENOTDIR
                           ? "refused: " + part + " is now a symbolic link or not a directory"
                           : "cannot open directory " + part + ": " + std::strerror(e));
    dir = next;
  }
  const bool given = ApplyRestore(restore, dir, -1, nullptr, why);
  close(dir);
  return given;
}

bool OutputFile::TargetExists() const {
  if (rule_ == IfExists::kKeep || rule_ == IfExists::kKeepNewer) return existed_;
  struct stat st;
  return dir_ >= 0 && fstatat(dir_, leaf_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void OutputFile::RemoveMadeDirectories() {
  ArmDirectories({});
  for (auto d = made_.rbegin(); d != made_.rend(); ++d)
    unlinkat(d->first, d->second.c_str(), AT_REMOVEDIR);  // fails, as it should, if not empty
  ForgetMadeDirectories();
}

void OutputFile::ForgetMadeDirectories() {
  ArmDirectories({});
  made_.clear();  // the parents' descriptors are the cache's
}

std::string OutputFile::Discard(bool keepBroken) {
  std::string note;
  const std::string part = leaf_ + ".part";
  if (keepBroken && unnamed_ && fd_ >= 0 && dir_ >= 0) {
    std::string why;
    const int e = NameUnnamed(part, &why);
    note = e == 0  ? "what was extracted is kept in " + part
           : e < 0 ? "nothing kept: " + why
                   : "nothing kept: cannot rename to " + part + ": " + std::strerror(e);
  }
  Close();  // a file without a name goes with its last descriptor
  unnamed_ = false;
  if (dir_ >= 0 && !temp_.empty()) {
    if (keepBroken) {
      int e = RenameNoReplace(dir_, temp_, part);
      note = e == 0 ? "what was extracted is kept in " + part
                    : "nothing kept: cannot rename to " + part + ": " + std::strerror(e);
      if (e == 0) temp_.clear();
    }
    if (!temp_.empty()) unlinkat(dir_, temp_.c_str(), 0);
    DisarmFile();
  }
  temp_.clear();
  dir_ = -1;
  if (!made_.empty()) {
    RemoveMadeDirectories();
    ThisThreadsDirectories().Reset();  // it led through them
  }
  return note;
}

}  // namespace lzhview
