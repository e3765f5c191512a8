/* SPDX-License-Identifier: MIT */
// Extracted members on their way to disk: each member is written to a file
// that takes the target's name only when the member succeeded, never
// following or replacing a symbolic link.  On Linux that file has no name
// until then (O_TMPFILE), so that nothing of a member is left under a name
// whatever ends lzhview; elsewhere, or where the file system has no such
// files, it is a temporary file beside its target, which a signal that ends
// lzhview removes.  Implemented in output_file_posix.cpp and
// output_file_windows.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "paths.h"

namespace lzhview {

// Creates dir and any missing parents.
bool MakeDirectories(const std::string &dir, std::string *why);

// What an entry is given beyond its bytes, as its header stores it and as
// far as the user running lzhview may give it (decided by the caller).
struct Restore {
  uint32_t dosDateTime = 0;  // the DOS date and time (date high, local time)
  bool hasUnixTime = false;  // else the DOS date and time dates it
  int64_t unixTime = 0;      // seconds since 1970 (UTC)
  bool hasMode = false;
  uint32_t mode = 0;  // the permission bits to give (at most 07777)
  bool hasOwner = false;
  uint32_t uid = UINT32_MAX, gid = UINT32_MAX;  // UINT32_MAX: that one left as it is
  uint8_t attributes = 0;  // the MS-DOS read-only (1), hidden (2) and system (4) bits
};

// Gives the directory root/parts, reached as extraction reaches it (no
// symbolic link followed, nothing created), its owner, permission bits,
// MS-DOS attributes and time as restore says: false with *why set.
bool FinishDirectory(const std::string &root, const std::vector<std::string> &parts,
                     const Restore &restore, std::string *why);

// One member on its way to disk.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // a file neither committed nor discarded is removed
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  enum class Opened {
    kYes,   // the file is open for the member's bytes
    kKept,  // the target exists and stays (-k, --keep-newer): no file made
    kNo,    // refused or failed, *why says why
  };
  // Checks the way to the target root/parts (no symbolic link on it),
  // creates the directories and opens the member's file in the target's
  // directory.  A target that exists already is looked at here only when
  // the rule may keep it (to make no file for a member it keeps); the
  // rule and restore (the owner, mode and time Commit gives the file, and
  // the time --keep-newer weighs) hold for Commit.
  Opened Open(const std::string &root, const std::vector<std::string> &parts, IfExists rule,
              const Restore &restore, std::string *why);
  // Makes the symbolic link root/parts, whose content is target, reached
  // by the same way as Open's file, with restore's owner and time (where
  // the system dates links).  It takes an existing name's place only as
  // the rule says, and only that of a regular file or of another link
  // (itself, never what it leads to); never a directory's.
  Opened MakeLink(const std::string &root, const std::vector<std::string> &parts,
                  const std::string &target, IfExists rule, const Restore &restore,
                  std::string *why);
  // Makes the directory root/parts (and the missing ones on its way);
  // one that is there already will do, a file or a link there will not.
  Opened MakeDirectory(const std::string &root, const std::vector<std::string> &parts,
                       std::string *why);
  // All of the bytes, or false with *why set.
  bool Write(const uint8_t *data, uint32_t length, std::string *why);
  // Gives the file the member's date and time and the target's name: a
  // target that exists (by then) is replaced only as the rule says, after
  // the file is on the disk.
  bool Commit(std::string *why);
  // Removes the file, or with keepBroken gives it the target's name with
  // ".part" added (never over an existing file), and the directories that
  // Open made for it, where they stayed empty.  Returns what became of the
  // bytes, for the message.
  std::string Discard(bool keepBroken);
  // True when the target exists: as Open found it where the rule had it
  // look, else now (before Discard).
  bool TargetExists() const;

 private:
  void Close();
  // Removes the directories Open made, the deepest first, each only while
  // it is empty; then forgets them.
  void RemoveMadeDirectories();
  // Forgets them, where they stay.
  void ForgetMadeDirectories();
  enum class Tried { kYes, kKept, kNo, kVanished };
  // Tries `attempt` again while a directory on the way vanishes (what:
  // the thing it makes, for the message when it keeps vanishing).
  template <typename Attempt>
  Opened Retried(const std::string &what, Attempt attempt, std::string *why);
  Tried TryLink(const std::string &root, const std::vector<std::string> &parts,
                const std::string &target, std::string *why);
  Tried TryDirectory(const std::string &root, const std::vector<std::string> &parts,
                     std::string *why);
  // One walk to the target's directory and the file in it; kVanished when
  // a directory on the way was removed meanwhile.
  Tried TryOpen(const std::string &root, const std::vector<std::string> &parts, std::string *why);
  // Looks at the target for the rule: kYes to write the member, kKept,
  // or kNo (refused, or it cannot be looked at).
  Tried LookAtTarget(std::string *why);
  // The walk to the target's directory (creating the missing ones), which
  // becomes dir_; the target's name becomes leaf_.
  Tried Walk(const std::string &root, const std::vector<std::string> &parts, std::string *why);
#if !defined(_WIN32)
  // The walk again, to the directory of the root and parts given last.
  Tried WalkAgain(std::string *why);
  // An attempt ends: it failed (the directories it made removed), the way
  // vanished, or the target stays (with the directories that hold it).
  // Each lets go of the directory and of this thread's cached way where
  // it may be gone.
  Tried GiveUp();
  Tried Vanished();
  Tried Kept();
  // Gives the file without a name the name `name` in its directory,
  // walking the way again where the directory went: 0, the error number,
  // or -1 when the way cannot be made again (*why says why).
  int NameUnnamed(const std::string &name, std::string *why);
#endif

  std::string leaf_;  // the target's name
  std::string temp_;  // the temporary file's name beside it, "" for none (or no name)
  IfExists rule_ = IfExists::kRefuse;
  Restore restore_;
  bool existed_ = false;  // Open found the target (where the rule looked)
#if defined(_WIN32)
  std::wstring dir_;                // the target's directory, long form
  void *handle_ = nullptr;          // the temporary file's HANDLE while open
  std::vector<std::wstring> made_;  // the directories Open made, outermost first
#else
  std::string root_;  // Open's root and parts, for another walk
  std::vector<std::string> parts_;
  int dir_ = -1;  // the target's directory (this thread's DirectoryCache holds it)
  int fd_ = -1;
  bool unnamed_ = false;  // fd_ is a file without a name (O_TMPFILE)
  // The directories Open made, outermost first: each one's parent (a
  // descriptor of its own) and name.
  std::vector<std::pair<int, std::string> > made_;
#endif
};

}  // namespace lzhview
