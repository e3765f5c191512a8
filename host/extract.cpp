// SPDX-License-Identifier: MIT
#include "extract.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "member_check.h"
#include "system.h"
#include "terminal_text.h"

namespace lzhview {

namespace {

// Held shared while a thread makes an entry's directories and opens its
// file, and while it gives the finished file its name, and alone while one
// removes the directories made for a member that failed, so that no thread
// removes a directory in which another is about to create or name its
// file.
std::shared_mutex &DirectoryLock() {
  static std::shared_mutex lock;
  return lock;
}

// What a user or group name stands for here, looked up once per name.
class OwnerNames {
 public:
  uint32_t User(const std::string &name) { return Look(users_, name, true); }
  uint32_t Group(const std::string &name) { return Look(groups_, name, false); }

 private:
  uint32_t Look(std::map<std::string, uint32_t> &seen, const std::string &name, bool user) {
    auto at = seen.find(name);
    if (at != seen.end()) return at->second;
    uint32_t id = UINT32_MAX;
#if !defined(_WIN32)
    if (!(user ? UserIdOf(name, &id) : GroupIdOf(name, &id))) id = UINT32_MAX;
#else
    (void)user;
#endif
    seen.emplace(name, id);
    return id;
  }
  std::map<std::string, uint32_t> users_, groups_;
};

Restore RestoreOf(const MemberInfo &m, bool root, unsigned umask, bool sameOwner,
                  OwnerNames &names) {
  Restore r;
  r.dosDateTime = m.dosDateTime;
  const EntryInfo &e = m.entry;
  if (!e.known) return r;
  const uint32_t has = e.flags;
  if (has & LZHX_HAS_UNIX_TIME) {
    r.hasUnixTime = true;
    r.unixTime = e.unixTime;
  }
  r.attributes = static_cast<uint8_t>(e.attribute & 0x07);
#if !defined(_WIN32)
  if (has & LZHX_HAS_UNIX_MODE) {
    // As GNU tar: root gives every bit; anyone else no set-id bit (the
    // file would run as an owner it does not have) and not what the
    // umask takes away.
    r.hasMode = true;
    r.mode = e.unixMode & 07777u;
    if (!root) r.mode &= ~(06000u | umask);
  }
  if (root && sameOwner) {
    if (has & LZHX_HAS_USER) r.uid = names.User(e.user);
    if (r.uid == UINT32_MAX && (has & LZHX_HAS_UNIX_OWNER)) r.uid = e.uid;
    if (has & LZHX_HAS_GROUP) r.gid = names.Group(e.group);
    if (r.gid == UINT32_MAX && (has & LZHX_HAS_UNIX_OWNER)) r.gid = e.gid;
    r.hasOwner = r.uid != UINT32_MAX || r.gid != UINT32_MAX;
  }
#else
  (void)root;
  (void)umask;
  (void)sameOwner;
  (void)names;
#endif
  return r;
}

}  // namespace

Extraction::Extraction(const ExtractOptions &options, std::vector<Row> entries)
    : options_(options), directoryMade_(entries.size(), 0) {
#if defined(_WIN32)
  const bool root = false;
  const unsigned umask = 0;
#else
  const bool root = RunsAsRoot();
  const unsigned umask = FileModeMask();
#endif
  OwnerNames names;
  entries_.reserve(entries.size());
  for (Row &row : entries) {
    Entry e;
    e.restore = RestoreOf(*row.info, root, umask, options_.sameOwner, names);
    // A directory entry of "." alone (as "lha a x.lzh ." may store) is the
    // extraction directory, which is the user's and stays as it is.
    e.itself =
        IsDirectory(row) && std::all_of(row.name.components.begin(), row.name.components.end(),
                                        [](const std::string &c) { return c.empty() || c == "."; });
    if (SafeComponents(row.name.components, &e.parts, &e.refused)) {
      for (const std::string &p : e.parts) e.written += (e.written.empty() ? "" : "/") + p;
    } else {
      e.parts.clear();
    }
    e.row = std::move(row);
    entries_.push_back(std::move(e));
  }
}

JobPlan Extraction::Plan(const std::function<uint64_t(const MemberInfo &)> &work) const {
  JobPlan plan;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry &e = entries_[i];
    plan.members.push_back(static_cast<uint32_t>(i));
    plan.labels.push_back(ShownPath(e.row));
    if (e.row.member) plan.bytes += work(*e.row.info);
    // What the job of a refused entry never asks for is not decoded.
    plan.decoded.push_back(e.row.member && !e.parts.empty() ? e.row.info : nullptr);
    plan.targets.push_back(e.parts.empty() ? std::string() : TargetKey(e.parts));
  }
  return plan;
}

Outcome Extraction::Failed(const Entry &e, const std::string &why) const {
  Outcome result;
  result.failed = true;
  result.reason = Printable(why);
  result.message = MemberMessage(options_.archive, ShownPath(e.row), result.reason);
  return result;
}

std::string Extraction::Kept() const {
  return options_.rule == IfExists::kKeep ? "the file exists" : "the file there is as new or newer";
}

Outcome Extraction::Extract(MemberSource &source, uint32_t position, const Progress &progress) {
  const Entry &e = entries_[position];
  if (e.itself) return Outcome();
  if (e.parts.empty()) return Failed(e, e.refused);
  if (e.row.member) return ExtractFile(e, source, progress);
  if (IsLink(e.row)) return ExtractLink(e);
  return ExtractDirectory(e, position);
}

Outcome Extraction::ExtractDirectory(const Entry &e, size_t position) {
  OutputFile out;
  std::string why;
  OutputFile::Opened made;
  {
    std::shared_lock<std::shared_mutex> lock(DirectoryLock());
    made = out.MakeDirectory(options_.dir, e.parts, &why);
  }
  if (made != OutputFile::Opened::kYes) return Failed(e, why);
  directoryMade_[position] = 1;
  Outcome result;
  if (!options_.quiet) result.line = "x " + Printable(e.written) + "/\n";
  return result;
}

Outcome Extraction::ExtractLink(const Entry &e) {
  // The target as stored, its components joined with '/' (a leading one
  // for an absolute target): a link may lead anywhere, since nothing is
  // ever written through one.
  const std::string &target = e.row.target.path;
  if (target.empty()) return Failed(e, "refused: the symbolic link has no target");
  std::string shownTarget = Printable(target);
#if defined(_WIN32)
  std::string stored = target;
  std::replace(stored.begin(), stored.end(), '/', '\\');
#else
  const std::string &stored = target;
#endif
  OutputFile out;
  std::string why;
  OutputFile::Opened made;
  {
    std::shared_lock<std::shared_mutex> lock(DirectoryLock());
    made = out.MakeLink(options_.dir, e.parts, stored, options_.rule, e.restore, &why);
  }
  Outcome result;
  switch (made) {
    case OutputFile::Opened::kNo: return Failed(e, why);
    case OutputFile::Opened::kKept:
      if (!options_.quiet) result.line = "k " + Printable(e.written) + "  kept: " + Kept() + "\n";
      return result;
    case OutputFile::Opened::kYes: break;
  }
  if (!options_.quiet) result.line = "x " + Printable(e.written) + " -> " + shownTarget + "\n";
  return result;
}

Outcome Extraction::ExtractFile(const Entry &e, MemberSource &source, const Progress &progress) {
  const MemberInfo &m = *e.row.info;
  std::string why;
  OutputFile out;
  OutputFile::Opened opened;
  {
    std::shared_lock<std::shared_mutex> lock(DirectoryLock());
    opened = out.Open(options_.dir, e.parts, options_.rule, e.restore, &why);
  }
  if (opened == OutputFile::Opened::kNo) return Failed(e, why);
  Outcome result;
  if (opened == OutputFile::Opened::kKept) {
    if (!options_.quiet) result.line = "k " + Printable(e.written) + "  kept: " + Kept() + "\n";
    return result;
  }
  std::string cannotWrite;  // why a write failed
  uint64_t bytes = 0;
  std::string cannot;  // why the member could not be tried
  bool done = source.Extract(
      m,
      [&](const uint8_t *data, uint32_t n) -> uint32_t {
        if (!out.Write(data, n, &cannotWrite)) return 0;
        bytes += n;
        return n;
      },
      progress, &cannot);
  if (!done || !WholeMember(bytes, m)) {
    why = !cannotWrite.empty() ? "cannot write the file: " + cannotWrite
          : !cannot.empty()    ? cannot
                               : MemberFailure(done, bytes, m, source.lastError());
    const bool existing = out.TargetExists();
    std::string kept;
    {
      std::unique_lock<std::shared_mutex> lock(DirectoryLock());
      kept = out.Discard(options_.keepBroken);
    }
    if (!kept.empty()) why += "; " + kept;
    if (existing) why += "; the existing file is unchanged";
    return Failed(e, why);
  }
  bool committed;
  {
    std::shared_lock<std::shared_mutex> lock(DirectoryLock());
    committed = out.Commit(&why);
  }
  if (!committed) {
    std::unique_lock<std::shared_mutex> lock(DirectoryLock());
    out.Discard(false);
    return Failed(e, why);
  }
  if (!options_.quiet)
    result.line = "x " + Printable(e.written) + "  " + std::to_string(bytes) + "\n";
  return result;
}

std::vector<Outcome> Extraction::FinishDirectories() {
  std::vector<size_t> made;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (directoryMade_[i]) made.push_back(i);
  std::stable_sort(made.begin(), made.end(), [&](size_t a, size_t b) {
    return entries_[a].parts.size() > entries_[b].parts.size();
  });
  std::vector<Outcome> failed;
  for (size_t i : made) {
    std::string why;
    if (!FinishDirectory(options_.dir, entries_[i].parts, entries_[i].restore, &why))
      failed.push_back(Failed(entries_[i], why));
  }
  return failed;
}

}  // namespace lzhview
