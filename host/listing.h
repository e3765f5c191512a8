/* SPDX-License-Identifier: MIT */
// What `lzhview list` shows of each entry of an archive: the members the
// module numbers and, through its extension, the directories and symbolic
// links it does not; as the aligned table, the verbose table and JSON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module.h"
#include "names.h"

namespace lzhview {

// One entry of the listing.
struct Row {
  const MemberInfo *info = nullptr;
  bool member = false;  // numbered by the module (info->index); else a directory or a link
  DecodedName name;
  DecodedName target;  // a symbolic link's target
};

// The OS identifier of the system that stored the entry: the byte of its
// header where the module's extension gives it, else from the module's
// name for it ("MSDOS" 'M', "UNIX" 'U', else none).
uint8_t OsIdOf(const MemberInfo &m);
// Whether the module made the entry's path UTF-8 from UTF-16 names.
bool NameFromUtf16(const MemberInfo &m);

// The system by its OS identifier: "MS-DOS", "Unix", "Amiga", "Mac OS",
// "OS/2", "OS-9", "OS-9/68K", "Human68K", "Atari", "Windows 95",
// "Windows NT", "Java" and the others lzhview knows; "none" where the
// header names no system; any other byte as itself in quotes ('Z') or in
// hexadecimal (0x01).
std::string SystemName(const MemberInfo &m);

// The member's size once extracted: the listed size, or the 64-bit size
// of its header where the listing's 32 bits cannot hold it.
uint64_t MemberSize(const MemberInfo &m);

// What kind of entry the row is, as its header says (a member is a file).
bool IsDirectory(const Row &r);
bool IsLink(const Row &r);
// The entry's path as a message shows it: a directory's with '/' after it.
std::string ShownPath(const Row &r);

// The members (names[i] decoded for members[i], moved into the rows) and
// the entries that are no members, in archive order; an entry at the file
// offset of one listed already is listed once.
std::vector<Row> ListingRows(const std::vector<MemberInfo> &members, std::vector<DecodedName> names,
                             const std::vector<const std::vector<MemberInfo> *> &unlisted,
                             const NameRule &rule);

// The table of `list` (name, size, date and time, system) or, verbose, of
// `list -v` (mode or attributes, owner, packed size, size, ratio, method,
// CRC, date and time, name), each line ending in '\n', then the totals
// line without its end; `tail` follows the totals (a note that the
// listing stopped).
std::string ListingTable(const std::vector<Row> &rows, bool verbose, const std::string &tail);

// The row as a JSON object.
std::string RowJson(const Row &row);

}  // namespace lzhview
