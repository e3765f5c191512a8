// SPDX-License-Identifier: MIT
// Whether an existing file is older than the member that would replace it
// (--keep-newer).
#include <cstring>
#include <ctime>
#include <mutex>

#include "paths.h"

#if defined(_WIN32)
#include <windows.h>

#include "system.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace lzhview {

#if defined(_WIN32)

bool OutputFile::TargetOlderThan(uint32_t v) const {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW((dir_ + L"\\" + Wide(leaf_)).c_str(), GetFileExInfoStandard, &data))
    return false;
  // The member's time as Commit gives it to the file.
  FILETIME local, member;
  if (!DosDateTimeToFileTime(static_cast<WORD>(v >> 16), static_cast<WORD>(v), &local) ||
      !LocalFileTimeToFileTime(&local, &member))
    return false;
  return CompareFileTime(&data.ftLastWriteTime, &member) < 0;
}

#else

time_t LocalDosTime(uint32_t v) {
  // The members of an archive share few times, and the C library's mktime
  // looks at the zone's file on every call: each thread keeps the last
  // times it converted (plain data, no destructor to run at its end).
  struct Converted {
    uint32_t dos;
    bool valid;
    time_t when;
  };
  thread_local Converted seen[64];
  Converted &slot = seen[(v ^ (v >> 16) ^ (v >> 6)) % 64];
  if (slot.valid && slot.dos == v) return slot.when;
  struct tm t;
  std::memset(&t, 0, sizeof t);
  uint32_t date = v >> 16, time = v & 0xFFFF;
  t.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
  t.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  t.tm_mday = static_cast<int>(date & 0x1F);
  t.tm_hour = static_cast<int>((time >> 11) & 0x1F);
  t.tm_min = static_cast<int>((time >> 5) & 0x3F);
  t.tm_sec = static_cast<int>((time & 0x1F) * 2);
  t.tm_isdst = -1;
  // The C library reads the time zone again on every call into state of
  // its own; threads take turns.
  static std::mutex lock;
  time_t when;
  {
    std::lock_guard<std::mutex> hold(lock);
    when = mktime(&t);
  }
  slot = {v, true, when};
  return when;
}

bool OutputFile::TargetOlderThan(uint32_t v) const {
  struct stat st;
  if (fstatat(dir_, leaf_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  // The member's time as Commit gives it to the file.
  time_t member = LocalDosTime(v);
  if (member == static_cast<time_t>(-1)) return false;
  return st.st_mtim.tv_sec < member;
}

#endif

}  // namespace lzhview
