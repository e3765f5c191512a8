// SPDX-License-Identifier: MIT
// What the two OutputFile implementations share: the retries of a way
// that vanished.
#include "output_file.h"

#include <string>
#include <vector>

namespace lzhview {

template <typename Attempt>
OutputFile::Opened OutputFile::Retried(const std::string &what, Attempt attempt, std::string *why) {
  // A directory on the way can vanish before the entry is made in it:
  // another lzhview extracting into the same place removes the directories
  // it made for a member that failed, as long as they are empty.  Then the
  // way is made again.
  for (int tries = 0; tries < 100; ++tries) {
    switch (attempt()) {
      case Tried::kYes: return Opened::kYes;
      case Tried::kKept: return Opened::kKept;
      case Tried::kNo: return Opened::kNo;
      case Tried::kVanished: break;
    }
  }
  *why = "cannot create " + what + ": its directory keeps vanishing";
  return Opened::kNo;
}

OutputFile::Opened OutputFile::Open(const std::string &root, const std::vector<std::string> &parts,
                                    IfExists rule, const Restore &restore, std::string *why) {
  rule_ = rule;
  restore_ = restore;
  return Retried(
      "a file beside " + parts.back(), [&] { return TryOpen(root, parts, why); }, why);
}

OutputFile::Opened OutputFile::MakeLink(const std::string &root,
                                        const std::vector<std::string> &parts,
                                        const std::string &target, IfExists rule,
                                        const Restore &restore, std::string *why) {
  rule_ = rule;
  restore_ = restore;
  return Retried(
      parts.back(), [&] { return TryLink(root, parts, target, why); }, why);
}

OutputFile::Opened OutputFile::MakeDirectory(const std::string &root,
                                             const std::vector<std::string> &parts,
                                             std::string *why) {
  return Retried(
      parts.back(), [&] { return TryDirectory(root, parts, why); }, why);
}

OutputFile::~OutputFile() { Discard(false); }

}  // namespace lzhview
