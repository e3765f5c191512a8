/* SPDX-License-Identifier: MIT */
// Where extracted members go: decoded member paths turned into safe
// relative paths, and each member written to a temporary file beside its
// target that takes the target's name only when the member succeeded, never
// following or replacing a symbolic link.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lzhview {

// From the components of a decoded member name (see names.h) to those of a
// relative path.  A leading drive letter ("C:" alone or before a name) and
// empty and "." components are dropped; ".." components, controls (C0, DEL,
// C1, bidirectional) and names that leave nothing are refused (false, *why
// set).  On Windows also ':' elsewhere (an alternate data stream), the
// characters <>"|?*, device names (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with
// any extension) and names ending in a dot or a space.
bool SafeComponents(const std::vector<std::string> &components, std::vector<std::string> *parts,
                    std::string *why);

// Creates dir and any missing parents.
bool MakeDirectories(const std::string &dir, std::string *why);

// One member on its way to disk (output_file_posix.cpp and
// output_file_windows.cpp).
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // a file neither committed nor discarded is removed
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  // Checks the target root/parts (no symbolic link on the way or at the end,
  // no existing file unless force), creates the directories and opens a
  // temporary file in the target's directory.
  bool Open(const std::string &root, const std::vector<std::string> &parts, bool force,
            std::string *why);
  // All of the bytes or false, with error() saying why.
  bool Write(const uint8_t *data, uint32_t length);
  const std::string &error() const { return error_; }
  // Gives the file the DOS date and time (date in the high half, local
  // time) and renames it to the target, which must still be replaceable.
  bool Commit(uint32_t dosDateTime, bool force, std::string *why);
  // Removes the temporary file, or with keepBroken renames it to the
  // target's name with ".part" added (never over an existing file), and
  // the directories that Open made for it, where they stayed empty.
  // Returns what became of the bytes, for the message.
  std::string Discard(bool keepBroken);
  // True when the target existed when the file was opened.
  bool replacing() const { return existed_; }
  // True when the existing target was last modified before the DOS date
  // and time (local time), as extraction would set it.
  bool TargetOlderThan(uint32_t dosDateTime) const;

 private:
  bool CheckTarget(bool force, std::string *why);
  void Close();
  // Removes the directories Open made, the deepest first, each only while
  // it is empty; then forgets them.
  void RemoveMadeDirectories();
  // Forgets them, where they stay.
  void ForgetMadeDirectories();
  enum class Opened { kYes, kNo, kVanished };
  // One walk to the target's directory and the temporary file in it;
  // kVanished when a directory on the way was removed meanwhile.
  Opened TryOpen(const std::string &root, const std::vector<std::string> &parts, bool force,
                 std::string *why);

  std::string leaf_;  // the target's name
  std::string temp_;  // the temporary file's name, beside it
  bool existed_ = false;
  std::string error_;
#if defined(_WIN32)
  std::wstring dir_;  // the target's directory, long form
  void *handle_ = nullptr;  // the temporary file's HANDLE while open
  std::vector<std::wstring> made_;  // the directories Open made, outermost first
#else
  int dir_ = -1;
  int fd_ = -1;
  // The directories Open made, outermost first: each one's parent (a
  // descriptor of its own) and name.
  std::vector<std::pair<int, std::string>> made_;
#endif
};

// The fields of a DOS date and time (date in the high half), as they stand.
struct DosDateTime {
  uint32_t year, month, day, hour, minute, second;
};
DosDateTime DecodeDosDateTime(uint32_t dosDateTime);

// "YYYY-MM-DDTHH:MM:SS" of a DOS date and time.
std::string DosDateTimeText(uint32_t dosDateTime);

}  // namespace lzhview
