/* SPDX-License-Identifier: MIT */
// Choosing members on the command line as people do with other archivers:
// member numbers, listed paths, shell patterns, directories that select
// everything below them, and patterns that leave members out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module.h"
#include "names.h"

namespace lzhview {

// Whether text matches the shell pattern: '*' any run of characters ('/'
// among them, as tar matches member names), '?' one character, "[...]" one
// of a set ("a-z" a range, '!' or '^' first for its complement, ']' first
// for itself); anything else stands for itself, and a '[' that is never
// closed too.  Characters are the code points of UTF-8 text (a byte outside
// a valid sequence is one character of its own).  With foldCase, ASCII
// letters match either case.
bool MatchPattern(const std::string &pattern, const std::string &text, bool foldCase);

// Whether names written on this system are matched without regard to ASCII
// case: those of DOS and Windows tools ("MSDOS", and "Unknown", which most
// of those tools write), whose file systems ignore case; UNIX names match
// exactly.
bool FoldsCase(const std::string &os);

// Whether the argument (a listed path with '/' or '\' between components,
// or a pattern of one) selects the member's path: it matches the path
// itself, literally or as a pattern, or one of its leading directories
// ("docs", "docs/" and "d*" select "docs/poem.txt").
bool Selects(const std::string &argument, const std::string &path, bool foldCase);

struct Selection {
  std::vector<uint32_t> members;       // in member order, each once
  std::vector<std::string> unmatched;  // the arguments that selected nothing
};

// The members the arguments select (every member when there are none),
// less those that an exclusion selects.  An argument is a member number as
// listed (from 0), the name's bytes as stored, or as for Selects.
Selection SelectMembers(const std::vector<MemberInfo> &members,
                        const std::vector<DecodedName> &names,
                        const std::vector<std::string> &arguments,
                        const std::vector<std::string> &exclusions);

}  // namespace lzhview
