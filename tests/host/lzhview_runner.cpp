// SPDX-License-Identifier: MIT
#include "lzhview_runner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <fstream>
#include <iterator>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs lzhview as a child process and gathers what it did into a Result, with helpers for scratch
// directories, paths, time stamps and text. Each platform has its own Lzhview, but both go through
// the same steps: build the command and environment, start the child, feed its input, wait, then
// read the captured output back. Output goes to scratch files, not pipes, so the child cannot
// block on a full output pipe while the parent is still writing its input. A terminal run instead
// reads the pseudo-terminal until it closes.
extern char **environ;
#endif

namespace hosttest {

namespace {

// Atomic, so that calls from several threads still get different scratch names.
std::atomic<int> gCounter{0};

// A name no other run uses: process ids alone repeat (under wine soon).
fs::path Scratch(const char *what) {
  // Taken once per process, at the first call; the counter tells apart the names made after that.
  // Only a name is returned, nothing is created here.
  static const auto start = std::chrono::system_clock::now().time_since_epoch().count();
  return fs::temp_directory_path() /
         ("lzhview-run-" +
#if defined(_WIN32)
          std::to_string(GetCurrentProcessId())
#else
          std::to_string(getpid())
#endif
          + "-" + std::to_string(start) + "-" + std::to_string(gCounter++) + "-" + what);
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

#if defined(_WIN32)
std::wstring Wide(const std::string &s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// One argument quoted as the C runtime's command-line parser reads it.
std::wstring Quote(const std::wstring &arg) {
  // An argument with backslashes but no blank, tab or quote needs no quoting, since backslashes
  // are special only before a quote. An empty argument must become "" or it would vanish from the
  // command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  // Backslashes are held back until the next character shows whether they must be doubled.
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n + 1: two stand for each one, and the last escapes
    // the quote. One backslash and a quote thus come out as three backslashes and a quote.
    if (c == L'"')
      out.append(backslashes * 2 + 1, L'\\');
    else
      out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // Trailing backslashes are doubled because the closing quote follows; a single one would escape
  // that quote and run this argument into the next.
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

#endif

}  // namespace

fs::path BuiltLzhview() {
#if defined(_WIN32)
  std::wstring self(32768, L'\0');
  // The call returns the length it wrote, so the resize cuts off the unused rest of the buffer.
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return fs::path(self).parent_path() / L"lzhview.exe";
#else
  return LZHF_LZHVIEW_PATH;
#endif
}

fs::path PathOf(const std::string &utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const fs::path &path) {
  std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

int64_t Stamp(const fs::path &p) {
  auto sys = std::chrono::file_clock::to_sys(fs::last_write_time(p));
  // The cast drops the fraction of a second, so stamps compare equal at whole seconds only.
  return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}
void SetStamp(const fs::path &p, int64_t seconds) {
  fs::last_write_time(p, std::chrono::file_clock::from_sys(
                             std::chrono::system_clock::time_point(std::chrono::seconds(seconds))));
}

// The builder's DOS date and time (2020-01-01 12:00:00) as local time.
int64_t MemberStamp() {
  struct tm t = {};
  t.tm_year = 120;
  t.tm_mon = 0;
  t.tm_mday = 1;
  t.tm_hour = 12;
  // Lets mktime work out whether daylight saving time applies on that date in the local zone.
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t));
}

Result Lzhview(const std::vector<std::string> &args) { return Lzhview(args, RunOptions()); }

#if defined(_WIN32)

Result Lzhview(const std::vector<std::string> &args, const RunOptions &options) {
  fs::path out = Scratch("out"), err = Scratch("err");
  const fs::path program = options.program.empty() ? BuiltLzhview() : options.program;
  std::wstring command = Quote(program.wstring());
  for (const std::string &a : args) command += L" " + Quote(Wide(a));
  // The environment: the given variables, then the test's own but those.
  std::wstring environment;
  // With no variables given the block stays empty, and the null pointer passed to CreateProcessW
  // makes the child inherit the test's own environment.
  if (!options.environment.empty()) {
    std::vector<std::wstring> names;
    for (const std::string &e : options.environment) {
      std::wstring w = Wide(e);
      // The name is kept with its '=', so that "TZ=" replaces "TZ=UTC" but not "TZDIR=...". Each
      // given entry must contain '='; without one the name is empty and matches every variable.
      names.push_back(w.substr(0, w.find(L'=') + 1));
      environment += w + L'\0';
    }
    wchar_t *own = GetEnvironmentStringsW();
    for (const wchar_t *e = own; *e; e += std::wcslen(e) + 1) {
      std::wstring entry = e;
      bool replaced = false;
      for (const std::wstring &name : names)
        replaced = replaced || _wcsnicmp(entry.c_str(), name.c_str(), name.size()) == 0;
      if (!replaced) environment += entry + L'\0';
    }
    FreeEnvironmentStringsW(own);
    // The block is a run of null-terminated strings, ended by one more null.
    environment += L'\0';
  }
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  auto create = [&](const fs::path &p) {
    return CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE hOut = create(out), hErr = create(err);
  HANDLE hIn = INVALID_HANDLE_VALUE, hFeed = INVALID_HANDLE_VALUE;
  if (options.input) {
    CreatePipe(&hIn, &hFeed, &inherit, 0);
    // The child must not inherit the writing end: while it held a copy, its own standard input
    // would never end.
    SetHandleInformation(hFeed, HANDLE_FLAG_INHERIT, 0);
  } else {
    hIn = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                      OPEN_EXISTING, 0, nullptr);
  }
  STARTUPINFOW si;
  std::memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = hIn;
  si.hStdOutput = hOut;
  si.hStdError = hErr;
  PROCESS_INFORMATION pi;
  Result r;
  auto start = std::chrono::steady_clock::now();
  // CreateProcessW may write to the command line, hence the mutable buffer. Handle inheritance is
  // on so that the child gets the three standard handles. If the start fails, status stays -1.
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                     environment.empty() ? nullptr : environment.data(), nullptr, &si, &pi)) {
    if (options.input) {
      // The input goes in while lzhview reads it; then the pipe ends.
      CloseHandle(hIn);
      // Marks the handle as closed, so that the cleanup below does not close it twice.
      hIn = INVALID_HANDLE_VALUE;
      const std::string &bytes = *options.input;
      for (size_t done = 0; done < bytes.size();) {
        DWORD put = 0;
        // Keeps each write within 64 KiB and within a DWORD: 100000 bytes go as at most 65536,
        // then the rest.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 16));
        // A failed write means the child has stopped reading, which a test may intend; its exit
        // status is still collected.
        if (!WriteFile(hFeed, bytes.data() + done, chunk, &put, nullptr) || put == 0) break;
        done += put;
      }
      CloseHandle(hFeed);
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    r.status = static_cast<int>(code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  r.seconds = Since(start);
  CloseHandle(hOut);
  CloseHandle(hErr);
  if (hIn != INVALID_HANDLE_VALUE) CloseHandle(hIn);
  r.out = ReadText(out);
  r.err = ReadText(err);
  // Text written through the C runtime's text mode has "\r\n" line ends.
  auto dropCr = [](std::string &s) {
    std::string t;
    for (size_t i = 0; i < s.size(); ++i)
      if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) t += s[i];
    s = t;
  };
  // Only the messages are changed. Standard output may carry a member's bytes, which must be
  // compared exactly as written.
  dropCr(r.err);
  fs::remove(out);
  fs::remove(err);
  return r;
}

#else

namespace {

// The exit status of pid, once it ends; *peak gets its peak resident size.
int WaitStatus(pid_t pid, long *peak = nullptr) {
  int raw = 0;
  struct rusage use;
  std::memset(&use, 0, sizeof use);
  // A signal handled by the test process can interrupt the wait, so it is then repeated.
  while (wait4(pid, &raw, 0, &use) < 0 && errno == EINTR) {
  }
  if (peak) *peak = use.ru_maxrss;  // in KiB on Linux
  // A child ended by a signal has no exit status and gives -1.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The program's path stays in *program while the vector is used.
std::vector<char *> Argv(const std::vector<std::string> &args, std::string *program) {
  std::vector<char *> argv{program->data()};
  // The pointers lead into the strings of args, which must stay alive and unchanged until the
  // exec. The cast only satisfies the exec signature.
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

Result Lzhview(const std::vector<std::string> &args, const RunOptions &options) {
  fs::path out = Scratch("out"), err = Scratch("err");
  std::string program = (options.program.empty() ? BuiltLzhview() : options.program).string();
  std::vector<char *> argv = Argv(args, &program);
  // The given variables, then the test's own but those.
  std::vector<std::string> environment = options.environment;
  for (char **e = environ; *e; ++e) {
    bool replaced = false;
    // Compares up to and including '=': for "TZ=UTC" the first 3 characters. An entry without '='
    // would compare 0 characters and so drop every inherited variable.
    for (const std::string &given : options.environment)
      replaced = replaced || std::strncmp(*e, given.c_str(), given.find('=') + 1) == 0;
    if (!replaced) environment.push_back(*e);
  }
  std::vector<char *> envp;
  // Pointers are taken only once the list is complete, since a growing vector moves its strings
  // and would leave them dangling.
  for (std::string &e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  int feed[2] = {-1, -1};
  if (options.input && pipe(feed) != 0) return Result();
  Result r;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int in = options.input ? feed[0] : open("/dev/null", O_RDONLY);
    int o = open(options.outputPath.empty() ? out.c_str() : options.outputPath.c_str(),
                 O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The files are opened before the limits and the change of user below, so the child can write
    // to them even as nobody.
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    // Without this the child would itself hold the writing end open and never see the end of its
    // input.
    if (options.input) close(feed[1]);
    if (options.fileSizeLimit >= 0) {
      struct rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit),
                             static_cast<rlim_t>(options.fileSizeLimit)};
      // An ignored signal stays ignored across execve, so lzhview sees a failed write instead of
      // being killed.
      signal(SIGXFSZ, SIG_IGN);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (options.unprivileged && geteuid() == 0) {
      const gid_t nobody = 65534;
      // The order matters: once setuid has given up root, the groups can no longer be changed.
      // Status 126 tells a failed setup from a failed exec, 127.
      if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(126);
    }
    execve(argv[0], argv.data(), envp.data());
    // _exit, not exit: the child must not run the test process's exit handlers or flush its copied
    // stdio buffers.
    _exit(127);
  }
  if (options.input) {
    // With the parent's copy closed, a write fails as soon as the child stops reading. SIGPIPE is
    // ignored only after the fork, so lzhview does not inherit that setting.
    close(feed[0]);
    // lzhview may stop reading early: its end of the pipe closing is no
    // signal to the tests.
    struct sigaction ignore, old;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    const std::string &bytes = *options.input;
    for (size_t done = 0; done < bytes.size();) {
      ssize_t w = write(feed[1], bytes.data() + done, bytes.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
    // Must come before the wait: a child reading to the end of its input would otherwise never
    // finish.
    close(feed[1]);
    sigaction(SIGPIPE, &old, nullptr);
  }
  r.status = WaitStatus(pid, &r.peakKilobytes);
  r.seconds = Since(start);
  // When outputPath is set, the scratch file was never created; ReadText then gives an empty
  // string and the remove below does nothing.
  r.out = ReadText(out);
  r.err = ReadText(err);
  fs::remove(out);
  fs::remove(err);
  return r;
}

Result LzhviewOnTerminal(const std::vector<std::string> &args, int columns) {
  std::string program = BuiltLzhview().string();
  std::vector<char *> argv = Argv(args, &program);
  struct winsize size;
  std::memset(&size, 0, sizeof size);
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = 24;
  int master = -1;
  Result r;
  auto start = std::chrono::steady_clock::now();
  // The child gets the terminal as its standard input, output and error, so err stays empty in the
  // Result.
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  char buffer[4096];
  // The terminal is drained before the wait, because its buffer is small and a child with much to
  // say would block on it.
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0)
      r.out.append(buffer, static_cast<size_t>(n));
    else if (n < 0 && errno == EINTR)
      continue;
    else
      break;  // EIO once the child has closed the terminal
  }
  close(master);
  r.status = WaitStatus(pid);
  r.seconds = Since(start);
  return r;
}

#endif

TempDir::TempDir() : path_(Scratch("dir")) {
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The overload with an error code does not throw for file system errors; an exception leaving a
  // destructor would end the test program.
  fs::remove_all(path_, ec);
}

fs::path TempDir::operator/(const std::string &utf8) const { return path_ / PathOf(utf8); }

void WriteBytes(const fs::path &path, const kit::Bytes &bytes) {
  // Binary mode keeps line ends as they are. The temporary stream closes at the end of the
  // statement, so the file can be read on return.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::string WriteArchive(const fs::path &path, const std::vector<kit::Member> &members) {
  WriteBytes(path, kit::Build(members));
  return Utf8(path);
}

std::string ReadText(const fs::path &path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

#if !defined(_WIN32)
bool NamedTemporaryFiles(const fs::path &dir) {
  const char *files = std::getenv("LZHVIEW_TEST_FILES");
  if (files && std::strcmp(files, "named") == 0) return true;
  // The cheap checks come first; the file system is then asked by really opening a file without a
  // name, which vanishes when closed. Any failure to open counts as named files.
  if (access("/proc/self/fd", X_OK) != 0) return true;
#if defined(O_TMPFILE)
  int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  close(fd);
  return false;
#else
  return true;
#endif
}
#endif

std::vector<std::string> Tree(const fs::path &root) {
  std::vector<std::string> found;
  for (const auto &entry : fs::recursive_directory_iterator(root)) {
    std::string relative = Utf8(fs::relative(entry.path(), root));
    std::replace(relative.begin(), relative.end(), '\\', '/');
    // Directories end in '/', so an empty directory and an empty file of the same name give
    // different entries.
    found.push_back(relative + (entry.is_directory() ? "/" : ""));
  }
  // The iteration order is unspecified; sorting lets tests compare with a fixed list.
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A final line end adds no empty line, but one in the middle does: "a\r\n\nb\n" gives "a", ""
  // and "b". Empty text gives no lines.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string Hex(const std::string &bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    // The cast matters where char is signed: byte 0x9f would be negative and index outside the
    // table; as 159 it gives '9' and 'f'.
    out += kHex[static_cast<uint8_t>(c) >> 4];
    out += kHex[static_cast<uint8_t>(c) & 0xF];
  }
  return out;
}

}  // namespace hosttest
