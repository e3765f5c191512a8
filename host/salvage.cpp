// SPDX-License-Identifier: MIT
#include "salvage.h"

namespace lzhview {

namespace {

// The module looks for a header starting in the first LZHF_SFX_SCAN_BYTES
// of what it is given as a self-extracting program.
constexpr int64_t kScanBytes = LZHF_SFX_SCAN_BYTES;

}  // namespace

void ReadOnPastDamage(const FilterModule &module, const Archive &first,
                      ListEnd firstEnd, std::vector<MemberInfo> *members, Salvage *out) {
  out->place.clear();
  for (const MemberInfo &m : *members) out->place.emplace_back(0, m.index);
  const Archive *part = &first;
  ListEnd end = firstEnd;
  size_t partFirst = 0, partCount = members->size();
  const int64_t size = first.fileSize();
  while (end == ListEnd::kDamaged) {
    const int64_t damage = part->base() + part->stopOffset();
    // The last member's header: its data may claim the bytes of members
    // after it (a member cut short), so the scan starts just after it.
    int64_t from = damage + 1;
    std::string lastName;
    if (partCount > 0) {
      const int64_t lastHeader =
          part->base() + (partCount == 1 ? part->archiveStart()
                                         : (*members)[partFirst + partCount - 2].end);
      from = lastHeader + 1;
      lastName = (*members)[partFirst + partCount - 1].name;
    }
    std::unique_ptr<Archive> next;
    int64_t found = -1;
    while (from < size) {
      auto candidate = std::make_unique<Archive>(module);
      std::string why;
      const int r = candidate->OpenFrom(first, from, &why);
      if (r == 0) {
        found = from + candidate->archiveStart();
        next = std::move(candidate);
        break;
      }
      if (r != LZHF_E_NO_ARCHIVE) break;
      from += kScanBytes;
    }
    if (!next) {
      if (damage < size) out->skipped.emplace_back(damage, size - damage);
      break;
    }
    if (found > damage) {
      out->skipped.emplace_back(damage, found - damage);
    } else if (found < damage) {
      out->notes.push_back("a member header at offset " + std::to_string(found) +
                           " lies inside the data of " + lastName + ", which is cut short");
    }
    std::vector<MemberInfo> listed;
    end = next->List(&listed);
    partFirst = members->size();
    partCount = listed.size();
    const size_t number = out->archives.size() + 1;
    for (MemberInfo &m : listed) {
      out->place.emplace_back(number, m.index);
      m.index = static_cast<uint32_t>(members->size());
      members->push_back(m);
    }
    part = next.get();
    out->archives.push_back(std::move(next));
  }
  out->end = end;
  out->last = part;
}

std::vector<std::string> SalvageReport(const Salvage &salvage, int64_t fileSize) {
  std::vector<std::string> lines;
  for (const auto &[offset, length] : salvage.skipped)
    lines.push_back("bytes " + std::to_string(offset) + "-" + std::to_string(offset + length - 1) +
                    " skipped: no member header");
  for (const std::string &note : salvage.notes) lines.push_back(note);
  const Archive &last = *salvage.last;
  if (salvage.end == ListEnd::kDamaged && last.base() + last.stopOffset() > fileSize)
    lines.push_back("the archive is cut short: the data of its last member runs past the end of "
                    "the file (" + std::to_string(fileSize) + " bytes)");
  return lines;
}

}  // namespace lzhview
