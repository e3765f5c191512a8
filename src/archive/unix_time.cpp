#include "archive/header.h"

namespace lzhf {
namespace {

constexpr uint32_t kMonthLengths[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};
constexpr uint32_t kDaysTo1980 = 3652;
constexpr uint32_t kDaysPerCycle = 1461;  // four years, the first a leap year

}  // namespace

void UnixToDosTime(uint32_t t, uint32_t *dosDateTime) {
  uint32_t days = t / 86400;
  uint32_t s = t % 86400;
  uint32_t second = s % 60;
  uint32_t minute = (s / 60) % 60;
  uint32_t hour = (s / 60) / 60;
  uint32_t d = days >= kDaysTo1980 ? days - kDaysTo1980 : 0;  // before 1980: 1980-01-01
  uint32_t year = (d / kDaysPerCycle) * 4;
  uint32_t r = d % kDaysPerCycle;
  if (r >= 366) {
    r -= 366;
    year += 1;
    if (r >= 365) {
      year += r / 365;
      r %= 365;
    }
  }
  // Every fourth year is a leap year throughout the range (2100 included).
  const uint32_t *months = kMonthLengths[year % 4 == 0 ? 1 : 0];
  uint32_t month = 0;
  while (month < 12 && r >= months[month]) {
    r -= months[month];
    ++month;
  }
  uint32_t date = year * 512 + (month + 1) * 32 + (r + 1);
  uint32_t time = hour * 2048 + minute * 32 + second / 2;
  *dosDateTime = (date << 16) + time;
}

}  // namespace lzhf
