/* SPDX-License-Identifier: MIT */
// The local time of the machine the module runs on, for a moment given as
// a Unix time: through the C library's localtime_r (with the zone as TZ or
// the system sets it now), or on Windows through the system's time-zone
// conversion, each with the daylight saving that applied at that moment.
#pragma once

#include <cstdint>

namespace lzhf {

struct CivilTime {
  int32_t year;    // e.g. 2010
  int32_t month;   // 1 to 12
  int32_t day;     // 1 to 31
  int32_t hour;    // 0 to 23
  int32_t minute;  // 0 to 59
  int32_t second;  // 0 to 60
};

// The moment unixTime (seconds since 1970-01-01 00:00:00 UTC) as the
// machine's local time; false when the system cannot convert it.
bool LocalTimeOf(int64_t unixTime, CivilTime *out);

}  // namespace lzhf
