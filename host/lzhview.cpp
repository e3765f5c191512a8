// lzhview: the reference host.  Loads the filter module at run time and
// lists, tests, prints or extracts the members of an LZH archive through it.

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "json.h"
#include "module.h"
#include "names.h"
#include "paths.h"
#include "progress.h"
#include "system.h"

#ifndef LZHVIEW_VERSION
#define LZHVIEW_VERSION "unknown"
#endif

using namespace lzhview;

namespace {

const char kUsage[] =
    "usage: lzhview [OPTION...] list [--json] ARCHIVE\n"
    "       lzhview [OPTION...] test [-q] ARCHIVE [MEMBER...]\n"
    "       lzhview [OPTION...] extract [-fq] [--keep-broken] [-C DIR] ARCHIVE [MEMBER...]\n"
    "       lzhview [OPTION...] print ARCHIVE [MEMBER...]\n"
    "       lzhview --help | --version\n"
    "\n"
    "Commands (short forms l, t, x, p):\n"
    "  list       the members: name, size, date and time, operating system\n"
    "  test       extract the members to nowhere and say whether each is intact\n"
    "  extract    write the members as files under DIR (default: here)\n"
    "  print      write the members' bytes to standard output\n"
    "\n"
    "Options:\n"
    "  -C DIR         extract into DIR, created when missing\n"
    "  -f, --force    replace existing files (a file is replaced only by a member\n"
    "                 that was extracted whole)\n"
    "  -q, --quiet    no line per member and no progress bar\n"
    "  --keep-broken  keep what a failing member gave as NAME.part\n"
    "  --json         list as one JSON object\n"
    "  --names=ENC    read member names as auto (UTF-8 when valid, else CP932),\n"
    "                 cp932, utf8, latin1 or raw\n"
    "  --module PATH  the filter module (default: beside lzhview, else installed)\n"
    "  -h, --help     this text;  --version  lzhview's and the module's versions\n"
    "  --             the end of the options\n"
    "\n"
    "ARCHIVE - is standard input (a pipe is read to its end first).\n"
    "MEMBER is a member number as listed (from 0) or a listed path.\n"
    "Exit status: 0 all well, 1 a member failed or the archive is damaged,\n"
    "2 a usage error or an archive that cannot be opened.\n";

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Whether a member that the module finished gave the bytes its listing
// promised.  A listed size of 0xFFFFFFFF stands for that many or more (a
// member of 4 GiB or more, whose size the listing cannot hold).
bool WholeMember(uint64_t bytes, uint32_t listed) {
  return listed == 0xFFFFFFFFu ? bytes >= listed : bytes == listed;
}

// Standard output.  Every write to it is checked: the first that fails
// keeps the system's reason, and lzhview then ends with status 1 and says it.
int gOutputError = 0;
bool gOutputErrorSaid = false;

bool OutputFailed() {
  if (gOutputError == 0 && std::ferror(stdout)) gOutputError = errno != 0 ? errno : EIO;
  return gOutputError != 0;
}

#if !defined(_WIN32)
__attribute__((format(printf, 1, 2)))
#endif
void Out(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  errno = 0;
  std::vfprintf(stdout, format, args);
  va_end(args);
  OutputFailed();
}

void FlushOutput() {
  errno = 0;
  std::fflush(stdout);
  OutputFailed();
}

// One line on standard error, after what standard output holds so far.
void Say(const std::string &line) {
  FlushOutput();
  std::fputs(("lzhview: " + line + "\n").c_str(), stderr);
}

// Says once why standard output failed.
void SayOutputFailed() {
  if (gOutputErrorSaid) return;
  gOutputErrorSaid = true;
  Say(std::string("cannot write to standard output: ") + std::strerror(gOutputError));
}

int UsageError(const std::string &message) {
  Say(message);
  std::fputs("Try 'lzhview --help' for more information.\n", stderr);
  return kExitUsage;
}

// ------------------------------------------------------------ command line

struct Options {
  std::string command;
  std::vector<std::string> operands;
  std::string modulePath;
  NameEncoding names = NameEncoding::kAuto;
  std::string dir = ".";
  bool dirGiven = false;
  bool force = false;
  bool quiet = false;
  bool keepBroken = false;
  bool json = false;
  bool help = false;
  bool version = false;
};

// Options may stand anywhere before "--"; the first operand is the command.
// Empty on success, else the usage error.
std::string ParseArguments(const std::vector<std::string> &args, Options *o) {
  std::vector<std::string> operands;
  bool endOfOptions = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    if (endOfOptions || a.size() < 2 || a[0] != '-') {
      operands.push_back(a);
    } else if (a == "--") {
      endOfOptions = true;
    } else if (a[1] == '-') {
      size_t eq = a.find('=');
      std::string name = a.substr(0, eq);
      bool hasValue = eq != std::string::npos;
      std::string value = hasValue ? a.substr(eq + 1) : "";
      auto takeValue = [&]() {
        if (hasValue) return true;
        if (i + 1 >= args.size()) return false;
        value = args[++i];
        return true;
      };
      if (name == "--module" || name == "--names") {
        if (!takeValue()) return "option " + name + " needs a value";
        if (name == "--module") {
          o->modulePath = value;
        } else if (!ParseNameEncoding(value, &o->names)) {
          return "unknown name encoding " + Printable(value) +
                 " (auto, cp932, utf8, latin1 or raw)";
        }
        continue;
      }
      bool *flag = name == "--help"          ? &o->help
                   : name == "--version"     ? &o->version
                   : name == "--json"        ? &o->json
                   : name == "--force"       ? &o->force
                   : name == "--quiet"       ? &o->quiet
                   : name == "--keep-broken" ? &o->keepBroken
                                             : nullptr;
      if (!flag) return "unknown option " + Printable(name);
      if (hasValue) return "option " + name + " takes no value";
      *flag = true;
    } else {
      for (size_t j = 1; j < a.size(); ++j) {
        char c = a[j];
        if (c == 'h') {
          o->help = true;
        } else if (c == 'f') {
          o->force = true;
        } else if (c == 'q') {
          o->quiet = true;
        } else if (c == 'C') {
          if (j + 1 < a.size()) {
            o->dir = a.substr(j + 1);
          } else if (i + 1 < args.size()) {
            o->dir = args[++i];
          } else {
            return "option -C needs a directory";
          }
          if (o->dir.empty()) return "option -C needs a directory";
          o->dirGiven = true;
          break;
        } else {
          return "unknown option -" + Printable(std::string(1, c));
        }
      }
    }
  }
  if (!operands.empty()) {
    o->command = operands[0];
    o->operands.assign(operands.begin() + 1, operands.end());
  }
  if (o->command == "help") o->help = true;
  if (o->help || o->version) return "";
  static const struct {
    const char *name, *shortName;
  } kCommands[] = {{"list", "l"}, {"test", "t"}, {"extract", "x"}, {"print", "p"}};
  if (o->command.empty()) return "no command given (list, test, extract or print)";
  bool known = false;
  for (const auto &c : kCommands)
    if (o->command == c.name || o->command == c.shortName) {
      o->command = c.name;
      known = true;
    }
  if (!known) return "unknown command " + Printable(o->command);
  const std::string &cmd = o->command;
  if (o->json && cmd != "list") return "--json applies to list only";
  if ((o->force || o->keepBroken || o->dirGiven) && cmd != "extract")
    return std::string(o->force ? "-f" : o->keepBroken ? "--keep-broken" : "-C") +
           " applies to extract only";
  if (o->quiet && cmd != "extract" && cmd != "test") return "-q applies to extract and test only";
  if (o->operands.empty()) return cmd + " needs an archive";
  if (cmd == "list" && o->operands.size() > 1) return "list takes one archive and no members";
  return "";
}

// ------------------------------------------------------------ the archive

struct Session {
  FilterModule module;
  std::unique_ptr<Archive> archive;
  std::string path;
  std::vector<MemberInfo> members;
  std::vector<DecodedName> names;  // by member index
  ListEnd end = ListEnd::kComplete;
};

// Loads the module, opens and lists the archive.  -1 on success, else the
// exit status with *error set (*where says whether it concerns the archive
// or the module).
int OpenAndList(const Options &o, Session &s, std::string *error, std::string *where) {
  s.path = o.operands[0];
  std::string modulePath = o.modulePath.empty() ? FilterModule::DefaultPath() : o.modulePath;
  if (!s.module.Load(modulePath, error)) {
    *where = "";
    return kExitUsage;
  }
  s.archive = std::make_unique<Archive>(s.module);
  if (s.archive->Open(s.path, error) != 0) {
    *where = Printable(s.path) + ": ";
    return kExitUsage;
  }
  s.end = s.archive->List(&s.members);
  for (const MemberInfo &m : s.members) s.names.push_back(DecodeName(m.name, o.names));
  return -1;
}

// What stopped the listing, in words (empty when it reached the end).
std::string ListingProblem(const Session &s) {
  const Archive &a = *s.archive;
  std::string listed = std::to_string(s.members.size()) + " member" +
                       (s.members.size() == 1 ? "" : "s");
  switch (s.end) {
    case ListEnd::kComplete: return "";
    case ListEnd::kDamaged:
      if (static_cast<int64_t>(a.stopOffset()) > a.fileSize())
        return "the archive is cut short: the data of its last member runs past the end of "
               "the file (" + std::to_string(a.fileSize()) + " bytes)";
      return "the archive is damaged from offset " + std::to_string(a.stopOffset()) + " on; " +
             (s.members.empty()       ? std::string("no member before it is listed")
              : s.members.size() == 1 ? "the 1 member before it is listed"
                                      : "the " + listed + " before it are listed");
    case ListEnd::kTooMany:
      return "the archive has more than " + std::to_string(kMaxMembers) +
             " members, the most that a 16-bit member number can name; only those are listed";
    case ListEnd::kNoRoom:
      return "out of memory after " + listed + ": the module could not number more";
  }
  return "";
}

const char *StatusWord(ListEnd end) {
  switch (end) {
    case ListEnd::kComplete: return "ok";
    case ListEnd::kDamaged: return "damaged";
    default: return "incomplete";
  }
}

// The note that the archive does not start at the file's first byte.
void SayWhereFound(const Session &s) {
  if (s.archive->archiveStart() > 0)
    Out("archive found at offset %u of %s\n", s.archive->archiveStart(),
        Printable(s.path).c_str());
}

// Resolves MEMBER arguments (numbers, listed paths, or the names' bytes as
// stored) to member indices; the arguments that name no member are said,
// and kept in *unmatched when given.
bool SelectMembers(const Session &s, const std::vector<std::string> &args,
                   std::vector<uint32_t> *selected,
                   std::vector<std::string> *unmatched = nullptr) {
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
      std::string slashed = a, backslashed = a;
      for (char &c : slashed)
        if (c == '\\') c = '/';
      for (char &c : backslashed)
        if (c == '/') c = '\\';
      for (const auto &m : s.members)
        if (s.names[m.index].path == slashed || m.name == backslashed) {
          selected->push_back(m.index);
          found = true;
        }
    }
    if (!found) {
      Say(Printable(s.path) + ": no member " + Printable(a));
      if (unmatched) unmatched->push_back(a);
      ok = false;
    }
  }
  return ok;
}

// For a command on members: opens and lists the archive (saying why not)
// and picks the members the operands after it name (*ok false when one
// names none).  -1 when the command goes on, else its exit status.
int OpenAndSelect(const Options &o, Session &s, std::vector<uint32_t> *selected, bool *ok,
                  std::vector<std::string> *unmatched = nullptr) {
  std::string error, where;
  int r = OpenAndList(o, s, &error, &where);
  if (r >= 0) {
    Say(where + Printable(error));
    return r;
  }
  *ok = SelectMembers(s, {o.operands.begin() + 1, o.operands.end()}, selected, unmatched);
  return -1;
}

const char kMemberFailed[] =
    "the module could not extract this member (damaged data, or a method it does not decode)";

// ------------------------------------------------------------ commands

int CommandList(const Options &o) {
  Session s;
  std::string error, where;
  int r = OpenAndList(o, s, &error, &where);
  if (r >= 0) {
    if (o.json)
      Out("{\"archive\": %s, \"status\": \"error\", \"error\": %s, \"members\": []}\n",
          JsonString(o.operands[0]).c_str(), JsonString(error).c_str());
    Say(where + Printable(error));
    return r;
  }
  std::string problem = ListingProblem(s);
  if (o.json) {
    std::string out = "{\"archive\": " + JsonString(s.path) + ", \"status\": \"" +
                      StatusWord(s.end) + "\"";
    if (!problem.empty()) out += ", \"error\": " + JsonString(problem);
    out += ", \"archive_offset\": " + std::to_string(s.archive->archiveStart()) +
           ", \"members\": [";
    for (size_t i = 0; i < s.members.size(); ++i) {
      const MemberInfo &m = s.members[i];
      if (i) out += ", ";
      out += "{\"index\": " + std::to_string(m.index) +
             ", \"name\": " + JsonString(s.names[i].path) + ", \"name_hex\": \"" +
             HexBytes(m.name) + "\", \"size\": " + std::to_string(m.size) +
             ", \"dos_datetime\": " + std::to_string(m.dosDateTime) + ", \"modified\": \"" +
             DosDateTimeText(m.dosDateTime) + "\", \"os\": " + JsonString(m.os) + "}";
    }
    out += "]}\n";
    Out("%s", out.c_str());
  } else {
    SayWhereFound(s);
    std::vector<std::string> shown;
    size_t width = 4;
    for (const DecodedName &d : s.names) {
      shown.push_back(Printable(d.path));
      width = std::max(width, DisplayWidth(shown.back()));
    }
    Out("%s %10s  %-19s  %s\n", PadToWidth("Name", width).c_str(), "Size", "Modified",
        "OS");
    uint64_t total = 0;
    for (size_t i = 0; i < s.members.size(); ++i) {
      const MemberInfo &m = s.members[i];
      std::string when = DosDateTimeText(m.dosDateTime);
      when[10] = ' ';
      Out("%s %10u  %-19s  %s\n", PadToWidth(shown[i], width).c_str(), m.size,
          when.c_str(), Printable(m.os).c_str());
      total += m.size;
    }
    Out("%zu member%s, %llu bytes%s\n", s.members.size(),
        s.members.size() == 1 ? "" : "s", static_cast<unsigned long long>(total),
        s.end == ListEnd::kComplete ? "" : " (the listing stopped early)");
  }
  if (!problem.empty()) Say(Printable(s.path) + ": " + problem);
  return problem.empty() ? kExitOk : kExitFailed;
}

int CommandTest(const Options &o) {
  Session s;
  std::vector<uint32_t> selected;
  bool ok = true;
  std::vector<std::string> unmatched;
  if (int r = OpenAndSelect(o, s, &selected, &ok, &unmatched); r >= 0) return r;
  if (!o.quiet) SayWhereFound(s);
  ProgressBar bar(!o.quiet && IsTerminal(2));
  size_t failed = 0;
  for (uint32_t index : selected) {
    const MemberInfo &m = s.members[index];
    std::string shown = Printable(s.names[index].path);
    bar.Start(shown);
    uint64_t bytes = 0;
    bool done = s.archive->Extract(
        index,
        [&](const uint8_t *, uint32_t n) {
          bytes += n;
          return n;
        },
        [&](uint32_t p) {
          bar.Report(p);
          return false;
        });
    bar.Clear();
    const bool whole = done && WholeMember(bytes, m.size);
    if (!o.quiet) Out("%s %s\n", PadToWidth(shown, 40).c_str(), whole ? "ok" : "FAILED");
    if (!whole) {
      ++failed;
      Say(Printable(s.path) + ": " + shown + ": " +
          (done ? "the member ended after " + std::to_string(bytes) + " of its " +
                      std::to_string(m.size) + " bytes"
                : std::string(kMemberFailed)));
    }
  }
  std::string problem = ListingProblem(s);
  if (!problem.empty()) Say(Printable(s.path) + ": " + problem);
  std::string nothing;  // the arguments that matched no member
  for (const std::string &a : unmatched) nothing += (nothing.empty() ? "" : ", ") + Printable(a);
  Out("%zu member%s tested, %zu failed%s%s\n", selected.size(),
      selected.size() == 1 ? "" : "s", failed,
      s.end == ListEnd::kDamaged ? ", archive damaged"
      : s.end == ListEnd::kComplete ? ""
                                    : ", listing incomplete",
      nothing.empty() ? "" : ("; no member matched " + nothing).c_str());
  return ok && failed == 0 && problem.empty() ? kExitOk : kExitFailed;
}

int CommandPrint(const Options &o) {
  Session s;
  std::vector<uint32_t> selected;
  bool ok = true;
  if (int r = OpenAndSelect(o, s, &selected, &ok); r >= 0) return r;
  for (uint32_t index : selected) {
    uint64_t bytes = 0;
    bool done = s.archive->Extract(
        index,
        [&](const uint8_t *data, uint32_t n) {
          errno = 0;
          auto put = static_cast<uint32_t>(std::fwrite(data, 1, n, stdout));
          OutputFailed();
          bytes += put;
          return put;
        },
        nullptr);
    if (OutputFailed()) {  // not the member's fault: the rest would fail alike
      SayOutputFailed();
      return kExitFailed;
    }
    if (!done || !WholeMember(bytes, s.members[index].size)) {
      ok = false;
      Say(Printable(s.path) + ": " + Printable(s.names[index].path) + ": " +
          (done ? "the member ended after " + std::to_string(bytes) + " of its " +
                      std::to_string(s.members[index].size) + " bytes"
                : std::string(kMemberFailed)));
    }
  }
  FlushOutput();
  std::string problem = ListingProblem(s);
  if (!problem.empty()) Say(Printable(s.path) + ": " + problem);
  return ok && problem.empty() ? kExitOk : kExitFailed;
}

int CommandExtract(const Options &o) {
  Session s;
  std::vector<uint32_t> selected;
  bool ok = true;
  if (int r = OpenAndSelect(o, s, &selected, &ok); r >= 0) return r;
  std::string error;
  if (!selected.empty() && !MakeDirectories(o.dir, &error)) {
    Say(Printable(error));
    return kExitUsage;
  }
  if (!o.quiet) SayWhereFound(s);
  const bool showBar = !o.quiet && IsTerminal(2);
  ProgressBar bar(showBar);
  for (uint32_t index : selected) {
    const MemberInfo &m = s.members[index];
    const std::string shown = Printable(s.names[index].path);
    auto fail = [&](const std::string &why) {
      Say(Printable(s.path) + ": " + shown + ": " + Printable(why));
      ok = false;
    };
    std::string why;
    std::vector<std::string> parts;
    if (!SafeComponents(s.names[index].components, &parts, &why)) {
      fail(why);
      continue;
    }
    OutputFile out;
    if (!out.Open(o.dir, parts, o.force, &why)) {
      fail(why);
      continue;
    }
    bar.Start(shown);
    bool writeFailed = false;
    uint64_t bytes = 0;
    bool done = s.archive->Extract(
        index,
        [&](const uint8_t *data, uint32_t n) -> uint32_t {
          if (!out.Write(data, n)) {
            writeFailed = true;
            return 0;
          }
          bytes += n;
          return n;
        },
        [&](uint32_t p) {
          bar.Report(p);
          return false;
        });
    bar.Clear();
    if (!done || !WholeMember(bytes, m.size)) {
      why = writeFailed ? "cannot write the file: " + out.error()
            : done      ? "the member ended after " + std::to_string(bytes) + " of its " +
                         std::to_string(m.size) + " bytes"
                        : std::string(kMemberFailed);
      std::string kept = out.Discard(o.keepBroken);
      if (!kept.empty()) why += "; " + kept;
      if (out.replacing()) why += "; the existing file is unchanged";
      fail(why);
      continue;
    }
    if (!out.Commit(m.dosDateTime, o.force, &why)) {
      out.Discard(false);
      fail(why);
      continue;
    }
    if (!o.quiet) {
      std::string written = parts[0];
      for (size_t k = 1; k < parts.size(); ++k) written += "/" + parts[k];
      Out("x %s  %llu\n", Printable(written).c_str(),
          static_cast<unsigned long long>(bytes));
      if (showBar) FlushOutput();
    }
  }
  std::string problem = ListingProblem(s);
  if (!problem.empty()) Say(Printable(s.path) + ": " + problem);
  return ok && problem.empty() ? kExitOk : kExitFailed;
}

// lzhview's version, then the module's: its version, build date and path.
int CommandVersion(const Options &o) {
  Out("%s\n", "lzhview " LZHVIEW_VERSION);
  FilterModule module;
  std::string error;
  std::string modulePath = o.modulePath.empty() ? FilterModule::DefaultPath() : o.modulePath;
  if (!module.Load(modulePath, &error)) {
    FlushOutput();
    Say(error);
    return kExitUsage;
  }
  Out("module %s\n", module.Describe().c_str());
  return kExitOk;
}

}  // namespace

int main(int argc, char **argv) {
#if defined(_WIN32)
  _setmode(_fileno(stdout), _O_BINARY);  // member bytes and listings as they are
#endif
  PrepareConsole();
  InitCharacterWidths();
  // Member bytes go out in large writes.
  static char outBuffer[1 << 16];
  std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
  Options o;
  std::string error = ParseArguments(Arguments(argc, argv), &o);
  if (!error.empty()) return UsageError(error);
  int status = kExitOk;
  if (o.help)
    Out("%s", kUsage);
  else if (o.version)
    status = CommandVersion(o);
  else if (o.command == "list")
    status = CommandList(o);
  else if (o.command == "test")
    status = CommandTest(o);
  else if (o.command == "extract")
    status = CommandExtract(o);
  else
    status = CommandPrint(o);
  FlushOutput();
  if (OutputFailed()) {
    SayOutputFailed();
    if (status == kExitOk) status = kExitFailed;
  }
  return status;
}
