// SPDX-License-Identifier: MIT
// lzhview: the reference host.  Loads the filter module at run time and
// lists, tests, prints or extracts the members of an LZH archive through it.

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "dos_time.h"
#include "extract.h"
#include "failure.h"
#include "jobs.h"
#include "json.h"
#include "listing.h"
#include "member_check.h"
#include "module.h"
#include "names.h"
#include "platform/global_memory.h"
#include "progress.h"
#include "salvage.h"
#include "select.h"
#include "system.h"
#include "terminal_text.h"

#ifndef LZHVIEW_VERSION
// This has to be a string literal, because CommandVersion joins it to "lzhview " at compile time.
#define LZHVIEW_VERSION "unknown"
#endif

using namespace lzhview;

namespace {

const char kUsage[] =
    "usage: lzhview [OPTION...] list [-v] [--json] ARCHIVE\n"
    "       lzhview [OPTION...] test [-q] [--json] ARCHIVE [MEMBER...]\n"
    "       lzhview [OPTION...] extract [-fkq] [--keep-newer] [--keep-broken] [--no-same-owner]\n"
    "               [-C DIR] ARCHIVE [MEMBER...]\n"
    "       lzhview [OPTION...] print ARCHIVE [MEMBER...]\n"
    "       lzhview --help | --version\n"
    "\n"
    "Commands (short forms l, t, x, p):\n"
    "  list       the members, directories and links: name, size, date and time,\n"
    "             the system that stored them (-v: with mode or attributes,\n"
    "             owner, packed size, ratio, method and CRC)\n"
    "  test       extract the members to nowhere and say whether each is intact\n"
    "  extract    write the members as files under DIR (default: here), and\n"
    "             make the directories and symbolic links, with the modes,\n"
    "             times and (as root) owners that the headers store\n"
    "  print      write the members' bytes to standard output\n"
    "\n"
    "Options:\n"
    "  -C DIR         extract into DIR, created when missing\n"
    "  -f, --force    replace existing files (a file is replaced only by a member\n"
    "                 that was extracted whole)\n"
    "  -k, --keep-old leave existing files as they are\n"
    "  --keep-newer   replace only existing files older than the member\n"
    "  -q, --quiet    no line per member and no progress bar\n"
    "  --keep-broken  keep what a failing member gave as NAME.part\n"
    "  --no-same-owner  as root, leave the files to the user running lzhview\n"
    "  --exclude PATTERN  leave out the members PATTERN selects (repeatable)\n"
    "  -j, --jobs N   extract or test N members at once (default: as many as\n"
    "                 the work pays for, at most one per processor); with 1,\n"
    "                 extract decodes on one thread while another writes the\n"
    "                 files, one after another\n"
    "  -v, --verbose  list everything the headers hold, as lha v does\n"
    "  --json         list or test as one JSON object\n"
    "  --salvage      list, test, extract: read on past damage, to the next member\n"
    "                 header that holds together, and say what was passed over\n"
    "  --encoding=ENC read member names in ENC (an iconv name: cp932, euc-jp,\n"
    "                 utf-8, latin1, cp437, macintosh...), raw (the bytes) or auto\n"
    "                 (the default: by the system that stored them)\n"
    "  --names=ENC    the same\n"
    "  --module PATH  the filter module (default: beside lzhview, else installed,\n"
    "                 else the file LZHFILTER_MODULE names)\n"
    "  -h, --help     this text;  --version  lzhview's and the module's versions\n"
    "  --             the end of the options\n"
    "\n"
    "ARCHIVE - is standard input (a pipe is read to its end first).\n"
    "MEMBER is a member number as listed (from 0), a listed path, a directory\n"
    "(everything below it) or a shell pattern ('*.txt', 'docs/*', ?, [...]);\n"
    "names written by DOS and Windows tools match in either case.\n"
    "Exit status: 0 all well, 1 a member failed or the archive is damaged,\n"
    "2 a usage error or an archive that cannot be opened.\n";

// The statuses must stay nonnegative: OpenAndList and OpenAndSelect return -1 for "go on", and
// their callers take any value from 0 up as an exit status.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Standard output.  Every write to it is checked: the first that fails
// keeps the system's reason, and lzhview then ends with status 1 and says it.
int gOutputError = 0;
// CommandPrint and main can both reach SayOutputFailed for the same error; this keeps the message
// to one.
bool gOutputErrorSaid = false;

// The stream's error flag stays set once a write fails, so the test on gOutputError is what
// preserves the first reason. Callers clear errno before they write; if the library then leaves it
// 0, EIO stands in, so that a failure is never stored as 0.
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
  // A value left by some earlier call would otherwise be taken as the reason this write failed.
  errno = 0;
  std::vfprintf(stdout, format, args);
  va_end(args);
  OutputFailed();
}

// Standard output has a 64 KiB buffer, so a full disk or a closed pipe may show only here and not
// at the Out that produced the text.
void FlushOutput() {
  errno = 0;
  std::fflush(stdout);
  OutputFailed();
}

// One line on standard error, after what standard output holds so far.
void Say(const std::string &line) {
  // Standard output is fully buffered, even on a terminal; without this flush the error line would
  // appear ahead of listing lines that were written before it.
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
  NameRule names;
  std::string dir = ".";
  bool dirGiven = false;
  bool force = false;
  bool quiet = false;
  bool keepBroken = false;
  bool keepOld = false;
  bool keepNewer = false;
  std::vector<std::string> exclusions;
  unsigned jobs = 0;  // 0: one per processor
  bool json = false;
  bool verbose = false;
  bool salvage = false;
  bool noSameOwner = false;
  bool help = false;
  bool version = false;
};

// -j's number: 1 to kMaxJobs.
bool ParseJobs(const std::string &text, unsigned *jobs) {
  // Three digits at most and nothing but digits means that stoul can neither throw nor overflow.
  // "064" passes as 64, while "0", "65" and "+4" are refused.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  unsigned long n = std::stoul(text);
  if (n < 1 || n > kMaxJobs) return false;
  *jobs = static_cast<unsigned>(n);
  return true;
}

std::string JobsError(const std::string &text) {
  return "option -j takes a number of threads from 1 to " + std::to_string(kMaxJobs) + ", not " +
         Printable(text);
}

// What an option with a value does with it; false with *why, the usage
// error, for a value it does not take.
using ApplyValue = bool (*)(const std::string &value, Options *o, std::string *why);

bool ApplyJobs(const std::string &value, Options *o, std::string *why) {
  return ParseJobs(value, &o->jobs) || Fail(why, JobsError(value));
}
bool ApplyModule(const std::string &value, Options *o, std::string *) {
  o->modulePath = value;
  return true;
}
bool ApplyNames(const std::string &value, Options *o, std::string *why) {
  return ParseNameRule(value, &o->names) ||
         Fail(why, "unknown name encoding " + Printable(value) +
                       " (auto, raw, or a character set such as cp932, euc-jp, utf8, latin1, "
                       "cp437, macintosh)");
}
bool ApplyExclude(const std::string &value, Options *o, std::string *) {
  o->exclusions.push_back(value);
  return true;
}
bool ApplyDirectory(const std::string &value, Options *o, std::string *why) {
  if (value.empty()) return Fail(why, "option -C needs a directory");
  o->dir = value;
  o->dirGiven = true;
  return true;
}

// The options: a letter (0 for none) or a long name (null for none) or
// both, and either the flag it sets or what it does with its value.  A
// letter's value is the rest of its argument or the next one; a long
// name's follows '=' or is the next argument.
struct OptionSpec {
  char letter;
  const char *name;
  // A pointer to a member of Options, so one table serves any Options object. In each row exactly
  // one of flag and apply is set, and the parsers call apply without a check when flag is null.
  bool Options::*flag;
  ApplyValue apply;
  // ParseLetterOptions appends this to its message, so a row that has both a letter and a value
  // must not leave it null.
  const char *letterNeeds;  // what a letter without its value lacks
};
constexpr OptionSpec kOptions[] = {
    {'h', "--help", &Options::help, nullptr, nullptr},
    {0, "--version", &Options::version, nullptr, nullptr},
    {0, "--json", &Options::json, nullptr, nullptr},
    {'v', "--verbose", &Options::verbose, nullptr, nullptr},
    {'f', "--force", &Options::force, nullptr, nullptr},
    {'q', "--quiet", &Options::quiet, nullptr, nullptr},
    {0, "--keep-broken", &Options::keepBroken, nullptr, nullptr},
    {'k', "--keep-old", &Options::keepOld, nullptr, nullptr},
    {0, "--keep-newer", &Options::keepNewer, nullptr, nullptr},
    {0, "--salvage", &Options::salvage, nullptr, nullptr},
    {0, "--no-same-owner", &Options::noSameOwner, nullptr, nullptr},
    {'j', "--jobs", nullptr, &ApplyJobs, "a number"},
    {0, "--module", nullptr, &ApplyModule, nullptr},
    {0, "--names", nullptr, &ApplyNames, nullptr},
    {0, "--encoding", nullptr, &ApplyNames, nullptr},
    {0, "--exclude", nullptr, &ApplyExclude, nullptr},
    {'C', nullptr, nullptr, &ApplyDirectory, "a directory"},
};

// Only the full name matches; an abbreviation such as "--forc" is an unknown option.
const OptionSpec *FindLongOption(const std::string &name) {
  for (const OptionSpec &spec : kOptions)
    if (spec.name && name == spec.name) return &spec;
  return nullptr;
}

const OptionSpec *FindLetterOption(char letter) {
  // The test for 0 keeps rows without a letter from matching a null character.
  for (const OptionSpec &spec : kOptions)
    if (spec.letter != 0 && letter == spec.letter) return &spec;
  return nullptr;
}

// "--name" or "--name=value" at args[*i] (*i moved past a value taken from
// the next argument).
bool ParseLongOption(const std::vector<std::string> &args, size_t *i, Options *o,
                     std::string *why) {
  const std::string &a = args[*i];
  const size_t eq = a.find('=');
  const std::string name = a.substr(0, eq);
  const bool hasValue = eq != std::string::npos;
  const OptionSpec *spec = FindLongOption(name);
  if (!spec) return Fail(why, "unknown option " + Printable(name));
  if (spec->flag) {
    if (hasValue) return Fail(why, "option " + name + " takes no value");
    o->*spec->flag = true;
    return true;
  }
  if (hasValue) return spec->apply(a.substr(eq + 1), o, why);
  if (*i + 1 >= args.size()) return Fail(why, "option " + name + " needs a value");
  return spec->apply(args[++*i], o, why);
}

// "-fq", "-j4", "-C dir" at args[*i] (*i moved past a value taken from the
// next argument).
bool ParseLetterOptions(const std::vector<std::string> &args, size_t *i, Options *o,
                        std::string *why) {
  const std::string &a = args[*i];
  for (size_t j = 1; j < a.size(); ++j) {
    const OptionSpec *spec = FindLetterOption(a[j]);
    if (!spec) return Fail(why, "unknown option -" + Printable(std::string(1, a[j])));
    if (spec->flag) {
      o->*spec->flag = true;
      continue;
    }
    if (j + 1 < a.size()) return spec->apply(a.substr(j + 1), o, why);
    if (*i + 1 >= args.size())
      return Fail(why, std::string("option -") + a[j] + " needs " + spec->letterNeeds);
    return spec->apply(args[++*i], o, why);
  }
  return true;
}

// Options may stand anywhere before "--"; the first operand is the command.
// False with *why, the usage error, for a command line it does not take.
bool ParseArguments(const std::vector<std::string> &args, Options *o, std::string *why) {
  std::vector<std::string> operands;
  bool endOfOptions = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    if (endOfOptions || a.size() < 2 || a[0] != '-') {
      operands.push_back(a);
    } else if (a == "--") {
      endOfOptions = true;
    } else {
      if (!(a[1] == '-' ? ParseLongOption(args, &i, o, why) : ParseLetterOptions(args, &i, o, why)))
        return false;
    }
  }
  if (!operands.empty()) {
    o->command = operands[0];
    o->operands.assign(operands.begin() + 1, operands.end());
  }
  if (o->command == "help") o->help = true;
  if (o->help || o->version) return true;
  static const struct {
    const char *name, *shortName;
  } kCommands[] = {{"list", "l"}, {"test", "t"}, {"extract", "x"}, {"print", "p"}};
  if (o->command.empty()) return Fail(why, "no command given (list, test, extract or print)");
  bool known = false;
  for (const auto &c : kCommands)
    if (o->command == c.name || o->command == c.shortName) {
      o->command = c.name;
      known = true;
    }
  if (!known) return Fail(why, "unknown command " + Printable(o->command));
  const std::string &cmd = o->command;
  if (o->json && cmd != "list" && cmd != "test")
    return Fail(why, "--json applies to list and test only");
  if (o->verbose && cmd != "list") return Fail(why, "-v applies to list only");
  if ((o->force || o->keepBroken || o->dirGiven || o->keepOld || o->keepNewer || o->noSameOwner) &&
      cmd != "extract")
    return Fail(why, std::string(o->force         ? "-f"
                                 : o->keepBroken  ? "--keep-broken"
                                 : o->keepOld     ? "-k"
                                 : o->keepNewer   ? "--keep-newer"
                                 : o->noSameOwner ? "--no-same-owner"
                                                  : "-C") +
                         " applies to extract only");
  if (o->force + o->keepOld + o->keepNewer > 1)
    return Fail(why, "-f, -k and --keep-newer say different things: give one");
  if (o->jobs && cmd != "extract" && cmd != "test")
    return Fail(why, "-j applies to extract and test only");
  if (!o->exclusions.empty() && cmd == "list") return Fail(why, "--exclude does not apply to list");
  if (o->salvage && cmd == "print")
    return Fail(why, "--salvage applies to list, test and extract only");
  if (o->quiet && cmd != "extract" && cmd != "test")
    return Fail(why, "-q applies to extract and test only");
  if (o->operands.empty()) return Fail(why, cmd + " needs an archive");
  if (cmd == "list" && o->operands.size() > 1)
    return Fail(why, "list takes one archive and no members");
  return true;
}

// ------------------------------------------------------------ the archive

struct Session {
  // Members are destroyed in reverse order, so the module, declared first, outlives the archives
  // made from it.
  FilterModule module;
  std::unique_ptr<Archive> archive;
  std::string path;
  std::vector<MemberInfo> members;
  // Parallel to members: names[i] is the decoded name of members[i], and both are filled before
  // any job starts.
  std::vector<DecodedName> names;  // by member index
  ListEnd end = ListEnd::kComplete;
  bool salvaged = false;  // --salvage read on past damage
  Salvage salvage;
};

// The module that --module names, or else the first that lzhview finds.
bool LoadModule(const Options &o, FilterModule &module, std::string *why) {
  return o.modulePath.empty() ? module.LoadFound(why) : module.Load(o.modulePath, why);
}

// Loads the module, opens and lists the archive; false with *why set when
// the module cannot be loaded (s.archive stays null) or the archive
// cannot be opened.
bool OpenAndList(const Options &o, Session &s, std::string *why) {
  s.path = o.operands[0];
  if (!LoadModule(o, s.module, why)) return false;
  s.archive = std::make_unique<Archive>(s.module);
  if (!s.archive->Open(s.path, why)) return false;
  s.end = s.archive->List(&s.members);
  if (o.salvage && s.end == ListEnd::kDamaged) {
    ReadOnPastDamage(s.module, *s.archive, s.end, &s.members, &s.salvage);
    s.salvaged = true;
    s.end = s.salvage.end == ListEnd::kTooMany || s.salvage.end == ListEnd::kNoRoom ||
                    s.salvage.end == ListEnd::kCannotGoOn
                ? s.salvage.end
                : ListEnd::kDamaged;  // something was passed over
  }
  for (const MemberInfo &m : s.members)
    s.names.push_back(DecodeName(m.name, o.names, OsIdOf(m), NameFromUtf16(m)));
  return true;
}

// What stopped the listing, in words (empty when it reached the end);
// with the note that --salvage reads on past damage where the command
// takes it.
std::string ListingProblem(const Session &s, bool salvageNote = true) {
  if (s.salvaged) {
    std::string lines;
    for (const std::string &line : SalvageReport(s.salvage, s.archive->fileSize()))
      lines += (lines.empty() ? "" : "\n") + line;
    if (lines.empty() && s.end == ListEnd::kDamaged)
      lines = "the archive is damaged; the members found past the damage are listed";
    if (s.end == ListEnd::kTooMany || s.end == ListEnd::kNoRoom) {
      lines += (lines.empty() ? "" : "\n") +
               std::string(s.end == ListEnd::kTooMany
                               ? "an archive part has more than " + std::to_string(kMaxMembers) +
                                     " members, the most that a 16-bit member number can name"
                               : "out of memory: the module could not number more members");
    }
    return lines;
  }
  const Archive &a = *s.archive;
  std::string listed =
      std::to_string(s.members.size()) + " member" + (s.members.size() == 1 ? "" : "s");
  const std::string note =
      salvageNote ? "; --salvage reads on past the damage, to the members after it" : "";
  switch (s.end) {
    case ListEnd::kComplete: return "";
    case ListEnd::kDamaged:
      if (static_cast<int64_t>(a.stopOffset()) > a.fileSize())
        return "the archive is cut short: the data of its last member runs past the end of "
               "the file (" +
               std::to_string(a.fileSize()) + " bytes)" + note;
      return "the archive is damaged from offset " + std::to_string(a.stopOffset()) + " on; " +
             (s.members.empty()       ? std::string("no member before it is listed")
              : s.members.size() == 1 ? "the 1 member before it is listed"
                                      : "the " + listed + " before it are listed") +
             note;
    case ListEnd::kTooMany:
      return "the archive has more than " + std::to_string(kMaxMembers) +
             " members, the most that a 16-bit member number can name; only those are listed";
    case ListEnd::kNoRoom:
      return "out of memory after " + listed + ": the module could not number more";
    case ListEnd::kCannotGoOn: break;  // only --salvage reads on
  }
  return "";
}

// Says each line of the listing's problem about the archive.
void SayProblem(const Session &s, const std::string &problem) {
  // Each line gets the archive's name in front. For "a\nb" the first pass says "a" and moves at to
  // 2, the second says "b" and moves at past the end.
  for (size_t at = 0; at < problem.size();) {
    size_t end = problem.find('\n', at);
    if (end == std::string::npos) end = problem.size();
    Say(Printable(s.path) + ": " + problem.substr(at, end - at));
    at = end + 1;
  }
}

// The problem in one line, for JSON.
std::string OneLine(const std::string &problem) {
  // In one pass: a replace at each line end moved the rest each time, which
  // a salvage's thousands of lines made quadratic.
  std::string line;
  line.reserve(problem.size() + problem.size() / 8);
  for (char c : problem) {
    if (c == '\n')
      line += "; ";
    else
      line += c;
  }
  return line;
}

// The ranges --salvage passed over, as JSON (empty without --salvage).
std::string SkippedJson(const Session &s) {
  std::string out = "[";
  for (size_t i = 0; i < s.salvage.skipped.size(); ++i) {
    JsonObject range;
    range.Number("offset", static_cast<uint64_t>(s.salvage.skipped[i].first))
        .Number("length", static_cast<uint64_t>(s.salvage.skipped[i].second));
    out += (i ? ", " : "") + range.Text();
  }
  return out + "]";
}

// kTooMany and kNoRoom share "incomplete". A fourth word, "error", is written by the commands
// themselves when the archive cannot be opened.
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
    Out("archive found at offset %llu of %s\n",
        static_cast<unsigned long long>(s.archive->archiveStart()), Printable(s.path).c_str());
}

// The arguments, as they are shown, with ", " between.
std::string NamedList(const std::vector<std::string> &arguments) {
  std::string list;
  for (const std::string &a : arguments) list += (list.empty() ? "" : ", ") + Printable(a);
  return list;
}

// The lists of the entries that are no members: the directories and links
// of the archive and of the parts --salvage found.
std::vector<const std::vector<MemberInfo> *> Unlisted(const Session &s) {
  return {&s.archive->unlisted(), &s.salvage.unlisted};
}

// An entry's path as MEMBER arguments match it (a directory's without the
// '/' that ends it).
std::string EntryPath(const Row &row) {
  std::string path = row.name.path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Whether the MEMBER arguments (all when there are none), less the
// exclusions, select the directory or link of row.
bool SelectsEntry(const Options &o, const Row &row) {
  const std::string path = EntryPath(row);
  const bool fold = FoldsCase(row.info->os);
  bool chosen = o.operands.size() == 1;
  for (size_t i = 1; i < o.operands.size() && !chosen; ++i)
    chosen = Selects(o.operands[i], path, fold);
  for (const std::string &x : o.exclusions) chosen = chosen && !Selects(x, path, fold);
  return chosen;
}

// Resolves MEMBER arguments (numbers, listed paths, directories, patterns,
// or the names' bytes as stored) to member indices, less the exclusions.
// The arguments that select nothing are named in one line, and kept in
// *unmatched when given.
bool SelectMembers(const Session &s, const Options &o, std::vector<uint32_t> *selected,
                   std::vector<std::string> *unmatched) {
  Selection chosen = lzhview::SelectMembers(
      s.members, s.names, {o.operands.begin() + 1, o.operands.end()}, o.exclusions);
  *selected = std::move(chosen.members);
  // An argument that names a directory or a link selects no member to
  // test or print, and is no mistake (extract makes what it names).
  if (!chosen.unmatched.empty()) {
    const std::vector<Row> others = ListingRows({}, {}, Unlisted(s), o.names);
    std::erase_if(chosen.unmatched, [&](const std::string &a) {
      for (const Row &row : others)
        if (Selects(a, EntryPath(row), FoldsCase(row.info->os))) return true;
      return false;
    });
  }
  if (!chosen.unmatched.empty())
    Say(Printable(s.path) + ": no member matched " + NamedList(chosen.unmatched));
  if (unmatched) *unmatched = chosen.unmatched;
  return chosen.unmatched.empty();
}

// For a command on members: opens and lists the archive (false with *why
// set when it cannot) and picks the members the operands after it name
// (*ok false when one names none).
bool OpenAndSelect(const Options &o, Session &s, std::vector<uint32_t> *selected, bool *ok,
                   std::string *why, std::vector<std::string> *unmatched = nullptr) {
  if (!OpenAndList(o, s, why)) return false;
  *ok = SelectMembers(s, o, selected, unmatched);
  return true;
}

// The bytes a member gives to decode, for the choice of threads: its
// listed size, but no more than 64 times the bytes of its data that the
// file holds, so that a member cut short (whose header may claim 2 GiB) or
// one that lies about its size does not count as work it cannot give.
uint64_t DecodeWork(const MemberInfo &m, int64_t fileSize) {
  const int64_t start = m.base + static_cast<int64_t>(m.at);
  const int64_t end = std::min<int64_t>(m.base + static_cast<int64_t>(m.end), fileSize);
  const uint64_t held = end > start ? static_cast<uint64_t>(end - start) : 0;
  return std::min<uint64_t>(m.size, held * 64);
}

// The threads: -j's number, else as many as the plan's work pays for, at
// most one per processor.
unsigned Jobs(const Options &o, const JobPlan &plan) {
  return o.jobs ? o.jobs : ThreadsFor(plan, DefaultJobs());
}

// Says a member's outcome: its line, then its message.
void Tell(const Outcome &out, bool flush) {
  if (!out.line.empty()) {
    Out("%s", out.line.c_str());
    // Flushing puts the line on the terminal at once, before the progress bar of the next member
    // is drawn on standard error.
    if (flush) FlushOutput();
  }
  if (!out.message.empty()) Say(out.message);
}

// ------------------------------------------------------------ commands

// Says why the archive could not be opened (after its name, where the
// module loaded), with --json as list's or test's object too; returns the
// exit status.
int OpenFailed(const Options &o, const Session &s, const std::string &why) {
  if (o.json) {
    JsonObject head;
    head.String("archive", o.operands[0])
        .Raw("status", "\"error\"")
        .String("error", why)
        .Raw("members", "[]");
    Out("%s\n", head.Text().c_str());
  }
  Say((s.archive ? Printable(s.path) + ": " : std::string()) + Printable(why));
  return kExitUsage;
}

// The head of list's and test's JSON: the archive, how its listing ended,
// the error where it did not end well, where it was found and (with
// --salvage) the ranges passed over.
JsonObject ArchiveJson(const Options &o, const Session &s, const std::string &problem) {
  JsonObject head;
  head.String("archive", s.path).Raw("status", std::string("\"") + StatusWord(s.end) + "\"");
  if (!problem.empty()) head.String("error", OneLine(problem));
  head.Number("archive_offset", s.archive->archiveStart());
  if (o.salvage) head.Raw("skipped", SkippedJson(s));
  return head;
}

int CommandList(const Options &o) {
  Session s;
  std::string why;
  if (!OpenAndList(o, s, &why)) return OpenFailed(o, s, why);
  std::string problem = ListingProblem(s);
  // Every entry: the members (whose names move into the rows), and the
  // directories and links of each archive part.
  const std::vector<Row> rows = ListingRows(s.members, std::move(s.names), Unlisted(s), o.names);
  if (o.json) {
    std::string entries = "[";
    for (size_t i = 0; i < rows.size(); ++i) entries += (i ? ", " : "") + RowJson(rows[i]);
    const JsonObject out = ArchiveJson(o, s, problem).Raw("members", entries + "]");
    Out("%s\n", out.Text().c_str());
  } else {
    SayWhereFound(s);
    const std::string table = ListingTable(rows, o.verbose,
                                           s.end == ListEnd::kComplete ? ""
                                           : s.salvaged ? " (damaged parts passed over)"
                                                        : " (the listing stopped early)");
    Out("%s\n", table.c_str());
  }
  if (!problem.empty()) SayProblem(s, problem);
  return problem.empty() ? kExitOk : kExitFailed;
}

int CommandTest(const Options &o) {
  Session s;
  std::vector<uint32_t> selected;
  bool ok = true;
  std::vector<std::string> unmatched;
  std::string why;
  if (!OpenAndSelect(o, s, &selected, &ok, &why, &unmatched)) return OpenFailed(o, s, why);
  const bool lines = !o.quiet && !o.json;
  if (lines) SayWhereFound(s);
  ProgressBar bar(lines && IsTerminal(2));
  JobPlan plan;
  plan.members = selected;
  for (uint32_t index : selected) {
    plan.labels.push_back(Printable(s.names[index].path));
    plan.bytes += DecodeWork(s.members[index], s.archive->fileSize());
  }
  auto job = [&](MemberSource &reader, uint32_t index, const Progress &progress) {
    const MemberInfo &m = s.members[index];
    const std::string shown = Printable(s.names[index].path);
    uint64_t bytes = 0;
    std::string cannot;  // why the member could not be tried
    bool done = reader.Extract(
        m,
        [&](const uint8_t *, uint32_t n) {
          bytes += n;
          return n;
        },
        progress, &cannot);
    const bool whole = done && WholeMember(bytes, m);
    Outcome out;
    if (lines) out.line = PadToWidth(shown, 40) + " " + (whole ? "ok" : "FAILED") + "\n";
    if (!whole) {
      out.failed = true;
      out.reason =
          cannot.empty() ? MemberFailure(done, bytes, m, reader.lastError()) : Printable(cannot);
      out.message = MemberMessage(s.path, shown, out.reason);
    }
    return out;
  };
  // Kept for the JSON report only: memory does not grow with the members'
  // messages otherwise.
  std::vector<Outcome> outcomes(o.json ? selected.size() : 0);
  size_t failed = RunJobs(s.module, *s.archive, plan, Jobs(o, plan), job, bar,
                          [&](size_t position, const Outcome &out) {
                            Tell(out, false);
                            if (o.json) outcomes[position] = out;
                          });
  std::string problem = ListingProblem(s);
  if (o.json) {
    std::vector<const Outcome *> byIndex(s.members.size(), nullptr);
    for (size_t k = 0; k < selected.size(); ++k) byIndex[selected[k]] = &outcomes[k];
    std::string members = "[";
    for (size_t i = 0; i < s.members.size(); ++i) {
      const MemberInfo &m = s.members[i];
      const Outcome *r = byIndex[i];
      JsonObject member;
      member.Number("index", m.index)
          .String("name", s.names[i].path)
          .Raw("name_hex", "\"" + HexBytes(m.name) + "\"")
          .Raw("result", !r          ? "\"skipped\""
                         : r->failed ? "\"failed\""
                                     : "\"ok\"");
      if (r && r->failed) member.String("reason", r->reason);
      members += (i ? ", " : "") + member.Text();
    }
    JsonObject out = ArchiveJson(o, s, problem);
    out.Number("tested", selected.size()).Number("failed", failed).Raw("members", members + "]");
    Out("%s\n", out.Text().c_str());
    if (!problem.empty()) SayProblem(s, problem);
  } else {
    if (!problem.empty()) SayProblem(s, problem);
    const std::string nothing = NamedList(unmatched);  // the arguments that selected nothing
    Out("%zu member%s tested, %zu failed%s%s\n", selected.size(), selected.size() == 1 ? "" : "s",
        failed,
        s.end == ListEnd::kDamaged    ? ", archive damaged"
        : s.end == ListEnd::kComplete ? ""
                                      : ", listing incomplete",
        nothing.empty() ? "" : ("; no member matched " + nothing).c_str());
  }
  return ok && failed == 0 && problem.empty() ? kExitOk : kExitFailed;
}

int CommandPrint(const Options &o) {
  Session s;
  std::vector<uint32_t> selected;
  bool ok = true;
  std::string why;
  if (!OpenAndSelect(o, s, &selected, &ok, &why)) return OpenFailed(o, s, why);
  MemberReader reader(s.module, *s.archive, s.archive.get());
  for (uint32_t index : selected) {
    uint64_t bytes = 0;
    std::string cannot;  // why the member could not be tried
    bool done = reader.Extract(
        s.members[index],
        [&](const uint8_t *data, uint32_t n) {
          errno = 0;
          auto put = static_cast<uint32_t>(std::fwrite(data, 1, n, stdout));
          OutputFailed();
          bytes += put;
          return put;
        },
        nullptr, &cannot);
    if (OutputFailed()) {  // not the member's fault: the rest would fail alike
      SayOutputFailed();
      return kExitFailed;
    }
    if (!done || !WholeMember(bytes, s.members[index])) {
      ok = false;
      Say(MemberMessage(s.path, Printable(s.names[index].path),
                        cannot.empty()
                            ? MemberFailure(done, bytes, s.members[index], reader.lastError())
                            : Printable(cannot)));
    }
  }
  FlushOutput();
  std::string problem = ListingProblem(s, false);
  if (!problem.empty()) SayProblem(s, problem);
  return ok && problem.empty() ? kExitOk : kExitFailed;
}

int CommandExtract(const Options &o) {
  Session s;
  std::vector<uint32_t> selected;
  bool ok = true;
  std::string why;
  if (!OpenAndSelect(o, s, &selected, &ok, &why)) return OpenFailed(o, s, why);
  // The members selected, and the directories and links the arguments
  // select, in archive order (the members' names move into the rows).
  std::vector<bool> chosen(s.members.size(), false);
  for (uint32_t index : selected) chosen[index] = true;
  std::vector<Row> entries;
  for (Row &row : ListingRows(s.members, std::move(s.names), Unlisted(s), o.names))
    if (row.member ? chosen[row.info->index] : SelectsEntry(o, row))
      entries.push_back(std::move(row));
  if (!entries.empty() && !MakeDirectories(o.dir, &why)) {
    Say(Printable(why));
    return kExitUsage;
  }
  if (!o.quiet) SayWhereFound(s);
  const bool showBar = !o.quiet && IsTerminal(2);
  ProgressBar bar(showBar);
  ExtractOptions how;
  how.dir = o.dir;
  how.rule = o.force       ? IfExists::kReplace
             : o.keepOld   ? IfExists::kKeep
             : o.keepNewer ? IfExists::kKeepNewer
                           : IfExists::kRefuse;
  how.quiet = o.quiet;
  how.keepBroken = o.keepBroken;
  how.sameOwner = !o.noSameOwner;
  how.archive = s.path;
  Extraction extraction(how, std::move(entries));
  const JobPlan plan =
      extraction.Plan([&](const MemberInfo &m) { return DecodeWork(m, s.archive->fileSize()); });
  size_t failed = RunJobs(
      s.module, *s.archive, plan, Jobs(o, plan),
      [&](MemberSource &source, uint32_t position, const Progress &progress) {
        return extraction.Extract(source, position, progress);
      },
      bar, [&](size_t, const Outcome &out) { Tell(out, showBar); });
  for (const Outcome &out : extraction.FinishDirectories()) {
    Tell(out, false);
    ++failed;
  }
  if (failed) ok = false;
  std::string problem = ListingProblem(s);
  if (!problem.empty()) SayProblem(s, problem);
  return ok && problem.empty() ? kExitOk : kExitFailed;
}

// lzhview's version, then the module's: its version, build date and path.
int CommandVersion(const Options &o) {
  Out("%s\n", "lzhview " LZHVIEW_VERSION);
  FilterModule module;
  std::string why;
  if (!LoadModule(o, module, &why)) {
    FlushOutput();
    Say(why);
    return kExitUsage;
  }
  Out("module %s\n", module.Describe().c_str());
  return kExitOk;
}

}  // namespace

int main(int argc, char **argv) {
#if defined(LZHVIEW_TEST_HOOKS) && defined(LZHF_TEST_CONTROLS)
  // Test builds: LZHVIEW_TEST_FAIL_ALLOCATION=N fails the N-th allocation or
  // resize of global memory (the module's or lzhview's), so that the tests
  // see what lzhview says when memory runs out at each one.
  if (const char *n = std::getenv("LZHVIEW_TEST_FAIL_ALLOCATION")) LzhMemTestFailAt(std::atol(n));
#endif
  PrepareConsole();
  InitCharacterWidths();
  // Member bytes go out in large writes.
  static char outBuffer[1 << 16];
  std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
  Options o;
  std::string why;
  if (!ParseArguments(Arguments(argc, argv), &o, &why)) return UsageError(why);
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
