// SPDX-License-Identifier: MIT
#include "dos_time.h"

#include <cstdio>

namespace lzhview {

// Prints the decoded fields zero-padded and unchecked: 0x58210000 gives 2024-01-01T00:00:00, and 0
// gives 1980-00-00T00:00:00.
std::string DosDateTimeText(uint32_t v) {
  const DosDateTime t = DecodeDosDateTime(v);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

}  // namespace lzhview
