#include "paths.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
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

// Each thread that extracts has a cleanup slot of its own (see Arm); there
// are as many as the most threads lzhview runs.
constexpr int kCleanupSlots = 64;
int ThreadSlot() {
  static std::atomic<int> next{0};
  thread_local const int slot = next++ % kCleanupSlots;
  return slot;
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
  wchar_t path[32768];
  std::atomic<int> armed;
};
CleanupSlot gCleanup[kCleanupSlots];

BOOL WINAPI OnConsoleInterrupt(DWORD) {
  for (CleanupSlot &slot : gCleanup)
    if (slot.armed.load(std::memory_order_acquire)) DeleteFileW(slot.path);
  return FALSE;  // the default handler ends the process
}

void Arm(const std::wstring &path) {
  static std::once_flag installed;
  std::call_once(installed, [] { SetConsoleCtrlHandler(&OnConsoleInterrupt, TRUE); });
  CleanupSlot &slot = gCleanup[ThreadSlot()];
  if (path.size() >= sizeof slot.path / sizeof slot.path[0]) return;
  slot.armed.store(0, std::memory_order_release);
  std::memcpy(slot.path, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
  slot.armed.store(1, std::memory_order_release);
}

void Disarm() { gCleanup[ThreadSlot()].armed.store(0, std::memory_order_release); }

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
  if (from != std::wstring::npos)
    for (size_t i = full.find(L'\\', from + 1); i != std::wstring::npos;
         i = full.find(L'\\', i + 1))
      CreateDirectoryW(full.substr(0, i).c_str(), nullptr);
  if (!CreateDirectoryW(full.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    *why = "cannot create " + dir + ": " + SystemMessage(GetLastError());
    return false;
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
  // Each directory is created or checked in turn; one that is a reparse
  // point (a symbolic link or junction) is never entered.
  std::wstring path = LongPath(root);
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    path += L"\\" + Wide(parts[i]);
    if (CreateDirectoryW(path.c_str(), nullptr)) {
      made_.push_back(path);
    } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
      *why = "cannot create directory " + parts[i] + ": " + SystemMessage(GetLastError());
      RemoveMadeDirectories();
      return false;
    }
    DWORD a = GetFileAttributesW(path.c_str());
    if (IsLink(a) || a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
      *why = "refused: " + parts[i] + " is a symbolic link or not a directory";
      RemoveMadeDirectories();
      return false;
    }
  }
  dir_ = path;
  leaf_ = parts.back();
  if (!CheckTarget(force, why)) {
    RemoveMadeDirectories();
    return false;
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
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  *why = "cannot create a file beside " + leaf_ + ": " + SystemMessage(GetLastError());
  RemoveMadeDirectories();
  return false;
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
  FILETIME local, utc;
  if (DosDateTimeToFileTime(static_cast<WORD>(v >> 16), static_cast<WORD>(v), &local) &&
      LocalFileTimeToFileTime(&local, &utc))
    SetFileTime(static_cast<HANDLE>(handle_), nullptr, &utc, &utc);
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

// The temporary files being written, one slot per extracting thread, for
// the signal handler: an interrupted extraction leaves nothing behind.
struct CleanupSlot {
  int dir;
  char name[64];
  std::atomic<int> armed;
};
CleanupSlot gCleanup[kCleanupSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

void OnSignal(int signal) {
  for (CleanupSlot &slot : gCleanup)
    if (slot.armed.load(std::memory_order_acquire)) unlinkat(slot.dir, slot.name, 0);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void Arm(int dir, const std::string &name) {
  static std::once_flag installed;
  std::call_once(installed, [] {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
      struct sigaction old;
      if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = &OnSignal;
        sigaction(s, &sa, nullptr);
      }
    }
  });
  CleanupSlot &slot = gCleanup[ThreadSlot()];
  if (name.size() >= sizeof slot.name) return;
  slot.armed.store(0, std::memory_order_release);
  slot.dir = dir;
  std::memcpy(slot.name, name.c_str(), name.size() + 1);
  slot.armed.store(1, std::memory_order_release);
}

void Disarm() { gCleanup[ThreadSlot()].armed.store(0, std::memory_order_release); }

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

}  // namespace

bool MakeDirectories(const std::string &dir, std::string *why) {
  for (size_t i = dir.find('/', 1); i != std::string::npos; i = dir.find('/', i + 1))
    mkdir(dir.substr(0, i).c_str(), 0777);
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    *why = "cannot create " + dir + ": " + std::strerror(errno);
    return false;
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
  int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    *why = "cannot open " + root + ": " + std::strerror(errno);
    return false;
  }
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const char *name = parts[i].c_str();
    const bool made = mkdirat(dir, name, 0777) == 0;
    if (!made && errno != EEXIST) {
      *why = "cannot create directory " + parts[i] + ": " + std::strerror(errno);
      close(dir);
      RemoveMadeDirectories();
      return false;
    }
    int next = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int openError = errno;
    if (made) {
      // The parent stays open so that the directory can go again.
      made_.emplace_back(dir, parts[i]);
    } else {
      close(dir);
    }
    if (next < 0) {
      *why = openError == ELOOP || openError == ENOTDIR
                 ? "refused: " + parts[i] + " is a symbolic link or not a directory"
                 : "cannot open directory " + parts[i] + ": " + std::strerror(openError);
      RemoveMadeDirectories();
      return false;
    }
    dir = next;
  }
  dir_ = dir;
  leaf_ = parts.back();
  if (!CheckTarget(force, why)) {
    close(dir_);
    dir_ = -1;
    RemoveMadeDirectories();
    return false;
  }
  for (int k = 0; k < 1000; ++k) {
    std::string name = TemporaryName();
    fd_ = openat(dir_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temp_ = name;
      Arm(dir_, temp_);
      return true;
    }
    if (errno != EEXIST) break;
  }
  *why = "cannot create a file beside " + leaf_ + ": " + std::strerror(errno);
  close(dir_);
  dir_ = -1;
  RemoveMadeDirectories();
  return false;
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
  if (!CheckTarget(force, why)) return false;
  SetDosTime(fd_, dosDateTime);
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
  close(dir_);
  dir_ = -1;
  for (auto &d : made_) close(d.first);
  made_.clear();
  return true;
}

void OutputFile::RemoveMadeDirectories() {
  for (auto d = made_.rbegin(); d != made_.rend(); ++d) {
    unlinkat(d->first, d->second.c_str(), AT_REMOVEDIR);  // fails, as it should, if not empty
    close(d->first);
  }
  made_.clear();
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
  if (dir_ >= 0) close(dir_);
  dir_ = -1;
  RemoveMadeDirectories();
  return note;
}

#endif

}  // namespace lzhview
