// SPDX-License-Identifier: MIT
// OutputFile on Windows: wide long paths, reparse points never entered,
// each member written to a temporary file beside its target (opened with
// delete sharing, so that the console's interrupt handler can delete it,
// see cleanup.h) and renamed to the target at the end.
#include <windows.h>

#include <cstring>

#include "cleanup.h"
#include "failure.h"
#include "names.h"
#include "output_file.h"
#include "system.h"

namespace lzhview {

namespace {

// The moment of a member's DOS date and time, a local time, with the
// daylight saving of its own date (LocalFileTimeToFileTime would apply
// today's, an hour off for a member from the other half of the year).
bool DosMoment(uint32_t v, FILETIME *utc) {
  FILETIME local;
  SYSTEMTIME localParts, utcParts;
  return DosDateTimeToFileTime(static_cast<WORD>(v >> 16), static_cast<WORD>(v), &local) &&
         FileTimeToSystemTime(&local, &localParts) &&
         TzSpecificLocalTimeToSystemTime(nullptr, &localParts, &utcParts) &&
         SystemTimeToFileTime(&utcParts, utc);
}

// The entry's moment: its Unix time where the header stores one, else its
// DOS date and time.
bool MemberTime(const Restore &r, FILETIME *utc) {
  if (!r.hasUnixTime) return DosMoment(r.dosDateTime, utc);
  const int64_t ticks = (r.unixTime + 11644473600LL) * 10000000LL;  // 100 ns since 1601
  if (ticks < 0) return false;
  utc->dwLowDateTime = static_cast<DWORD>(ticks);
  utc->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return true;
}

// Whether what was last written at `written` is older than the entry.
bool OlderThan(const FILETIME &written, const Restore &r) {
  FILETIME member;
  return MemberTime(r, &member) && CompareFileTime(&written, &member) < 0;
}

// The MS-DOS read-only, hidden and system bits as the file's attributes.
DWORD DosAttributes(uint8_t a) {
  return (a & 0x01 ? FILE_ATTRIBUTE_READONLY : 0) | (a & 0x02 ? FILE_ATTRIBUTE_HIDDEN : 0) |
         (a & 0x04 ? FILE_ATTRIBUTE_SYSTEM : 0);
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
        if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY))
          return Fail(why, "cannot create " + Narrow(level.substr(4)) + ": " + SystemMessage(e));
      }
      if (i == std::wstring::npos) break;
    }
  DWORD a = GetFileAttributesW(full.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY))
    return Fail(why, dir + " is not a directory");
  return true;
}

OutputFile::Tried OutputFile::Walk(const std::string &root, const std::vector<std::string> &parts,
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
      return Tried::kVanished;
    } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
      *why = "cannot create directory " + parts[i] + ": " + SystemMessage(GetLastError());
      RemoveMadeDirectories();
      return Tried::kNo;
    }
    DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES &&
        (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)) {
      ForgetMadeDirectories();
      return Tried::kVanished;
    }
    if (IsLink(a) || a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
      *why = "refused: " + parts[i] + " is a symbolic link or not a directory";
      RemoveMadeDirectories();
      return Tried::kNo;
    }
  }
  dir_ = path;
  leaf_ = parts.back();
  return Tried::kYes;
}

OutputFile::Tried OutputFile::TryOpen(const std::string &root,
                                      const std::vector<std::string> &parts, std::string *why) {
  if (Tried walked = Walk(root, parts, why); walked != Tried::kYes) return walked;
  switch (LookAtTarget(why)) {
    case Tried::kYes: break;
    case Tried::kKept:
      ForgetMadeDirectories();  // they hold the target that stays
      return Tried::kKept;
    default: RemoveMadeDirectories(); return Tried::kNo;
  }
  for (int k = 0; k < 1000; ++k) {
    std::string name = TemporaryName();
    std::wstring temp = dir_ + L"\\" + Wide(name);
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = h;
      temp_ = name;
      ArmFile(temp);
      return Tried::kYes;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  if (GetLastError() == ERROR_PATH_NOT_FOUND && parts.size() > 1) {
    ForgetMadeDirectories();  // the directory was removed after it was entered
    return Tried::kVanished;
  }
  *why = "cannot create a file beside " + leaf_ + ": " + SystemMessage(GetLastError());
  RemoveMadeDirectories();
  return Tried::kNo;
}

OutputFile::Tried OutputFile::LookAtTarget(std::string *why) {
  existed_ = false;
  // Without a rule that keeps a file, Commit finds out.
  if (rule_ != IfExists::kKeep && rule_ != IfExists::kKeepNewer) return Tried::kYes;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW((dir_ + L"\\" + Wide(leaf_)).c_str(), GetFileExInfoStandard, &data))
    return Tried::kYes;
  existed_ = true;
  // The member's time as Commit gives it to the file.
  const bool older = rule_ == IfExists::kKeepNewer && OlderThan(data.ftLastWriteTime, restore_);
  const DWORD a = data.dwFileAttributes;
  switch (OnExisting(leaf_, IsLink(a), !(a & FILE_ATTRIBUTE_DIRECTORY), older, rule_, why)) {
    case Verdict::kReplace: return Tried::kYes;
    case Verdict::kKeep: return Tried::kKept;
    case Verdict::kRefuse: break;
  }
  return Tried::kNo;
}

bool OutputFile::TargetExists() const {
  if (rule_ == IfExists::kKeep || rule_ == IfExists::kKeepNewer) return existed_;
  return !dir_.empty() &&
         GetFileAttributesW((dir_ + L"\\" + Wide(leaf_)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool OutputFile::Write(const uint8_t *data, uint32_t length, std::string *why) {
  while (length > 0) {
    DWORD put = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), data, length, &put, nullptr) || put == 0)
      return Fail(why, SystemMessage(GetLastError()));
    data += put;
    length -= put;
  }
  return true;
}

void OutputFile::Close() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

bool OutputFile::Commit(std::string *why) {
  // A target that exists may be replaced with -f, and with --keep-newer
  // where Open found it older than the member; only a regular file, never
  // a link or a directory.
  const bool mayReplace =
      rule_ == IfExists::kReplace || (rule_ == IfExists::kKeepNewer && existed_);
  const std::wstring target = dir_ + L"\\" + Wide(leaf_);
  // Whether what is at the target's name now may go (*why says why not).
  auto replaceable = [&](bool *there) {
    const DWORD a = GetFileAttributesW(target.c_str());
    *there = a != INVALID_FILE_ATTRIBUTES;
    return !*there || OnExisting(leaf_, IsLink(a), !(a & FILE_ATTRIBUTE_DIRECTORY), true,
                                 mayReplace ? IfExists::kReplace : IfExists::kRefuse,
                                 why) == Verdict::kReplace;
  };
  bool there = false;
  if (!replaceable(&there)) return false;
  FILETIME utc;
  if (MemberTime(restore_, &utc) &&
      !SetFileTime(static_cast<HANDLE>(handle_), nullptr, &utc, &utc)) {
    return Fail(why, "cannot give it its time: " + SystemMessage(GetLastError()));
  }
  // A file that takes an existing one's place is on the disk first (see
  // the POSIX Commit).
  if (there && !FlushFileBuffers(static_cast<HANDLE>(handle_)))
    return Fail(why, "cannot write " + leaf_ + " to the disk: " + SystemMessage(GetLastError()));
  Close();
  if (!MoveFileExW((dir_ + L"\\" + Wide(temp_)).c_str(), target.c_str(),
                   mayReplace ? MOVEFILE_REPLACE_EXISTING : 0)) {
    DWORD e = GetLastError();
    if ((e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) && !replaceable(&there))
      return false;  // taken meanwhile
    return Fail(why, e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS
                         ? "refused: " + leaf_ + " exists (use -f to overwrite)"
                         : "cannot rename the finished file to " + leaf_ + ": " + SystemMessage(e));
  }
  DisarmFile();
  temp_.clear();
  made_.clear();
  // Last, once the file has its name and time: read-only forbids both.
  if (const DWORD a = DosAttributes(restore_.attributes);
      a != 0 && !SetFileAttributesW(target.c_str(), a)) {
    return Fail(why, "cannot give it its attributes: " + SystemMessage(GetLastError()));
  }
  return true;
}

OutputFile::Tried OutputFile::TryLink(const std::string &root,
                                      const std::vector<std::string> &parts,
                                      const std::string &target, std::string *why) {
  if (Tried walked = Walk(root, parts, why); walked != Tried::kYes) return walked;
  const std::wstring at = dir_ + L"\\" + Wide(leaf_);
  auto failed = [&](const std::string &reason) {
    *why = reason;
    RemoveMadeDirectories();
    return Tried::kNo;
  };
  // As on POSIX systems: a link may take a file's place or another
  // link's, never a directory's.
  bool replace = false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExW(at.c_str(), GetFileExInfoStandard, &data)) {
    const bool older = OlderThan(data.ftLastWriteTime, restore_);
    const DWORD a = data.dwFileAttributes;
    std::string refused;
    switch (OnExisting(leaf_, false, IsLink(a) || !(a & FILE_ATTRIBUTE_DIRECTORY), older, rule_,
                       &refused)) {
      case Verdict::kReplace: replace = true; break;
      case Verdict::kKeep: ForgetMadeDirectories(); return Tried::kKept;
      case Verdict::kRefuse: return failed(refused);
    }
  }
  // A link to a directory is a directory link on Windows: the target as
  // it stands now decides.
  const std::wstring wideTarget = Wide(target);
  const bool absolute = !wideTarget.empty() && (wideTarget[0] == L'\\' ||
                                                (wideTarget.size() > 1 && wideTarget[1] == L':'));
  const DWORD t = GetFileAttributesW((absolute ? wideTarget : dir_ + L"\\" + wideTarget).c_str());
  DWORD flags = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE (developer mode)
  if (t != INVALID_FILE_ATTRIBUTES && (t & FILE_ATTRIBUTE_DIRECTORY)) flags |= 0x1;
  // Made at its name: the system refuses a name that exists as one step.
  // What may be replaced goes first (a rename of a link made beside it
  // would be atomic, but wine's renames look through links).
  if (replace &&
      !(IsLink(data.dwFileAttributes) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ? RemoveDirectoryW(at.c_str())
            : DeleteFileW(at.c_str())))
    return failed("cannot replace " + leaf_ + ": " + SystemMessage(GetLastError()));
  if (!CreateSymbolicLinkW(at.c_str(), wideTarget.c_str(), flags)) {
    DWORD e = GetLastError();
    // Systems before Windows 10 1703 know no such flag.
    if (e == ERROR_INVALID_PARAMETER &&
        CreateSymbolicLinkW(at.c_str(), wideTarget.c_str(), flags & 0x1))
      e = 0;
    if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS)
      return failed("refused: " + leaf_ + " exists (use -f to overwrite)");
    if (e != 0) return failed("cannot make the symbolic link: " + SystemMessage(e));
  }
  // Wine's call says it made the link and makes nothing.
  if (!IsLink(GetFileAttributesW(at.c_str())))
    return failed("cannot make the symbolic link: the system made none, though it said it did");
  made_.clear();
  return Tried::kYes;
}

OutputFile::Tried OutputFile::TryDirectory(const std::string &root,
                                           const std::vector<std::string> &parts,
                                           std::string *why) {
  if (Tried walked = Walk(root, parts, why); walked != Tried::kYes) return walked;
  const std::wstring at = dir_ + L"\\" + Wide(leaf_);
  auto failed = [&](const std::string &reason) {
    *why = reason;
    RemoveMadeDirectories();
    return Tried::kNo;
  };
  if (!CreateDirectoryW(at.c_str(), nullptr)) {
    const DWORD e = GetLastError();
    if (e == ERROR_PATH_NOT_FOUND && parts.size() > 1) {
      ForgetMadeDirectories();
      return Tried::kVanished;
    }
    if (e != ERROR_ALREADY_EXISTS)
      return failed("cannot create directory " + leaf_ + ": " + SystemMessage(e));
  }
  const DWORD a = GetFileAttributesW(at.c_str());
  if (a == INVALID_FILE_ATTRIBUTES)
    return failed("cannot look at " + leaf_ + ": " + SystemMessage(GetLastError()));
  if (IsLink(a)) return failed("refused: " + leaf_ + " exists as a symbolic link");
  if (!(a & FILE_ATTRIBUTE_DIRECTORY))
    return failed("refused: " + leaf_ + " exists and is not a directory");
  made_.clear();  // the directory and the way to it are the entry's
  return Tried::kYes;
}

bool FinishDirectory(const std::string &root, const std::vector<std::string> &parts,
                     const Restore &restore, std::string *why) {
  std::wstring path = LongPath(root);
  for (const std::string &part : parts) {
    path += L"\\" + Wide(part);
    const DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || IsLink(a) || !(a & FILE_ATTRIBUTE_DIRECTORY))
      return Fail(why, a == INVALID_FILE_ATTRIBUTES
                           ? "cannot open directory " + part + ": " + SystemMessage(GetLastError())
                           : "refused: " + part + " is now a symbolic link or not a directory");
  }
  FILETIME utc;
  if (MemberTime(restore, &utc)) {
    HANDLE h = CreateFileW(
        path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const bool dated = h != INVALID_HANDLE_VALUE && SetFileTime(h, nullptr, &utc, &utc);
    const DWORD e = GetLastError();
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!dated) return Fail(why, "cannot give it its time: " + SystemMessage(e));
  }
  if (const DWORD a = DosAttributes(restore.attributes);
      a != 0 && !SetFileAttributesW(path.c_str(), a)) {
    return Fail(why, "cannot give it its attributes: " + SystemMessage(GetLastError()));
  }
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
  DisarmFile();
  temp_.clear();
  RemoveMadeDirectories();
  return note;
}

}  // namespace lzhview
