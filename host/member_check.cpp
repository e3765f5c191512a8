// SPDX-License-Identifier: MIT
#include "member_check.h"

#include "listing.h"
#include "terminal_text.h"

namespace lzhview {

bool WholeMember(uint64_t bytes, const MemberInfo &m) {
  // A count of 0x100000000 passes here; 0xFFFFFFFE does not.
  if (m.size == 0xFFFFFFFFu && !m.entry.known) return bytes >= m.size;
  return bytes == MemberSize(m);
}

std::string MemberFailure(bool done, uint64_t bytes, const MemberInfo &m, int32_t error) {
  // Once the module finished, error plays no part. The count is not compared again, so WholeMember
  // must have refused it first.
  if (done)
    return "the member ended after " + std::to_string(bytes) + " of its " +
           std::to_string(MemberSize(m)) + " bytes";
  const EntryInfo &e = m.entry;
  // Tested before the switch, so a known entry without LZHX_DECODES names its method whatever the
  // error.
  if (error == LZHX_E_METHOD || (e.known && !(e.flags & LZHX_DECODES)))
    return "cannot decode " + (e.known ? Printable(e.method) : std::string("its method")) +
           ", a method that the module lists but does not extract";
  switch (error) {
    case LZHX_E_STREAM: return "cannot read the archive";
    case LZHX_E_NO_MEMORY: return "out of memory";
    case LZHX_E_STOPPED: return "the extraction was stopped";
    case LZHX_E_OUT_OF_REACH: return "the member lies past the 4 GiB that the module can reach";
    default: break;
  }
  // A known entry that gets here has LZHX_DECODES set, which rules the method out, so even LZHX_OK
  // reads as damage.
  if (error == LZHX_E_DAMAGED || e.known)
    return "the module could not extract this member: its data is damaged";
  return "the module could not extract this member (damaged data, or a method it does not "
         "decode)";
}

std::string MemberMessage(const std::string &archivePath, const std::string &shownMember,
                          const std::string &reason) {
  // Only the path goes through Printable here; shownMember is joined as given.
  return Printable(archivePath) + ": " + shownMember + ": " + reason;
}

}  // namespace lzhview
