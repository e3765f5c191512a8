/* SPDX-License-Identifier: MIT */
// The DOS date and time of a member (the date in the high 16 bits, the
// time in the low: years from 1980, seconds in steps of two), as stored.
#pragma once

#include <cstdint>
#include <string>

namespace lzhview {

// The fields of a DOS date and time, as they stand (not checked: a month
// of 0 or 13 stays so).
struct DosDateTime {
  uint32_t year, month, day, hour, minute, second;
};

inline DosDateTime DecodeDosDateTime(uint32_t v) {
  const uint32_t date = v >> 16, time = v & 0xFFFF;
  return {((date >> 9) & 0x7F) + 1980, (date >> 5) & 0x0F, date & 0x1F,
          (time >> 11) & 0x1F,         (time >> 5) & 0x3F, (time & 0x1F) * 2};
}

// "YYYY-MM-DDTHH:MM:SS" of a DOS date and time.
std::string DosDateTimeText(uint32_t dosDateTime);

}  // namespace lzhview
