// SPDX-License-Identifier: MIT
#include "salvage.h"

#include <memory>

namespace lzhview {

namespace {

// The module looks for a header starting in the first LZHF_SFX_SCAN_BYTES
// of what it is given as a self-extracting program.
constexpr int64_t kScanBytes = LZHF_SFX_SCAN_BYTES;

}  // namespace

void ReadOnPastDamage(const FilterModule &module, const Archive &first, ListEnd firstEnd,
                      std::vector<MemberInfo> *members, Salvage *out) {
  out->unlisted.clear();
  ListEnd end = firstEnd;
  int64_t stop = first.base() + first.stopOffset();
  // The part listed last: where its stream starts and its first member.
  int64_t base = first.base();
  uint64_t partStart = first.archiveStart();
  size_t partFirst = 0, partCount = members->size();
  const int64_t size = first.fileSize();
  while (end == ListEnd::kDamaged) {
    const int64_t damage = stop;
    // The last member's header: its data may claim the bytes of members
    // after it (a member cut short), so the scan starts just after it.
    int64_t from = damage + 1;
    std::string lastName;
    if (partCount > 0) {
      const int64_t lastHeader =
          base + (partCount == 1 ? partStart : (*members)[partFirst + partCount - 2].end);
      from = lastHeader + 1;
      lastName = (*members)[partFirst + partCount - 1].name;
    }
    std::unique_ptr<Archive> next;
    int64_t found = -1;
    std::string why;
    while (from < size) {
      auto candidate = std::make_unique<Archive>(module);
      why.clear();
      if (candidate->OpenFrom(first, from, &why)) {
        found = from + candidate->archiveStart();
        next = std::move(candidate);
        break;
      }
      // No header in this stretch: the next one.  Anything else (memory
      // that ran out, a read of the file that failed) is no answer about
      // the file, and ends the salvage.
      if (!candidate->noArchive()) break;
      if (candidate->readFailed()) {
        why = "cannot read the file";
        break;
      }
      why.clear();
      from += kScanBytes;
    }
    if (!next) {
      if (!why.empty()) {
        end = ListEnd::kCannotGoOn;
        stop = from;
        out->why = why;
        break;
      }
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
    out->unlisted.insert(out->unlisted.end(), next->unlisted().begin(), next->unlisted().end());
    stop = next->base() + next->stopOffset();
    base = next->base();
    partStart = next->archiveStart();
    partFirst = members->size();
    partCount = listed.size();
    for (MemberInfo &m : listed) {
      m.index = static_cast<uint32_t>(members->size());
      members->push_back(std::move(m));
    }
    // The part's instance goes here, once its members are recorded (each
    // with its part's start and position, for a MemberReader to extract
    // it): memory does not grow with the number of parts.
  }
  out->end = end;
  out->stop = stop;
}

std::vector<std::string> SalvageReport(const Salvage &salvage, int64_t fileSize) {
  std::vector<std::string> lines;
  for (const auto &[offset, length] : salvage.skipped)
    lines.push_back("bytes " + std::to_string(offset) + "-" + std::to_string(offset + length - 1) +
                    " skipped: no member header");
  for (const std::string &note : salvage.notes) lines.push_back(note);
  if (salvage.end == ListEnd::kDamaged && salvage.stop > fileSize)
    lines.push_back(
        "the archive is cut short: the data of its last member runs past the end of "
        "the file (" +
        std::to_string(fileSize) + " bytes)");
  if (salvage.end == ListEnd::kCannotGoOn)
    lines.push_back("cannot look for the next member header (from offset " +
                    std::to_string(salvage.stop) + "): " + salvage.why +
                    "; the rest of the file is not listed");
  return lines;
}

}  // namespace lzhview
