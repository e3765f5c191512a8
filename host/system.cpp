// SPDX-License-Identifier: MIT
#include "system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <grp.h>
#include <link.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lzhview {

#if defined(_WIN32)

namespace {
HANDLE StdHandle(int fd) { return GetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE); }
}  // namespace

// With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address through
// the pointer argument, hence the cast and the LocalFree. A code without a text gives "error N".
// The line end and final dot go, so that the message can stand inside a longer one.
std::string SystemMessage(unsigned long code) {
  wchar_t *text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
  std::string message = n && text ? Narrow(std::wstring(text, n)) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message;
}

// A console, not merely a character device: the NUL device is one too.
bool IsTerminal(int fd) {
  DWORD mode;
  return GetConsoleMode(StdHandle(fd), &mode) != 0;
}

int TerminalColumns(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(StdHandle(fd), &info)) return 0;
  // Both edges are inclusive: Left 0 and Right 119 make 120 columns. This is the visible window,
  // not the wider scroll buffer.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void PrepareConsole() {
  _setmode(_fileno(stdout), _O_BINARY);  // member bytes and listings as they are
  if (IsTerminal(1) || IsTerminal(2)) SetConsoleOutputCP(CP_UTF8);
}

// The first call measures and the second fills. Empty text returns early because the API treats a
// length of 0 as an error. With no flags set, invalid UTF-8 is replaced rather than reported, so
// the conversion can lose bytes.
std::wstring Wide(const std::string &s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string Narrow(const std::wstring &w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

// The "\\?\" prefix lifts the MAX_PATH limit but also turns off the system's clean-up of a path,
// so the path must be made absolute, with ".", ".." and '/' resolved, before the prefix goes on.
// "C:\a\" gives "\\?\C:\a", and "\\srv\share\x" gives "\\?\UNC\srv\share\x".
std::wstring LongPath(const std::string &utf8) {
  std::wstring path = Wide(utf8.empty() ? std::string(".") : utf8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path;
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  // The measuring call counted the terminating null and this one does not, so the resize drops it.
  // The loop below stops at three characters to keep the backslash of a root such as "C:\".
  full.resize(n);
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// argv is ignored because it arrives in the ANSI code page, which cannot hold every name; the wide
// command line can. Index 0, the program, is left out.
std::vector<std::string> Arguments(int, char **) {
  int count = 0;
  wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; wide && i < count; ++i) args.push_back(Narrow(wide[i]));
  if (wide) LocalFree(wide);
  return args;
}

std::FILE *OpenForReading(const std::string &path) { return _wfopen(Wide(path).c_str(), L"rb"); }

bool IsDirectory(const std::string &path) {
  DWORD a = GetFileAttributesW(Wide(path).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit among them, so it must be ruled
  // out first.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const std::string &path) {
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Reads at an absolute offset from the handle beneath the FILE, past any stdio buffer. A short
// count with *failed untouched means the end of the file. *failed is set but not cleared here, so
// the caller must start it at false.
size_t ReadAt(std::FILE *file, int64_t offset, uint8_t *into, size_t length, bool *failed) {
  size_t done = 0;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  while (done < length) {
    OVERLAPPED at;
    std::memset(&at, 0, sizeof at);
    const uint64_t where = static_cast<uint64_t>(offset) + done;
    // The offset travels as two 32-bit halves: 5 GiB, 0x140000000, gives Offset 0x40000000 and
    // OffsetHigh 1.
    at.Offset = static_cast<DWORD>(where);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD got = 0;
    // ReadFile takes a 32-bit count, so a long read goes in steps of at most 1 GiB.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 30));
    if (!ReadFile(h, into + done, want, &got, &at)) {
      // With an OVERLAPPED offset, a read at the end of the file comes back as this error, which
      // is no failure.
      if (GetLastError() != ERROR_HANDLE_EOF) *failed = true;
      break;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

// A size that cannot be had is reported as 0, the same as an empty file.
int64_t FileSize(std::FILE *file) {
  LARGE_INTEGER size;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  return GetFileSizeEx(h, &size) ? static_cast<int64_t>(size.QuadPart) : 0;
}

std::string ProgramDirectory() {
  std::wstring self(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  self.resize(n);
  size_t slash = self.find_last_of(L"\\/");
  // The separator is kept, so a file name can be appended directly: "C:\tools\lzhview.exe" gives
  // "C:\tools\". Without any separator the result is empty.
  return slash == std::wstring::npos ? std::string() : Narrow(self.substr(0, slash + 1));
}

void *LoadSharedLibrary(const std::string &path, std::string *why) {
  HMODULE h = LoadLibraryW(Wide(path).c_str());
  if (!h) *why = SystemMessage(GetLastError());
  return h;
}

void *SharedLibrarySymbol(void *library, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void UnloadSharedLibrary(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }

namespace {

// Reads the thread's last error, so call it before another system call can replace that.
std::string LastError() { return SystemMessage(GetLastError()); }

// A new file in the temporary directory, for reading and writing, that the
// system deletes when it is closed (or the process ends).
std::FILE *TemporaryFile(std::string *why) {
  std::wstring dir(MAX_PATH + 2, L'\0');
  // GetTempPathW returns the length without the null, which cuts the buffer to the path itself.
  dir.resize(GetTempPathW(static_cast<DWORD>(dir.size()), dir.data()));
  for (int k = 0; k < 1000; ++k) {
    std::wstring name = dir + L"lzhview-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(k) + L".tmp";
    // CREATE_NEW fails on a name that exists, so no existing file is ever opened; the loop then
    // tries the next k. Share mode 0 keeps others from opening the file meanwhile.
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
      break;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    std::FILE *file = fd >= 0 ? _fdopen(fd, "w+b") : nullptr;
    if (file) return file;
    // Ownership moves from the handle to the descriptor to the FILE, so just the outermost one
    // reached is closed; closing the descriptor closes its handle too.
    if (fd >= 0)
      _close(fd);
    else
      CloseHandle(h);
    *why = "cannot open a temporary file";
    return nullptr;
  }
  *why = "cannot create a temporary file in " + Narrow(dir) + ": " + LastError();
  return nullptr;
}

}  // namespace

// Returns a FILE that ReadAt can read at any offset; input that is not a disk file is first copied
// to a temporary one. *why must be empty on entry, since the copy below takes any text in it for a
// failure. The caller closes the result.
std::FILE *OpenArchiveInput(const std::string &path, std::string *why) {
  std::FILE *in = nullptr;
  DWORD mode;
  if (path == "-" && GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) {
    *why = "standard input is a terminal, not an archive";
    return nullptr;
  }
  if (path == "-") {
    // A duplicate, so that closing the returned FILE leaves standard input open. Text mode would
    // turn CR LF into LF and stop at a Ctrl-Z byte, hence the switch to binary before the first
    // read.
    int fd = _dup(0);
    if (fd >= 0) _setmode(fd, _O_BINARY);
    in = fd >= 0 ? _fdopen(fd, "rb") : nullptr;
    if (!in && fd >= 0) _close(fd);
  } else {
    in = OpenForReading(path);
  }
  if (!in) {
    *why = std::string("cannot open: ") + std::strerror(errno);
    return nullptr;
  }
  if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(in)))) == FILE_TYPE_DISK)
    return in;
  std::FILE *copy = TemporaryFile(why);
  if (!copy) {
    std::fclose(in);
    return nullptr;
  }
  // Static, so 64 KiB stay off the stack; calls share it and must not overlap.
  static char buffer[1 << 16];
  for (;;) {
    size_t n = std::fread(buffer, 1, sizeof buffer, in);
    if (n > 0 && std::fwrite(buffer, 1, n, copy) != n) {
      *why = std::string("cannot copy the input to a temporary file: ") + std::strerror(errno);
      break;
    }
    // fread comes back short at the end of the input or on an error, and ferror tells the two
    // apart.
    if (n < sizeof buffer) {
      if (std::ferror(in)) *why = std::string("cannot read: ") + std::strerror(errno);
      break;
    }
  }
  std::fclose(in);
  // ReadAt goes below stdio, so bytes still in the FILE's buffer would be missing from what it
  // reads. A full disk may also show up only here.
  if (why->empty() && std::fflush(copy) != 0)
    *why = std::string("cannot copy the input to a temporary file: ") + std::strerror(errno);
  if (!why->empty()) {
    // Closing the copy also deletes it, as it was opened with FILE_FLAG_DELETE_ON_CLOSE.
    std::fclose(copy);
    return nullptr;
  }
  std::rewind(copy);
  return copy;
}

#else

bool IsTerminal(int fd) { return isatty(fd) != 0; }

int TerminalColumns(int fd) {
  struct winsize size;
  // The request fails on anything but a terminal, and 0 then stands for an unknown width.
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void PrepareConsole() {}

std::vector<std::string> Arguments(int argc, char **argv) {
  // Needs argc of at least 1, or the range would start after its end.
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::FILE *OpenForReading(const std::string &path) { return std::fopen(path.c_str(), "rb"); }

bool IsDirectory(const std::string &path) {
  struct stat st;
  // stat follows symbolic links, so a link to a directory counts as one.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Links are followed here as well: one whose target is gone counts as absent.
bool FileExists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// pread takes the offset itself, so neither the descriptor's position nor the stdio buffer plays a
// part. The contract is the one of the Windows version: short without *failed is the end of the
// file, and *failed is not cleared here.
size_t ReadAt(std::FILE *file, int64_t offset, uint8_t *into, size_t length, bool *failed) {
  size_t done = 0;
  const int fd = fileno(file);
  while (done < length) {
    ssize_t got = pread(fd, into + done, length - done,
                        static_cast<off_t>(offset) + static_cast<off_t>(done));
    // A read interrupted by a signal is tried again; this test must precede the next, which would
    // count it as a failure.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) *failed = true;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

int64_t FileSize(std::FILE *file) {
  struct stat st;
  return fstat(fileno(file), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

namespace {

// The program interpreter that the running executable names (its dynamic
// loader), or "" for none.
int FindInterpreter(struct dl_phdr_info *info, size_t, void *into) {
  // Segment addresses are those given at link time; adding dlpi_addr, the offset at which the
  // object was loaded, gives the place of the string in memory.
  for (int i = 0; i < info->dlpi_phnum; ++i)
    if (info->dlpi_phdr[i].p_type == PT_INTERP)
      *static_cast<std::string *>(into) =
          reinterpret_cast<const char *>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
  return 1;  // the first object is the executable: stop there
}

}  // namespace

std::string RealPath(const std::string &path) {
  // Given null, realpath allocates the result, which is freed here. A path that does not resolve
  // gives "", and free accepts the null.
  char *full = realpath(path.c_str(), nullptr);
  std::string r = full ? full : "";
  std::free(full);
  return r;
}

std::string ProgramDirectory() {
  // Linux names the program's file in /proc, except when the dynamic loader
  // was run with the program as its argument ("/lib/ld-linux.so.2 lzhview"):
  // /proc then names the loader, and the loader's record of the program
  // (what dladdr reports for a function of the executable) names it.
  // Without /proc the same record serves.
  char buffer[4096];
  // readlink writes no terminating null, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string self = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  std::string interpreter;
  dl_iterate_phdr(&FindInterpreter, &interpreter);
  // /proc gives a resolved path while the interpreter's name is often a symbolic link, so that
  // name is resolved before the two are compared.
  const bool throughLoader = !self.empty() && !interpreter.empty() && RealPath(interpreter) == self;
  Dl_info info;
  // The loader's name for the program is taken just when it holds a '/', as a bare name says
  // nothing of the directory.
  if ((self.empty() || throughLoader) &&
      dladdr(reinterpret_cast<void *>(&ProgramDirectory), &info) != 0 && info.dli_fname &&
      std::strchr(info.dli_fname, '/'))
    self = info.dli_fname;
  size_t slash = self.find_last_of('/');
  return slash == std::string::npos ? std::string("./") : self.substr(0, slash + 1);
}

void *LoadSharedLibrary(const std::string &path, std::string *why) {
  // RTLD_NOW makes an unresolved symbol fail here, with a message, rather than at a later call;
  // RTLD_LOCAL keeps the library's symbols out of the lookups of others.
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    // dlerror clears its message once read, so it is called once and its result kept.
    const char *cause = dlerror();
    *why = cause ? cause : "";
  }
  return library;
}

void *SharedLibrarySymbol(void *library, const char *name) { return dlsym(library, name); }

void UnloadSharedLibrary(void *library) { dlclose(library); }

namespace {

// A file without a name in $TMPDIR (or /tmp), for reading and writing; -1
// with *why set when none can be made.
int TemporaryFile(std::string *why) {
  const char *env = std::getenv("TMPDIR");
  const std::string dir = env && *env ? env : "/tmp";
#if defined(O_TMPFILE)
  // A failure is not reported yet, since the file system may simply lack O_TMPFILE; the named file
  // below is tried next.
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  // A file system without unnamed files: a name, removed at once.
  std::string name = dir + "/.lzhview-XXXXXX";
  // mkostemp writes the chosen name over the X's, so it needs the string's own buffer, and unlink
  // below then uses the result.
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *why = "cannot create a temporary file in " + dir + ": " + std::strerror(errno);
    return -1;
  }
  // The open descriptor keeps the file alive; its space is freed when the last one is closed.
  unlink(name.c_str());
  return fd;
}

// Every byte from in to out; empty, or what went wrong.
std::string CopyToEnd(int in, int out) {
  static char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::string("cannot read: ") + std::strerror(errno);
    if (n == 0) return "";
    // write may take fewer bytes than asked, so it goes on from done until the whole block is out.
    // A result of 0 counts as an error, because trying again could loop forever.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
        return std::string("cannot copy the input to a temporary file: ") +
               (w < 0 ? std::strerror(errno) : "nothing written");
      done += w;
    }
  }
}

}  // namespace

std::FILE *OpenArchiveInput(const std::string &path, std::string *why) {
  if (path == "-" && isatty(0)) {
    *why = "standard input is a terminal, not an archive";
    return nullptr;
  }
  // Standard input is duplicated, to 3 or above, so closing the result leaves descriptor 0 open
  // and the copy does not land on a standard stream.
  int fd = path == "-" ? fcntl(0, F_DUPFD_CLOEXEC, 3) : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = std::string("cannot open: ") + std::strerror(errno);
    return nullptr;
  }
  // ESPIPE marks a pipe or socket, where pread cannot work, so its bytes are copied to a file.
  // Anything else is used as it is.
  if (lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE) {
    int copy = TemporaryFile(why);
    if (copy >= 0) {
      *why = CopyToEnd(fd, copy);
      // After the copy the position is at the end of the file, so it is set back for readers that
      // start from the current one.
      if (why->empty() && lseek(copy, 0, SEEK_SET) != 0)
        *why = std::string("cannot read the temporary file: ") + std::strerror(errno);
      if (!why->empty()) {
        close(copy);
        copy = -1;
      }
    }
    // The input is closed whether or not the copy succeeded; from here on fd is the copy.
    close(fd);
    if (copy < 0) return nullptr;
    fd = copy;
  }
  std::FILE *file = fdopen(fd, "rb");
  if (!file) {
    *why = std::string("cannot open: ") + std::strerror(errno);
    // fdopen takes over the descriptor only when it succeeds, so on failure it is closed here,
    // after errno has been read.
    close(fd);
  }
  return file;
}

bool RunsAsRoot() { return geteuid() == 0; }

unsigned FileModeMask() {
  // Read by setting it, so set back at once; once, before any thread that
  // creates files starts.
  static const unsigned mask = [] {
    const mode_t m = umask(022);
    umask(m);
    return static_cast<unsigned>(m);
  }();
  return mask;
}

// A return of 0 with found null means that there is no such user. That and a failed lookup both
// give false and leave *uid alone. The strings of entry point into buffer, so just the number is
// passed out.
bool UserIdOf(const std::string &name, uint32_t *uid) {
  std::vector<char> buffer(16384);
  struct passwd entry, *found = nullptr;
  if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return false;
  *uid = static_cast<uint32_t>(found->pw_uid);
  return true;
}

bool GroupIdOf(const std::string &name, uint32_t *gid) {
  // A group's entry carries the names of its members as well, which can take far more room than a
  // user's entry. One that does not fit counts as not found.
  std::vector<char> buffer(65536);
  struct group entry, *found = nullptr;
  if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return false;
  *gid = static_cast<uint32_t>(found->gr_gid);
  return true;
}

#endif

}  // namespace lzhview
