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
// On a Windows console: output in UTF-8.  Elsewhere nothing.
void PrepareConsole();

// The command-line arguments after the program name, in UTF-8 on Windows
// (from the wide command line), as given elsewhere.
std::vector<std::string> Arguments(int argc, char **argv);

// Opens a file for reading in binary mode; the path is UTF-8 on Windows.
std::FILE *OpenForReading(const std::string &path);
bool IsDirectory(const std::string &path);

#if defined(_WIN32)
std::wstring Wide(const std::string &utf8);
std::string Narrow(const std::wstring &wide);
// The absolute form of a path with the "\\?\" prefix, so that no component
// is reinterpreted and paths may pass MAX_PATH.
std::wstring LongPath(const std::string &utf8);
#endif

}  // namespace lzhview
