// SPDX-License-Identifier: MIT
// OutputFile on Windows: wide long paths, reparse points never entered,
// each member written to a temporary file beside its target (opened with
// delete sharing, so that the console's interrupt handler can delete it,
// see cleanup.h) and renamed to the target at the end.
#include <windows.h>

#include <cstring>

#include "cleanup.h"
#include "names.h"
#include "output_file.h"
#include "system.h"

namespace lzhview {

namespace {

// The moment of a member's DOS date and time, a local time, with the
// daylight saving of its own date (LocalFileTimeToFileTime would apply
// today's, an hour off for a member from the other half of the year).
bool MemberTime(uint32_t v, FILETIME *utc) {
  FILETIME local;
  SYSTEMTIME localParts, utcParts;
  return DosDateTimeToFileTime(static_cast<WORD>(v >> 16), static_cast<WORD>(v), &local) &&
         FileTimeToSystemTime(&local, &localParts) &&
         TzSpecificLocalTimeToSystemTime(nullptr, &localParts, &utcParts) &&
         SystemTimeToFileTime(&utcParts, utc);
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

OutputFile::Tried OutputFile::TryOpen(const std::string &root,
                                      const std::vector<std::string> &parts, std::string *why) {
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
  FILETIME member;
  const bool older = rule_ == IfExists::kKeepNewer && MemberTime(dosDateTime_, &member) &&
                     CompareFileTime(&data.ftLastWriteTime, &member) < 0;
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
  if (MemberTime(dosDateTime_, &utc))
    SetFileTime(static_cast<HANDLE>(handle_), nullptr, &utc, &utc);
  // A file that takes an existing one's place is on the disk first (see
  // the POSIX Commit).
  if (there && !FlushFileBuffers(static_cast<HANDLE>(handle_))) {
    *why = "cannot write " + leaf_ + " to the disk: " + SystemMessage(GetLastError());
    return false;
  }
  Close();
  if (!MoveFileExW((dir_ + L"\\" + Wide(temp_)).c_str(), target.c_str(),
                   mayReplace ? MOVEFILE_REPLACE_EXISTING : 0)) {
    DWORD e = GetLastError();
    if ((e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) && !replaceable(&there))
      return false;  // taken meanwhile
    *why = e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS
               ? "refused: " + leaf_ + " exists (use -f to overwrite)"
               : "cannot rename the finished file to " + leaf_ + ": " + SystemMessage(e);
    return false;
  }
  DisarmFile();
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
  DisarmFile();
  temp_.clear();
  RemoveMadeDirectories();
  return note;
}

}  // namespace lzhview
