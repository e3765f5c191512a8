// lzhview: the reference host.  Loads the filter module at run time and
// lists, tests, prints or extracts the members of an LZH archive through it.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "json.h"
#include "module.h"
#include "paths.h"

using namespace lzhview;

namespace {

#if defined(_WIN32)
bool IsTerminal(int fd) { return _isatty(fd) != 0; }
long WriteFd(int fd, const uint8_t *data, uint32_t n) { return _write(fd, data, n); }
void CloseFd(int fd) { _close(fd); }
#else
bool IsTerminal(int fd) { return isatty(fd) != 0; }
long WriteFd(int fd, const uint8_t *data, uint32_t n) { return static_cast<long>(write(fd, data, n)); }
void CloseFd(int fd) { close(fd); }
#endif

const char kUsage[] =
    "usage: lzhview [--module PATH] list [--json] ARCHIVE\n"
    "       lzhview [--module PATH] extract [-C DIR] [-f] ARCHIVE [MEMBER...]\n"
    "       lzhview [--module PATH] print ARCHIVE [MEMBER...]\n"
    "       lzhview [--module PATH] test ARCHIVE\n"
    "MEMBER is a member number as listed (from 0) or a listed path.\n"
    "Short forms: l, x, p, t.\n";

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int Usage(const char *message = nullptr) {
  if (message) std::fprintf(stderr, "lzhview: %s\n", message);
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

std::string Printable(const std::string &name) {
  std::string out;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// A progress bar on standard error when it is a terminal.
class ProgressBar {
 public:
  explicit ProgressBar(const std::string &label) : label_(label), enabled_(IsTerminal(2)) {}
  ~ProgressBar() {
    if (enabled_ && shown_) std::fputs("\r\033[K", stderr);
  }
  bool Report(uint32_t percent) {
    if (!enabled_) return false;
    if (percent > 100) percent = 100;
    int filled = static_cast<int>(percent / 5);
    std::fprintf(stderr, "\r%-30.30s [%.*s%*s] %3u%%", label_.c_str(), filled,
                 "====================", 20 - filled, "", percent);
    shown_ = true;
    return false;
  }

 private:
  std::string label_;
  bool enabled_;
  bool shown_ = false;
};

struct Session {
  FilterModule module;
  std::vector<MemberInfo> members;
  bool damaged = false;
};

// Loads the module, opens and lists the archive.  Returns -1 on success,
// else the exit status.
int OpenAndList(const std::string &modulePath, const std::string &path, Session &s,
                Archive **out) {
  std::string error;
  if (!s.module.Load(modulePath, &error)) {
    std::fprintf(stderr, "lzhview: %s\n", error.c_str());
    return kExitUsage;
  }
  auto *archive = new Archive(s.module);
  if (archive->Open(path, &error) != 0) {
    std::fprintf(stderr, "lzhview: %s: %s\n", path.c_str(), error.c_str());
    delete archive;
    return kExitUsage;
  }
  s.damaged = !archive->List(&s.members);
  *out = archive;
  return -1;
}

// Resolves MEMBER arguments (numbers or listed paths) to member indices.
bool SelectMembers(const Session &s, const std::vector<std::string> &args,
                   const std::string &path, std::vector<uint32_t> *selected) {
  if (args.empty()) {
    for (const auto &m : s.members) selected->push_back(m.index);
    return true;
  }
  bool ok = true;
  for (const std::string &a : args) {
    bool found = false;
    bool numeric = !a.empty() && a.find_first_not_of("0123456789") == std::string::npos;
    if (numeric && a.size() < 10) {
      unsigned long n = std::stoul(a);
      if (n < s.members.size()) {
        selected->push_back(static_cast<uint32_t>(n));
        found = true;
      }
    }
    if (!found) {
      std::string wanted = a;
      for (char &c : wanted)
        if (c == '/') c = '\\';
      for (const auto &m : s.members)
        if (m.name == wanted) {
          selected->push_back(m.index);
          found = true;
        }
    }
    if (!found) {
      std::fprintf(stderr, "lzhview: %s: no member %s\n", path.c_str(), a.c_str());
      ok = false;
    }
  }
  return ok;
}

int CommandList(const std::string &modulePath, const std::vector<std::string> &args) {
  bool json = false;
  std::string path;
  for (const auto &a : args) {
    if (a == "--json")
      json = true;
    else if (path.empty())
      path = a;
    else
      return Usage("list takes one archive");
  }
  if (path.empty()) return Usage("list needs an archive");
  Session s;
  Archive *archive = nullptr;
  int r = OpenAndList(modulePath, path, s, &archive);
  if (r >= 0) return r;
  delete archive;
  if (json) {
    std::string out = "{\"archive\": " + JsonString(path) + ", \"status\": " +
                      (s.damaged ? "\"damaged\"" : "\"ok\"") + ", \"members\": [";
    for (size_t i = 0; i < s.members.size(); ++i) {
      const MemberInfo &m = s.members[i];
      if (i) out += ", ";
      out += "{\"index\": " + std::to_string(m.index) + ", \"name\": " + JsonString(m.name);
      if (!IsValidUtf8(m.name)) out += ", \"name_hex\": \"" + HexBytes(m.name) + "\"";
      out += ", \"size\": " + std::to_string(m.size) +
             ", \"dos_datetime\": " + std::to_string(m.dosDateTime) +
             ", \"modified\": \"" + DosDateTimeText(m.dosDateTime) + "\", \"os\": " +
             JsonString(m.os) + "}";
    }
    out += "]}\n";
    std::fputs(out.c_str(), stdout);
  } else {
    size_t width = 4;
    for (const auto &m : s.members) width = std::max(width, Printable(m.name).size());
    std::printf("%-*s %10s  %-19s  %s\n", static_cast<int>(width), "Name", "Size",
                "Modified", "OS");
    uint64_t total = 0;
    for (const auto &m : s.members) {
      std::string when = DosDateTimeText(m.dosDateTime);
      when[10] = ' ';
      std::printf("%-*s %10u  %-19s  %s\n", static_cast<int>(width), Printable(m.name).c_str(),
                  m.size, when.c_str(), m.os.c_str());
      total += m.size;
    }
    std::printf("%zu member%s, %llu bytes%s\n", s.members.size(),
                s.members.size() == 1 ? "" : "s", static_cast<unsigned long long>(total),
                s.damaged ? " (the archive is damaged after the last member listed)" : "");
  }
  if (s.damaged) std::fprintf(stderr, "lzhview: %s: damaged archive\n", path.c_str());
  return s.damaged ? kExitFailed : kExitOk;
}

int CommandTest(const std::string &modulePath, const std::vector<std::string> &args) {
  if (args.size() != 1) return Usage("test takes one archive");
  const std::string &path = args[0];
  Session s;
  Archive *archive = nullptr;
  int r = OpenAndList(modulePath, path, s, &archive);
  if (r >= 0) return r;
  size_t failed = 0;
  for (const auto &m : s.members) {
    ProgressBar bar(m.name);
    uint64_t bytes = 0;
    bool ok = archive->Extract(
        m.index,
        [&](const uint8_t *, uint32_t n) {
          bytes += n;
          return n;
        },
        [&](uint32_t p) { return bar.Report(p); });
    if (ok && bytes != m.size) ok = false;
    std::printf("%-40s %s\n", Printable(m.name).c_str(), ok ? "ok" : "FAILED");
    if (!ok) {
      ++failed;
      std::fprintf(stderr, "lzhview: %s: %s: damaged member data\n", path.c_str(),
                   Printable(m.name).c_str());
    }
  }
  delete archive;
  if (s.damaged) std::fprintf(stderr, "lzhview: %s: damaged archive\n", path.c_str());
  std::printf("%zu member%s tested, %zu failed%s\n", s.members.size(),
              s.members.size() == 1 ? "" : "s", failed, s.damaged ? ", archive damaged" : "");
  return failed || s.damaged ? kExitFailed : kExitOk;
}

int CommandPrint(const std::string &modulePath, const std::vector<std::string> &args) {
  if (args.empty()) return Usage("print needs an archive");
  const std::string &path = args[0];
  Session s;
  Archive *archive = nullptr;
  int r = OpenAndList(modulePath, path, s, &archive);
  if (r >= 0) return r;
  std::vector<uint32_t> selected;
  bool ok = SelectMembers(s, {args.begin() + 1, args.end()}, path, &selected);
  for (uint32_t index : selected) {
    bool done = archive->Extract(
        index,
        [](const uint8_t *data, uint32_t n) {
          return static_cast<uint32_t>(std::fwrite(data, 1, n, stdout));
        },
        nullptr);
    if (!done) {
      ok = false;
      std::fprintf(stderr, "lzhview: %s: %s: extraction failed\n", path.c_str(),
                   Printable(s.members[index].name).c_str());
    }
  }
  std::fflush(stdout);
  delete archive;
  return ok && !s.damaged ? kExitOk : kExitFailed;
}

int CommandExtract(const std::string &modulePath, const std::vector<std::string> &args) {
  std::string dir = ".";
  bool force = false;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-C") {
      if (i + 1 >= args.size()) return Usage("-C needs a directory");
      dir = args[++i];
    } else if (args[i] == "-f") {
      force = true;
    } else {
      rest.push_back(args[i]);
    }
  }
  if (rest.empty()) return Usage("extract needs an archive");
  const std::string path = rest[0];
  Session s;
  Archive *archive = nullptr;
  int r = OpenAndList(modulePath, path, s, &archive);
  if (r >= 0) return r;
  std::vector<uint32_t> selected;
  bool ok = SelectMembers(s, {rest.begin() + 1, rest.end()}, path, &selected);
  for (uint32_t index : selected) {
    const MemberInfo &m = s.members[index];
    std::string why;
    std::vector<std::string> parts;
    int fd = -1;
    if (SafeComponents(m.name, &parts, &why)) fd = CreateOutputFile(dir, parts, force, &why);
    if (fd < 0) {
      std::fprintf(stderr, "lzhview: %s: %s: %s\n", path.c_str(), Printable(m.name).c_str(),
                   why.c_str());
      ok = false;
      continue;
    }
    ProgressBar bar(m.name);
    bool writeFailed = false;
    bool done = archive->Extract(
        index,
        [&](const uint8_t *data, uint32_t n) -> uint32_t {
          uint32_t put = 0;
          while (put < n) {
            long w = WriteFd(fd, data + put, n - put);
            if (w <= 0) {
              writeFailed = true;
              break;
            }
            put += static_cast<uint32_t>(w);
          }
          return put;
        },
        [&](uint32_t p) { return bar.Report(p); });
    SetDosTime(fd, m.dosDateTime);
    CloseFd(fd);
    if (!done) {
      ok = false;
      std::fprintf(stderr, "lzhview: %s: %s: %s\n", path.c_str(), Printable(m.name).c_str(),
                   writeFailed ? "cannot write the output file" : "damaged member data");
    }
  }
  delete archive;
  if (s.damaged) std::fprintf(stderr, "lzhview: %s: damaged archive\n", path.c_str());
  return ok && !s.damaged ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char **argv) {
#if defined(_WIN32)
  _setmode(_fileno(stdout), _O_BINARY);  // member bytes and listings as they are
#endif
  // Member bytes go out in large writes.
  static char outBuffer[1 << 16];
  std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string modulePath;
  size_t i = 0;
  while (i < args.size() && args[i].rfind("--", 0) == 0 && args[i] != "--json") {
    if (args[i] == "--module" && i + 1 < args.size()) {
      modulePath = args[i + 1];
      i += 2;
    } else if (args[i] == "--help") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    } else {
      return Usage(("unknown option " + args[i]).c_str());
    }
  }
  if (i >= args.size()) return Usage();
  if (modulePath.empty()) modulePath = FilterModule::DefaultPath();
  std::string command = args[i];
  std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 1, args.end());
  if (command == "list" || command == "l") return CommandList(modulePath, rest);
  if (command == "extract" || command == "x") return CommandExtract(modulePath, rest);
  if (command == "print" || command == "p") return CommandPrint(modulePath, rest);
  if (command == "test" || command == "t") return CommandTest(modulePath, rest);
  return Usage(("unknown command " + command).c_str());
}
