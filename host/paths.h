/* SPDX-License-Identifier: MIT */
// The path policy of extraction: which decoded member names become which
// relative paths, when two targets are the same file, and what becomes of a
// member whose target exists already.
#pragma once

#include <string>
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

// The key under which two targets are the same file: letters folded, since
// the file systems of Windows and macOS ignore their case (on Windows every
// letter as Windows folds it, elsewhere ASCII ones).
std::string TargetKey(const std::vector<std::string> &parts);

// What the command line says about targets that exist already: nothing
// (such a member fails), -f, -k or --keep-newer.
enum class IfExists { kRefuse, kReplace, kKeep, kKeepNewer };

// What becomes of a member whose target exists.
enum class Verdict {
  kRefuse,   // the member fails, the file stays
  kReplace,  // the member's file takes the target's place
  kKeep,     // the file stays and the member is passed over, no file made
};

// The one decision about an existing target: a symbolic link or anything
// but a regular file is never replaced nor kept in a member's place; a
// regular file as the rule says (for --keep-newer, replaced only when it
// was last modified before the member's time, as extraction would set it).
// *why says why for kRefuse.
Verdict OnExisting(const std::string &leaf, bool isLink, bool isRegular, bool olderThanMember,
                   IfExists rule, std::string *why);

}  // namespace lzhview
