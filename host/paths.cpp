// SPDX-License-Identifier: MIT
#include "paths.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "names.h"

#if defined(_WIN32)
#include <windows.h>

#include "system.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lzhview {

namespace {

// Each thread that extracts has a cleanup slot of its own (see Arm): as
// many as the most threads one lzhview runs (it starts its threads once),
// and one for the main thread.  The number is kept in a thread_local
// without a destructor: mingw-w64 may free a thread's thread_local storage
// before the destructors of its objects run.
constexpr int kCleanupSlots = 65;

int ThreadSlot() {
  static std::atomic<int> next{0};
  thread_local int slot = -2;
  if (slot == -2) {
    const int k = next.fetch_add(1, std::memory_order_relaxed);
    slot = k < kCleanupSlots ? k : -1;  // -1: a thread past them cleans nothing up
  }
  return slot;
}

// A cleanup slot's state.  While its thread changes it the slot is kOpen,
// and a handler passes it by; kArmed, it holds something to remove; kTaken,
// a handler is removing that, and the process is about to end.
constexpr int kOpen = 0;
constexpr int kArmed = 1;
constexpr int kTaken = 2;

// Takes the slot out of the handler's sight for a change.  A slot that a
// handler has taken is never given back: the thread waits for the end.
void Hold(std::atomic<int> &state) {
  int expected = kArmed;
  if (state.compare_exchange_strong(expected, kOpen, std::memory_order_acq_rel) ||
      expected != kTaken)
    return;
  for (;;) {
#if defined(_WIN32)
    Sleep(INFINITE);
#else
    pause();
#endif
  }
}

// Temporary names are never the same twice in one process, so that threads
// writing in one directory do not try each other's.
std::string TemporaryName() {
#if defined(_WIN32)
  static const unsigned long process = GetCurrentProcessId();
#else
  static const unsigned long process = static_cast<unsigned long>(getpid());
#endif
  static std::atomic<unsigned> next{0};
  return ".lzhview-" + std::to_string(process) + "-" + std::to_string(next++) + ".tmp";
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool HasControl(const std::string &part) {
  for (size_t i = 0; i < part.size();) {
    size_t start = i;
    uint32_t cp;
    if (NextCodePoint(part, &i, &cp)) {
      if (IsControl(cp)) return true;
    } else if (static_cast<uint8_t>(part[start]) < 0x20) {
      return true;
    }
  }
  return false;
}

#if defined(_WIN32)
// Why Windows would not store the component under its own name, or null.
const char *WindowsNameProblem(const std::string &part) {
  if (part.find(':') != std::string::npos)
    return "refused: ':' in a name would open an alternate data stream on Windows";
  if (part.find_first_of("<>\"|?*") != std::string::npos)
    return "refused: the name holds a character that Windows does not allow (<>\"|?*)";
  if (part.back() == '.' || part.back() == ' ')
    return "refused: the name ends in a dot or a space, which Windows would drop";
  // A device name stays a device whatever extension follows it, and with
  // spaces before the extension.
  std::string base = part.substr(0, part.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char &c : base)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  bool device = false;
  for (const char *d : kDevices) device = device || base == d;
  if (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) {
    std::string n = base.substr(3);
    device = device || (n.size() == 1 && n[0] >= '1' && n[0] <= '9') || n == "\xC2\xB9" ||
             n == "\xC2\xB2" || n == "\xC2\xB3";  // also superscript 1, 2 and 3
  }
  return device ? "refused: the name is a Windows device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9)"
                : nullptr;
}
#endif

// Whether a target that exists already may be replaced: a regular file,
// not a symbolic link, and only with -f.  *why says why not.
bool MayReplace(const std::string &leaf, bool isLink, bool isRegular, bool force,
                std::string *why) {
  if (isLink) {
    *why = "refused: " + leaf + " exists as a symbolic link";
    return false;
  }
  if (!isRegular) {
    *why = "refused: " + leaf + " exists and is not a regular file";
    return false;
  }
  if (!force) {
    *why = "refused: " + leaf + " exists (use -f to overwrite)";
    return false;
  }
  return true;
}

}  // namespace

bool SafeComponents(const std::vector<std::string> &components, std::vector<std::string> *parts,
                    std::string *why) {
  parts->clear();
  for (size_t i = 0; i < components.size(); ++i) {
    std::string part = components[i];
    if (i == 0 && part.size() >= 2 && part[1] == ':' && IsDriveLetter(part[0]))
      part.erase(0, 2);  // a drive letter, alone or before a drive-relative name
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      *why = "refused: the path climbs out of the extraction directory (\"..\")";
      return false;
    }
    if (HasControl(part)) {
      *why = "refused: the name holds control characters";
      return false;
    }
#if defined(_WIN32)
    if (const char *problem = WindowsNameProblem(part)) {
      *why = problem;
      return false;
    }
#endif
    parts->push_back(part);
  }
  if (parts->empty()) {
    *why = "refused: the name is empty";
    return false;
  }
  return true;
}

std::string DosDateTimeText(uint32_t v) {
  uint32_t date = v >> 16, time = v & 0xFFFF;
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", ((date >> 9) & 0x7F) + 1980,
                (date >> 5) & 0x0F, date & 0x1F, (time >> 11) & 0x1F, (time >> 5) & 0x3F,
                (time & 0x1F) * 2);
  return text;
}

OutputFile::~OutputFile() { Discard(false); }

#if defined(_WIN32)

// ------------------------------------------------------------ Windows

namespace {

// The temporary files being written, one slot per extracting thread, for
// the console's interrupt handler (which runs on a thread of its own): each
// is opened with delete sharing, so deleting it marks it for removal when
// the process ends.
struct CleanupSlot {
  std::atomic<int> state{kOpen};
  wchar_t path[32768];
};
CleanupSlot gCleanup[kCleanupSlots];

BOOL WINAPI OnConsoleInterrupt(DWORD) {
  for (CleanupSlot &slot : gCleanup) {
    int expected = kArmed;
    if (slot.state.compare_exchange_strong(expected, kTaken, std::memory_order_acq_rel))
      DeleteFileW(slot.path);
  }
  return FALSE;  // the default handler ends the process
}

void Arm(const std::wstring &path) {
  static std::once_flag installed;
  std::call_once(installed, [] { SetConsoleCtrlHandler(&OnConsoleInterrupt, TRUE); });
  const int k = ThreadSlot();
  if (k < 0 || path.size() >= sizeof gCleanup[k].path / sizeof gCleanup[k].path[0]) return;
  CleanupSlot &slot = gCleanup[k];
  Hold(slot.state);
  std::memcpy(slot.path, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
  slot.state.store(kArmed, std::memory_order_release);
}

void Disarm() {
  const int k = ThreadSlot();
  if (k >= 0) Hold(gCleanup[k].state);
}

std::string SystemMessage(DWORD code) {
  wchar_t *text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
  std::string message = n && text ? Narrow(std::wstring(text, n)) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message;
}

bool IsLink(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

bool MakeDirectories(const std::string &dir, std::string *why) {
  std::wstring full = LongPath(dir);
  // Past "\\?\C:\" or "\\?\UNC\server\share\", each separator ends a level.
  size_t from = 6;
  if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    size_t server = full.find(L'\\', 8);
    from = server == std::wstring::npos ? server : full.find(L'\\', server + 1);
  }
  // Each level in turn, so that the one that cannot be made is named with
  // its own reason (not "path not found" for the levels below it).
  if (from != std::wstring::npos)
    for (size_t i = full.find(L'\\', from + 1);; i = full.find(L'\\', i + 1)) {
      const std::wstring level = full.substr(0, i);
      if (!CreateDirectoryW(level.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        const DWORD e = GetLastError();
        const DWORD a = GetFileAttributesW(level.c_str());
        if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
          *why = "cannot create " + Narrow(level.substr(4)) + ": " + SystemMessage(e);
          return false;
        }
      }
      if (i == std::wstring::npos) break;
    }
  DWORD a = GetFileAttributesW(full.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
    *why = dir + " is not a directory";
    return false;
  }
  return true;
}

bool OutputFile::Open(const std::string &root, const std::vector<std::string> &parts, bool force,
                      std::string *why) {
  // A directory on the way can vanish before the file is made in it (see
  // the POSIX Open): then the way is made again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    switch (TryOpen(root, parts, force, why)) {
      case Opened::kYes: return true;
      case Opened::kNo: return false;
      case Opened::kVanished: break;
    }
  }
  *why = "cannot create a file beside " + parts.back() + ": its directory keeps vanishing";
  return false;
}

OutputFile::Opened OutputFile::TryOpen(const std::string &root,
                                       const std::vector<std::string> &parts, bool force,
                                       std::string *why) {
  // Each directory is created or checked in turn; one that is a reparse
  // point (a symbolic link or junction) is never entered.
  std::wstring path = LongPath(root);
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    path += L"\\" + Wide(parts[i]);
    if (CreateDirectoryW(path.c_str(), nullptr)) {
      made_.push_back(path);
    } else if (GetLastError() == ERROR_PATH_NOT_FOUND && i > 0) {
      ForgetMadeDirectories();  // the level above is gone
      return Opened::kVanished;
    } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
      *why = "cannot create directory " + parts[i] + ": " + SystemMessage(GetLastError());
      RemoveMadeDirectories();
      return Opened::kNo;
    }
    DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES &&
        (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)) {
      ForgetMadeDirectories();
      return Opened::kVanished;
    }
    if (IsLink(a) || a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
      *why = "refused: " + parts[i] + " is a symbolic link or not a directory";
      RemoveMadeDirectories();
      return Opened::kNo;
    }
  }
  dir_ = path;
  leaf_ = parts.back();
  if (!CheckTarget(force, why)) {
    RemoveMadeDirectories();
    return Opened::kNo;
  }
  for (int k = 0; k < 1000; ++k) {
    std::string name = TemporaryName();
    std::wstring temp = dir_ + L"\\" + Wide(name);
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = h;
      temp_ = name;
      Arm(temp);
      return Opened::kYes;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  if (GetLastError() == ERROR_PATH_NOT_FOUND && parts.size() > 1) {
    ForgetMadeDirectories();  // the directory was removed after it was entered
    return Opened::kVanished;
  }
  *why = "cannot create a file beside " + leaf_ + ": " + SystemMessage(GetLastError());
  RemoveMadeDirectories();
  return Opened::kNo;
}

bool OutputFile::CheckTarget(bool force, std::string *why) {
  DWORD a = GetFileAttributesW((dir_ + L"\\" + Wide(leaf_)).c_str());
  existed_ = a != INVALID_FILE_ATTRIBUTES;
  if (!existed_) return true;
  return MayReplace(leaf_, IsLink(a), !(a & FILE_ATTRIBUTE_DIRECTORY), force, why);
}

bool OutputFile::Write(const uint8_t *data, uint32_t length) {
  while (length > 0) {
    DWORD put = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), data, length, &put, nullptr) || put == 0) {
      error_ = SystemMessage(GetLastError());
      return false;
    }
    data += put;
    length -= put;
  }
  return true;
}

void OutputFile::Close() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

bool OutputFile::Commit(uint32_t v, bool force, std::string *why) {
  if (!CheckTarget(force, why)) return false;
  // The member's local time with the daylight saving of its own date
  // (LocalFileTimeToFileTime would apply today's).
  FILETIME local, utc;
  SYSTEMTIME localParts, utcParts;
  if (DosDateTimeToFileTime(static_cast<WORD>(v >> 16), static_cast<WORD>(v), &local) &&
      FileTimeToSystemTime(&local, &localParts) &&
      TzSpecificLocalTimeToSystemTime(nullptr, &localParts, &utcParts) &&
      SystemTimeToFileTime(&utcParts, &utc))
    SetFileTime(static_cast<HANDLE>(handle_), nullptr, &utc, &utc);
  // A file that takes an existing one's place is on the disk first (see
  // the POSIX Commit).
  if (existed_ && !FlushFileBuffers(static_cast<HANDLE>(handle_))) {
    *why = "cannot write " + leaf_ + " to the disk: " + SystemMessage(GetLastError());
    return false;
  }
  Close();
  std::wstring target = dir_ + L"\\" + Wide(leaf_);
  if (!MoveFileExW((dir_ + L"\\" + Wide(temp_)).c_str(), target.c_str(),
                   force ? MOVEFILE_REPLACE_EXISTING : 0)) {
    DWORD e = GetLastError();
    *why = e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS
               ? "refused: " + leaf_ + " exists (use -f to overwrite)"
               : "cannot rename the finished file to " + leaf_ + ": " + SystemMessage(e);
    return false;
  }
  Disarm();
  temp_.clear();
  made_.clear();
  return true;
}

void OutputFile::RemoveMadeDirectories() {
  for (auto d = made_.rbegin(); d != made_.rend(); ++d) RemoveDirectoryW(d->c_str());
  made_.clear();
}

void OutputFile::ForgetMadeDirectories() { made_.clear(); }

std::string OutputFile::Discard(bool keepBroken) {
  Close();
  if (temp_.empty()) {
    RemoveMadeDirectories();
    return "";
  }
  std::wstring temp = dir_ + L"\\" + Wide(temp_);
  std::string note;
  if (keepBroken) {
    std::string part = leaf_ + ".part";
    if (MoveFileExW(temp.c_str(), (dir_ + L"\\" + Wide(part)).c_str(), 0))
      note = "what was extracted is kept in " + part;
    else
      note = "nothing kept: cannot rename to " + part + ": " + SystemMessage(GetLastError());
  }
  DeleteFileW(temp.c_str());
  Disarm();
  temp_.clear();
  RemoveMadeDirectories();
  return note;
}

#else

// ------------------------------------------------------------ POSIX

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
                                SIGSYS,  SIGPOLL};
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
  if (renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // A file system without the flag: a hard link is refused as atomically.
  if (linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) return errno;
  unlinkat(dir, from.c_str(), 0);
  return 0;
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

bool OutputFile::Open(const std::string &root, const std::vector<std::string> &parts, bool force,
                      std::string *why) {
  InstallSignalHandlers();
  // A directory on the way can vanish before the file is made in it:
  // another lzhview extracting into the same place removes the directories
  // it made for a member that failed, as long as they are empty.  Then the
  // way is made again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    switch (TryOpen(root, parts, force, why)) {
      case Opened::kYes: return true;
      case Opened::kNo: return false;
      case Opened::kVanished: break;
    }
  }
  *why = "cannot create a file beside " + parts.back() + ": its directory keeps vanishing";
  return false;
}

OutputFile::Opened OutputFile::TryOpen(const std::string &root,
                                       const std::vector<std::string> &parts, bool force,
                                       std::string *why) {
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

#endif

}  // namespace lzhview
