// SPDX-License-Identifier: MIT
// What the two OutputFile implementations share: Open's retries of a way
// that vanished.
#include "output_file.h"

#include <string>
#include <vector>

namespace lzhview {

OutputFile::Opened OutputFile::Open(const std::string &root, const std::vector<std::string> &parts,
                                    IfExists rule, uint32_t dosDateTime, std::string *why) {
  rule_ = rule;
  dosDateTime_ = dosDateTime;
  // A directory on the way can vanish before the file is made in it:
  // another lzhview extracting into the same place removes the directories
  // it made for a member that failed, as long as they are empty.  Then the
  // way is made again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    switch (TryOpen(root, parts, why)) {
      case Tried::kYes: return Opened::kYes;
      case Tried::kKept: return Opened::kKept;
      case Tried::kNo: return Opened::kNo;
      case Tried::kVanished: break;
    }
  }
  *why = "cannot create a file beside " + parts.back() + ": its directory keeps vanishing";
  return Opened::kNo;
}

OutputFile::~OutputFile() { Discard(false); }

}  // namespace lzhview
