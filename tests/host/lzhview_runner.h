/* SPDX-License-Identifier: MIT */
// Runs the built lzhview as a user would, with its output captured, for the
// end-to-end tests; on Linux also on a pseudo-terminal.  Paths and
// arguments are UTF-8 (on Windows they go through the wide API).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive_builder.h"

namespace hosttest {

namespace fs = std::filesystem;

struct Result {
  int status = -1;     // the exit status (-1: did not exit normally)
  std::string out;     // standard output
  std::string err;     // standard error
  double seconds = 0;  // wall-clock time of the run
  // The peak resident size of the run in KiB (Linux; -1 elsewhere, and on
  // a terminal).
  long peakKilobytes = -1;
};

// How lzhview is run, beyond its arguments.
struct RunOptions {
  // Standard input: these bytes through a pipe (else empty: the null device).
  std::optional<std::string> input;
  std::vector<std::string> environment;  // "NAME=value", added or in place of the test's own
  fs::path program;                      // a copy of lzhview to run (else the built one)
#if !defined(_WIN32)
  std::string outputPath;     // standard output into this file (e.g. /dev/full), not captured
  bool unprivileged = false;  // as the user nobody, where the tests run as root
  // The largest file lzhview may write, in bytes (RLIMIT_FSIZE; -1: no
  // limit), with SIGXFSZ ignored, so that a write past it fails (EFBIG).
  long fileSizeLimit = -1;
  // Test builds: LZHVIEW_TEST_FAIL_ALLOCATION (through environment), the
  // n-th allocation or resize of global memory in the run fails (the
  // module's or lzhview's).
#endif
};

// The built lzhview, beside the tests on Windows.
fs::path BuiltLzhview();

// lzhview with these arguments; standard input empty.
Result Lzhview(const std::vector<std::string> &args);
Result Lzhview(const std::vector<std::string> &args, const RunOptions &options);

#if !defined(_WIN32)
// lzhview with standard output and standard error on one pseudo-terminal
// of the given width; everything it wrote is in out.
Result LzhviewOnTerminal(const std::vector<std::string> &args, int columns = 80);
#endif

// A directory of its own for one test, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const fs::path &path() const { return path_; }
  fs::path operator/(const std::string &utf8) const;

 private:
  fs::path path_;
};

// Conversions between UTF-8 text and paths.
fs::path PathOf(const std::string &utf8);
std::string Utf8(const fs::path &path);

// The archive written to path; returns Utf8(path) for the command line.
std::string WriteArchive(const fs::path &path, const std::vector<kit::Member> &members);
void WriteBytes(const fs::path &path, const kit::Bytes &bytes);
std::string ReadText(const fs::path &path);
// A file's time stamp in seconds since 1970, read and set.
int64_t Stamp(const fs::path &p);
void SetStamp(const fs::path &p, int64_t seconds);
// The archive builder's DOS date and time (2020-01-01 12:00:00) as local time.
int64_t MemberStamp();

// Every file and directory under root, relative, with '/' between
// components, sorted.
std::vector<std::string> Tree(const fs::path &root);

#if !defined(_WIN32)
// True when lzhview writes its members to named temporary files in dir,
// not to files without a name: this run's LZHVIEW_TEST_FILES=named (read
// by lzhview's test builds) says so, or dir's file system has no such
// files (O_TMPFILE), or there is no /proc to name them through.
bool NamedTemporaryFiles(const fs::path &dir);
#endif

// Lines of text, without their line ends ("\r\n" or "\n").
std::vector<std::string> Lines(const std::string &text);
// The bytes in lower-case hexadecimal, two digits each (as name_hex).
std::string Hex(const std::string &bytes);

}  // namespace hosttest
