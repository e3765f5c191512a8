/* SPDX-License-Identifier: MIT */
// What lzhview needs from the operating system beyond the C library: the
// terminal, the command line and paths in UTF-8 (on Windows, through the
// wide API), files opened and read, shared libraries loaded at run time.
#pragma once

#include <cstdint>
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
// deleted when closed), which is returned in its place.  Null with *why
// set when it cannot be opened or read to the end.
std::FILE *OpenArchiveInput(const std::string &path, std::string *why);

// Reads up to length bytes at offset without moving any file position, so
// that several threads can read one file at once.  Fewer bytes at the end
// of the file; *failed set on a read error.
size_t ReadAt(std::FILE *file, int64_t offset, uint8_t *into, size_t length, bool *failed);
// The file's size in bytes, or 0 when the system does not say.
int64_t FileSize(std::FILE *file);
bool FileExists(const std::string &path);

// The directory of this program's own file, with a separator at its end
// (when the system does not say: "./" on POSIX systems, "" on Windows).
std::string ProgramDirectory();
#if !defined(_WIN32)
// The path with every link resolved, or "" where it does not resolve.
std::string RealPath(const std::string &path);
// Whether lzhview runs as root (effective user id 0).
bool RunsAsRoot();
// The process's file mode creation mask (umask), read on the first call.
unsigned FileModeMask();
// The id of the user or group of that name on this system; false where
// there is none.
bool UserIdOf(const std::string &name, uint32_t *uid);
bool GroupIdOf(const std::string &name, uint32_t *gid);
#endif

// A shared library loaded at run time (dlopen, LoadLibraryW), or null with
// *why set (the system's reason, where it gives one).
void *LoadSharedLibrary(const std::string &path, std::string *why);
// The address of the library's export name, or null.
void *SharedLibrarySymbol(void *library, const char *name);
void UnloadSharedLibrary(void *library);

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
