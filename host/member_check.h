/* SPDX-License-Identifier: MIT */
// Whether a member that the module extracted gave what its listing
// promised, why not, and the member's message that says so.
#pragma once

#include <cstdint>
#include <string>

#include "module.h"

namespace lzhview {

// Whether a member that the module finished gave the bytes its listing
// promised.  A listed size of 0xFFFFFFFF stands for that many or more (a
// member of 4 GiB or more, whose size the listing cannot hold), unless the
// module's extension gave the member's 64-bit size.
bool WholeMember(uint64_t bytes, const MemberInfo &m);

// Why a member failed: it finished (done) short of or past its size after
// `bytes`, or the module gave up, for the reason its extension gives
// (error, LZHX_E_) or that the member's entry shows: a method it does not
// decode is named, never called damage.  A module without the extension
// cannot say which.
std::string MemberFailure(bool done, uint64_t bytes, const MemberInfo &m, int32_t error);

// "ARCHIVE: MEMBER: REASON", the one form of a member's message, from the
// archive's path and the member as shown.
std::string MemberMessage(const std::string &archivePath, const std::string &shownMember,
                          const std::string &reason);

}  // namespace lzhview
