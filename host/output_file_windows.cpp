// SPDX-License-Identifier: MIT
// OutputFile on Windows: wide long paths, reparse points never entered, a
// console interrupt handler that deletes the temporary files being written.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "names.h"
#include "output_file.h"
#include "paths.h"
#include "system.h"

namespace lzhview {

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
  FILETIME utc;
  if (MemberTime(v, &utc)) SetFileTime(static_cast<HANDLE>(handle_), nullptr, &utc, &utc);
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

bool OutputFile::TargetOlderThan(uint32_t v) const {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW((dir_ + L"\\" + Wide(leaf_)).c_str(), GetFileExInfoStandard, &data))
    return false;
  // The member's time as Commit gives it to the file.
  FILETIME member;
  if (!MemberTime(v, &member)) return false;
  return CompareFileTime(&data.ftLastWriteTime, &member) < 0;
}

}  // namespace lzhview
