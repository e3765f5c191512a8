// SPDX-License-Identifier: MIT
#include "progress.h"

#include <cstdio>

#include "system.h"
#include "terminal_text.h"

namespace lzhview {

// Clear comes first, while shown_ and width_ still describe the previous label's bar. Resetting
// drawn_ lets the next Report draw at once, whatever percent_ and last_ still hold.
void ProgressBar::Start(const std::string &label) {
  Clear();
  label_ = label;
  drawn_ = false;
}

void ProgressBar::Report(uint32_t percent) {
  if (!enabled_) return;
  if (percent > 100) percent = 100;
  auto now = std::chrono::steady_clock::now();
  if (drawn_ && (percent == percent_ || now - last_ < kInterval)) return;
  int columns = TerminalColumns(2);
  if (columns <= 0) columns = 80;
  // " [" 20 "] " "100%": 28 columns after the label; one column spare so
  // that the terminal never wraps.
  size_t labelWidth = columns > 28 + 1 + 8 ? static_cast<size_t>(columns) - 28 - 1 : 8;
  if (labelWidth > 50) labelWidth = 50;
  // Each cell stands for five percent, rounded down: 47 gives 9 filled cells and 11 blanks, so the
  // bar is full only at 100.
  unsigned filled = percent / 5;
  char bar[40];
  std::snprintf(bar, sizeof bar, " [%.*s%*s] %3u%%", static_cast<int>(filled),
                "====================", static_cast<int>(20 - filled), "", percent);
  // Cutting and then padding keeps the label at exactly labelWidth columns, so a redraw at the
  // same terminal width covers the old line.
  std::string line = PadToWidth(TailToWidth(label_, labelWidth), labelWidth) + bar;
  std::fputs(("\r" + line).c_str(), stderr);
  std::fflush(stderr);
  width_ = DisplayWidth(line);
  shown_ = drawn_ = true;
  percent_ = percent;
  last_ = now;
}

void ProgressBar::Clear() {
  if (!shown_) return;
  std::string blank(1, '\r');
  blank.append(width_, ' ');
  blank += '\r';
  std::fputs(blank.c_str(), stderr);
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace lzhview
