/* SPDX-License-Identifier: MIT */
// The progress bar on standard error: one line redrawn in place, at most
// about ten times a second, labelled with the printable end of the member's
// path.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace lzhview {

class ProgressBar {
 public:
  // Shown only when enabled (standard error is a terminal and lzhview is
  // not quiet).
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  ~ProgressBar() { Clear(); }
  ProgressBar(const ProgressBar &) = delete;
  ProgressBar &operator=(const ProgressBar &) = delete;

  // A new member: label is shown as given, so it must be printable text.
  void Start(const std::string &label);
  // The module's report of the percent done.
  void Report(uint32_t percent);
  // Erases the bar, if it is shown.
  void Clear();

  static constexpr std::chrono::milliseconds kInterval{100};

 private:
  bool enabled_;
  std::string label_;
  bool shown_ = false;
  bool drawn_ = false;  // drawn at least once for this member
  uint32_t percent_ = 0;
  size_t width_ = 0;  // columns of the line drawn
  std::chrono::steady_clock::time_point last_;
};

}  // namespace lzhview
