// SPDX-License-Identifier: MIT
// A 64-bit time_t on i686 too (glibc's _TIME_BITS), so that a Unix time
// past 2038 is not read as one before 1970.
#if !defined(_WIN32) && !defined(_TIME_BITS)
#define _FILE_OFFSET_BITS 64
#define _TIME_BITS 64
#endif

#include "platform/local_time.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

namespace lzhf {

#if defined(_WIN32)

bool LocalTimeOf(int64_t unixTime, CivilTime *out) {
  // 100-nanosecond intervals since 1601-01-01 UTC.
  constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;
  const uint64_t ticks = static_cast<uint64_t>(unixTime * 10000000LL + kUnixEpochAsFileTime);
  FILETIME utcFile;
  utcFile.dwLowDateTime = static_cast<DWORD>(ticks);
  utcFile.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  SYSTEMTIME utc, local;
  // The time zone now in force, with the daylight saving rule for the
  // moment converted (FileTimeToLocalFileTime would apply today's bias).
  if (!FileTimeToSystemTime(&utcFile, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    return false;
  *out = {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
  return true;
}

#else

bool LocalTimeOf(int64_t unixTime, CivilTime *out) {
  const time_t t = static_cast<time_t>(unixTime);
  if (static_cast<int64_t>(t) != unixTime) return false;
  // No tzset here: glibc's localtime_r reads the zone at its first use and
  // then keeps the rules that the last tzset set (a host that changes TZ
  // calls tzset itself), while tzset on every call would free and allocate
  // glibc's copy of TZ each time, under a lock of its own that instances on
  // other threads race through in the eyes of ThreadSanitizer.
  struct tm tm;
  if (!localtime_r(&t, &tm)) return false;
  *out = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  return true;
}

#endif

}  // namespace lzhf
