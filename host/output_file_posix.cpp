// SPDX-License-Identifier: MIT
// OutputFile on POSIX systems: directory descriptors kept per thread, no
// symbolic link followed, a signal handler that removes what a member left.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "output_file.h"
#include "paths.h"

namespace lzhview {

namespace {

// What a member on its way leaves on disk, for the signal handler: any
// signal that ends lzhview removes the temporary files being written and
// the directories made for their members (the deepest first, each only if
// empty).  Each extracting thread has a slot, which the handler reads only
// while it is armed (see Hold).
struct MadeDirectory {
  int parent;
  char name[256];  // a component longer than a file system's names is never made
};
struct CleanupSlot {
  std::atomic<int> state{kOpen};
  int dir = -1;
  char name[64] = {};  // the temporary file in dir, "" for none
  const MadeDirectory *made = nullptr;
  int madeCount = 0;
};
CleanupSlot gCleanup[kCleanupSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler changes the slots");

void OnSignal(int signal) {
  bool taken[kCleanupSlots] = {};
  for (int k = 0; k < kCleanupSlots; ++k) {
    int expected = kArmed;
    taken[k] = gCleanup[k].state.compare_exchange_strong(expected, kTaken,
                                                         std::memory_order_acq_rel);
    if (taken[k] && gCleanup[k].name[0]) unlinkat(gCleanup[k].dir, gCleanup[k].name, 0);
  }
  // One thread's member may lie in a directory another thread made: the
  // rounds go on while a directory goes, so that each one emptied goes too.
  for (bool removed = true; removed;) {
    removed = false;
    for (int k = 0; k < kCleanupSlots; ++k) {
      if (!taken[k]) continue;
      const CleanupSlot &slot = gCleanup[k];
      for (int d = slot.madeCount; d-- > 0;)
        if (slot.made[d].parent >= 0 &&
            unlinkat(slot.made[d].parent, slot.made[d].name, AT_REMOVEDIR) == 0)
          removed = true;
    }
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_DFL;
  sigaction(signal, &sa, nullptr);
  raise(signal);  // delivered, with its default action, once this returns
}

// Every signal whose default action ends the process, and that is not
// ignored or handled already (nohup, a sanitizer).
void InstallSignalHandlers() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,
                                SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,
                                SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                                SIGSYS};
#if defined(SIGPOLL)
    signals.push_back(SIGPOLL);
#endif
#if defined(SIGSTKFLT)
    signals.push_back(SIGSTKFLT);
#endif
#if defined(SIGPWR)
    signals.push_back(SIGPWR);
#endif
#if defined(SIGRTMIN)
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
#endif
    for (int s : signals) {
      struct sigaction old;
      if (sigaction(s, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) ||
          old.sa_handler != SIG_DFL)
        continue;
      struct sigaction sa;
      std::memset(&sa, 0, sizeof sa);
      sa.sa_handler = &OnSignal;
      sigfillset(&sa.sa_mask);  // one cleanup at a time on a thread
      sigaction(s, &sa, nullptr);
    }
  });
}

// Arms the slot when it holds something to remove.
void Publish(CleanupSlot &slot) {
  if (slot.name[0] || slot.madeCount > 0) slot.state.store(kArmed, std::memory_order_release);
}

void Arm(int dir, const std::string &name) {
  const int k = ThreadSlot();
  if (k < 0) return;
  CleanupSlot &slot = gCleanup[k];
  Hold(slot.state);
  slot.name[0] = 0;
  if (name.size() < sizeof slot.name) {
    slot.dir = dir;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
  }
  Publish(slot);
}

void Disarm() {
  const int k = ThreadSlot();
  if (k < 0) return;
  CleanupSlot &slot = gCleanup[k];
  Hold(slot.state);
  slot.name[0] = 0;
  Publish(slot);
}

// Tells the handler the directories made for the member so far (none for
// an empty list).
void ArmDirectories(const std::vector<std::pair<int, std::string>> &made) {
  const int k = ThreadSlot();
  if (k < 0) return;
  thread_local std::vector<MadeDirectory> store;
  CleanupSlot &slot = gCleanup[k];
  Hold(slot.state);
  slot.madeCount = 0;
  store.clear();
  for (const auto &d : made) {
    if (d.second.size() >= sizeof store[0].name) break;
    MadeDirectory m;
    m.parent = d.first;
    std::memcpy(m.name, d.second.c_str(), d.second.size() + 1);
    store.push_back(m);
  }
  slot.made = store.data();
  slot.madeCount = static_cast<int>(store.size());
  Publish(slot);
}

#if defined(LZHVIEW_TEST_HOOKS)
// Test builds: with LZHVIEW_TEST_PAUSE=POINT:FIFO, each member stops at
// POINT ("directories": its directories entered, no file yet; "file": its
// temporary file just made) until a byte comes through the FIFO,
// so that a test can act at that moment (another process removing a
// directory, a signal).
void PauseForTest(const char *point) {
  const char *pause = std::getenv("LZHVIEW_TEST_PAUSE");
  const size_t n = std::strlen(point);
  if (!pause || std::strncmp(pause, point, n) != 0 || pause[n] != ':') return;
  int fifo = open(pause + n + 1, O_RDONLY | O_CLOEXEC);
  if (fifo < 0) return;
  char byte;
  while (read(fifo, &byte, 1) < 0 && errno == EINTR) {
  }
  close(fifo);
}
#else
void PauseForTest(const char *) {}
#endif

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

void SetDosTime(int fd, uint32_t v) {
  time_t when = LocalDosTime(v);
  if (when == static_cast<time_t>(-1)) return;
  struct timespec times[2];
  times[0].tv_sec = when;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  futimens(fd, times);
}

// The way of this thread's last member: the root and the directories
// below it, each open, so that the next member in the same directories
// needs no walk.  A descriptor stays with the directory it was opened on
// even when that is renamed or removed, so an entry is used only while the
// name still leads to it: each component is looked at again (one lookup,
// never following a symbolic link) and must still be the same directory,
// by device and inode; a member is thus written where its path leads at
// the moment it is opened, as with a fresh walk.  A lookup takes no lock
// on the directory for writing, as mkdirat on an existing one does.
struct CachedDirectory {
  std::string name;
  int fd;
  dev_t dev;
  ino_t ino;
};
class Way {
 public:
  ~Way() { Reset(); }
  // The root's descriptor, open again only when root is another path or
  // no longer names the directory open; -1 with errno set.
  int Root(const std::string &root) {
    struct stat st;
    if (rootFd_ >= 0 && root == root_) {
      if (stat(root.c_str(), &st) == 0 && st.st_dev == rootDev_ && st.st_ino == rootIno_)
        return rootFd_;
    }
    Reset();
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0) {
      const int e = errno;
      close(fd);
      errno = e;
      return -1;
    }
    root_ = root;
    rootFd_ = fd;
    rootDev_ = st.st_dev;
    rootIno_ = st.st_ino;
    return fd;
  }
  // The open directory at depth i (below parent) when it is still parent's
  // entry name; otherwise the entries from i on are closed and -1.
  int Reuse(size_t i, int parent, const std::string &name) {
    if (i < dirs_.size() && dirs_[i].name == name) {
      struct stat st;
      const CachedDirectory &d = dirs_[i];
      if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
          st.st_dev == d.dev && st.st_ino == d.ino)
        return d.fd;
    }
    Truncate(i);
    return -1;
  }
  // Keeps fd, just opened on name, as the directory at depth i (the
  // entries from i on having been closed by Reuse); false (fd closed, errno
  // set) when it cannot be looked at.
  bool Keep(size_t i, const std::string &name, int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
      const int e = errno;
      close(fd);
      errno = e;
      return false;
    }
    Truncate(i);
    dirs_.push_back({name, fd, st.st_dev, st.st_ino});
    return true;
  }
  // Forgets the directories from depth i on.
  void Truncate(size_t i) {
    while (dirs_.size() > i) {
      close(dirs_.back().fd);
      dirs_.pop_back();
    }
  }
  void Reset() {
    Truncate(0);
    if (rootFd_ >= 0) close(rootFd_);
    rootFd_ = -1;
    root_.clear();
  }

 private:
  std::string root_;
  int rootFd_ = -1;
  dev_t rootDev_ = 0;
  ino_t rootIno_ = 0;
  std::vector<CachedDirectory> dirs_;
};

Way &ThisThreadsWay() {
  thread_local Way way;
  return way;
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
      if (stat(level.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *why = "cannot create " + level + ": " + std::strerror(e);
        return false;
      }
    }
    if (i == std::string::npos) break;
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *why = dir + " is not a directory";
    return false;
  }
  return true;
}

OutputFile::Opened OutputFile::TryOpen(const std::string &root,
                                       const std::vector<std::string> &parts, bool force,
                                       std::string *why) {
  InstallSignalHandlers();
  // The descriptors belong to this thread's way; the file only borrows
  // them, and a failure forgets the way (a directory on it may be gone).
  Way &way = ThisThreadsWay();
  int dir = way.Root(root);
  if (dir < 0) {
    *why = "cannot open " + root + ": " + std::strerror(errno);
    return Opened::kNo;
  }
  // Gives up on this way: a directory on it vanished.
  auto vanished = [&]() {
    ForgetMadeDirectories();
    way.Reset();
    return Opened::kVanished;
  };
  auto failed = [&]() {
    RemoveMadeDirectories();
    way.Reset();
    return Opened::kNo;
  };
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const char *name = parts[i].c_str();
    if (int open = way.Reuse(i, dir, parts[i]); open >= 0) {
      dir = open;
      continue;
    }
    const bool made = mkdirat(dir, name, 0777) == 0;
    if (!made && errno == ENOENT) return vanished();  // dir itself is gone
    if (!made && errno != EEXIST) {
      *why = "cannot create directory " + parts[i] + ": " + std::strerror(errno);
      return failed();
    }
    int next = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int openError = errno;
    if (made) {
      // The parent stays open (in the way) so that the directory can go again.
      made_.emplace_back(dir, parts[i]);
      ArmDirectories(made_);
    }
    if (next < 0 && openError == ENOENT) return vanished();
    if (next < 0) {
      *why = openError == ELOOP || openError == ENOTDIR
                 ? "refused: " + parts[i] + " is a symbolic link or not a directory"
                 : "cannot open directory " + parts[i] + ": " + std::strerror(openError);
      return failed();
    }
    if (!way.Keep(i, parts[i], next)) {
      *why = "cannot open directory " + parts[i] + ": " + std::strerror(errno);
      return failed();
    }
    dir = next;
  }
  PauseForTest("directories");
  dir_ = dir;
  leaf_ = parts.back();
  if (!CheckTarget(force, why)) {
    dir_ = -1;
    return failed();
  }
  for (int k = 0; k < 1000; ++k) {
    std::string name = TemporaryName();
    fd_ = openat(dir_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temp_ = name;
      Arm(dir_, temp_);
      PauseForTest("file");
      return Opened::kYes;
    }
    if (errno != EEXIST) break;
  }
  if (errno == ENOENT) {  // the directory was removed after it was entered
    dir_ = -1;
    return vanished();
  }
  *why = "cannot create a file beside " + leaf_ + ": " + std::strerror(errno);
  dir_ = -1;
  return failed();
}

bool OutputFile::CheckTarget(bool force, std::string *why) {
  struct stat st;
  existed_ = false;
  if (fstatat(dir_, leaf_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return true;
    *why = "cannot look at " + leaf_ + ": " + std::strerror(errno);
    return false;
  }
  existed_ = true;
  return MayReplace(leaf_, S_ISLNK(st.st_mode), S_ISREG(st.st_mode), force, why);
}

bool OutputFile::Write(const uint8_t *data, uint32_t length) {
  while (length > 0) {
    ssize_t w = write(fd_, data, length);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      error_ = w < 0 ? std::strerror(errno) : "nothing written";
      return false;
    }
    data += w;
    length -= static_cast<uint32_t>(w);
  }
  return true;
}

void OutputFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool OutputFile::Commit(uint32_t dosDateTime, bool force, std::string *why) {
  // Without force the rename refuses whatever took the name meanwhile; with
  // it, only a regular file may be replaced (never a link or a directory).
  if (force && !CheckTarget(force, why)) return false;
  SetDosTime(fd_, dosDateTime);
  // A file that takes an existing one's place is on the disk first: after
  // a crash the old file or the new one is there, never an empty one.  A
  // new file replaces nothing and need not wait.
  if (existed_ && fsync(fd_) != 0) {
    *why = "cannot write " + leaf_ + " to the disk: " + std::strerror(errno);
    return false;
  }
  int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) {
    *why = "cannot write " + leaf_ + ": " + std::strerror(errno);
    return false;
  }
  int e = 0;
  if (force)
    e = renameat(dir_, temp_.c_str(), dir_, leaf_.c_str()) == 0 ? 0 : errno;
  else
    e = RenameNoReplace(dir_, temp_, leaf_);
  if (e != 0) {
    *why = e == EEXIST ? "refused: " + leaf_ + " exists (use -f to overwrite)"
                       : "cannot rename the finished file to " + leaf_ + ": " + std::strerror(e);
    return false;
  }
  Disarm();
  temp_.clear();
  dir_ = -1;  // the way's, which keeps it for the next member
  ForgetMadeDirectories();
  return true;
}

void OutputFile::RemoveMadeDirectories() {
  ArmDirectories({});
  for (auto d = made_.rbegin(); d != made_.rend(); ++d)
    unlinkat(d->first, d->second.c_str(), AT_REMOVEDIR);  // fails, as it should, if not empty
  ForgetMadeDirectories();
}

void OutputFile::ForgetMadeDirectories() {
  ArmDirectories({});
  made_.clear();  // the parents' descriptors are the way's
}

std::string OutputFile::Discard(bool keepBroken) {
  Close();
  std::string note;
  if (dir_ >= 0 && !temp_.empty()) {
    if (keepBroken) {
      std::string part = leaf_ + ".part";
      int e = RenameNoReplace(dir_, temp_, part);
      note = e == 0 ? "what was extracted is kept in " + part
                    : "nothing kept: cannot rename to " + part + ": " + std::strerror(e);
      if (e == 0) temp_.clear();
    }
    if (!temp_.empty()) unlinkat(dir_, temp_.c_str(), 0);
    Disarm();
  }
  temp_.clear();
  dir_ = -1;
  if (!made_.empty()) {
    RemoveMadeDirectories();
    ThisThreadsWay().Reset();  // it led through them
  }
  return note;
}

bool OutputFile::TargetOlderThan(uint32_t v) const {
  struct stat st;
  if (fstatat(dir_, leaf_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  // The member's time as Commit gives it to the file.
  time_t member = LocalDosTime(v);
  if (member == static_cast<time_t>(-1)) return false;
  return st.st_mtime < member;
}

}  // namespace lzhview
