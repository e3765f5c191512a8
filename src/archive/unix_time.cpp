// SPDX-License-Identifier: MIT
#include "archive/header.h"
#include "platform/local_time.h"

namespace lzhf {
namespace {

// The date in UTC of a day count from 1970-01-01, in the Gregorian calendar
// (2100 is not a leap year, 2000 is).
CivilTime UtcOf(uint32_t t) {
  const int64_t days = t / 86400;
  const uint32_t s = t % 86400;
  // Days from 0000-03-01, in 400-year eras of 146097 days; years begin in
  // March, so that the leap day ends a year.
  const int64_t z = days + 719468;
  const int64_t era = z / 146097;
  const int64_t dayOfEra = z - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return {static_cast<int32_t>(year),        static_cast<int32_t>(month),
          static_cast<int32_t>(day),         static_cast<int32_t>(s / 3600),
          static_cast<int32_t>(s / 60 % 60), static_cast<int32_t>(s % 60)};
}

}  // namespace

uint32_t PackDosTime(const CivilTime &c) {
  // DOS dates run from 1980 to 2107: a moment before 1980 keeps its time of
  // day on 1980-01-01, as DOS's earliest date.
  int32_t year = c.year, month = c.month, day = c.day;
  if (year < 1980) {
    year = 1980;
    month = 1;
    day = 1;
  } else if (year > 2107) {
    year = 2107;
    month = 12;
    day = 31;
  }
  const uint32_t second = static_cast<uint32_t>(c.second > 59 ? 59 : c.second);
  const uint32_t date = static_cast<uint32_t>((year - 1980) * 512 + month * 32 + day);
  const uint32_t time = static_cast<uint32_t>(c.hour * 2048 + c.minute * 32) + second / 2;
  return (date << 16) + time;
}

void UnixToDosTime(uint32_t t, uint32_t *dosDateTime, bool local) {
  CivilTime c;
  if (!local || !LocalTimeOf(t, &c)) c = UtcOf(t);
  *dosDateTime = PackDosTime(c);
}

}  // namespace lzhf
