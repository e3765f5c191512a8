/* SPDX-License-Identifier: MIT */
// Reading on past damage (--salvage): where the module reports an archive
// damaged from an offset on, the module is opened again on the rest of the
// file as a self-extracting program, so that its own scan finds the next
// member header that holds together; and so on until the file ends.  The
// module is the same; only the host's stream starts further on.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "module.h"

namespace lzhview {

struct Salvage {
  // The byte ranges passed over: offset and length.
  std::vector<std::pair<int64_t, int64_t>> skipped;
  // What else was seen, in words (a header inside a member's data).
  std::vector<std::string> notes;
  ListEnd end = ListEnd::kComplete;  // how the last listing ended
  // After an end other than kComplete, the file offset where the last
  // listing stopped, or (kCannotGoOn) where the module could not be opened
  // to look for the next header, and why.
  int64_t stop = 0;
  std::string why;
  // The directories and links of the parts found (the module's entries that
  // the listing does not number).
  std::vector<MemberInfo> unlisted;
};

// Goes on after the listing of first ended as firstEnd: while a listing
// ends damaged, scans on for the next header (from the byte after the last
// member's header, so that members inside the claimed data of a member cut
// short are found, or after the damaged offset when none was listed) and
// lists from there.  Members found are appended to members, numbered on.
void ReadOnPastDamage(const FilterModule &module, const Archive &first, ListEnd firstEnd,
                      std::vector<MemberInfo> *members, Salvage *out);

// The lines that say what the salvage passed over and saw, and how the
// last listing ended, as the listing's problem does ("" lines none).
std::vector<std::string> SalvageReport(const Salvage &salvage, int64_t fileSize);

}  // namespace lzhview
