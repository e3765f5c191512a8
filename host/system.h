/* SPDX-License-Identifier: MIT */
// What lzhview needs from the operating system beyond the C library: the
// terminal, the command line and paths in UTF-8 (on Windows, through the
// wide API), files opened for reading.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace lzhview {

// True when fd (1 or 2) is a terminal (on Windows: a console).
bool IsTerminal(int fd);
// The terminal's width in columns, or 0 when unknown.
int TerminalColumns(int fd);
// On Windows: standard output in binary mode (member bytes and listings as
// they are), and on a console output in UTF-8.  Elsewhere nothing.
void PrepareConsole();

// The command-line arguments after the program name, in UTF-8 on Windows
// (from the wide command line), as given elsewhere.
std::vector<std::string> Arguments(int argc, char **argv);

// Opens a file for reading in binary mode; the path is UTF-8 on Windows.
std::FILE *OpenForReading(const std::string &path);
bool IsDirectory(const std::string &path);

// Opens an archive for reading, in binary mode, where it can seek: "-" is
// standard input, and an input that cannot seek (a pipe, /dev/stdin on
// one, a process substitution, a terminal) is first copied to the end into
// a temporary file that has no name (O_TMPFILE, or a file unlinked at once,
// in $TMPDIR or /tmp; on Windows a file in the temporary directory that is
// deleted when closed), which is returned in its place.  Null with *error
// set when it cannot be opened or read to the end.
std::FILE *OpenArchiveInput(const std::string &path, std::string *error);

#if defined(_WIN32)
std::wstring Wide(const std::string &utf8);
std::string Narrow(const std::wstring &wide);
// The system's text for an error code (GetLastError's), without the final
// full stop and line end.
std::string SystemMessage(unsigned long code);
// The absolute form of a path with the "\\?\" prefix, so that no component
// is reinterpreted and paths may pass MAX_PATH.
std::wstring LongPath(const std::string &utf8);
#endif

}  // namespace lzhview
