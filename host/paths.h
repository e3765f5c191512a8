// Where extracted members go: member paths turned into safe relative paths,
// and files created under the extraction directory without ever following
// or replacing a symbolic link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lzhview {

// Splits a listed member path ('\' or '/' between components) into the
// components of a relative path.  A drive letter and leading separators are
// stripped, "." components dropped; ".." components, control characters and
// names that leave nothing are refused (false, *why set).
bool SafeComponents(const std::string &memberPath, std::vector<std::string> *parts,
                    std::string *why);

// Creates the directories of parts under root and opens the last component
// for writing.  Refuses (returns -1, *why set) to pass through or replace a
// symbolic link, and to replace an existing file unless force.
int CreateOutputFile(const std::string &root, const std::vector<std::string> &parts, bool force,
                     std::string *why);

// Sets a file's modification time from a DOS date (high half) and time (low
// half), taken as local time.
void SetDosTime(int fd, uint32_t dosDateTime);

// "YYYY-MM-DDTHH:MM:SS" of a DOS date and time.
std::string DosDateTimeText(uint32_t dosDateTime);

}  // namespace lzhview
