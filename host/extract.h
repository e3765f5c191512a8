/* SPDX-License-Identifier: MIT */
// The extract command's policy: which entries become what on disk (the
// members as files, the directories and the symbolic links as such), what
// becomes of a target that exists (-f, -k, --keep-newer), what each is
// given beyond its bytes (permission bits, owner, time, MS-DOS attributes,
// after GNU tar's defaults), the directory lock around the steps that
// create and remove directories, and the directories' own owners, modes
// and times, given last.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jobs.h"
#include "listing.h"
#include "module.h"
#include "output_file.h"
#include "paths.h"

namespace lzhview {

struct ExtractOptions {
  std::string dir = ".";  // the extraction directory
  IfExists rule = IfExists::kRefuse;
  bool quiet = false;
  bool keepBroken = false;
  // As root: the owners that the headers store (--no-same-owner: none;
  // not root: never).
  bool sameOwner = true;
  std::string archive;  // the archive's path, for the messages
};

class Extraction {
 public:
  // entries: the rows of the listing that the command line selects, in
  // archive order.  Each is given what its header stores and the user may
  // have: the time (the Unix time where stored, else the DOS date and
  // time); the permission bits where stored, as root all of them,
  // otherwise less the set-id bits and the umask; as root with sameOwner
  // the owner, by name where the header names one that this system knows,
  // else by number; the MS-DOS read-only, hidden and system bits (on
  // Windows).
  Extraction(const ExtractOptions &options, std::vector<Row> entries);

  // The plan for RunJobs: each entry by its position in entries, with its
  // target, so that entries whose paths touch keep archive order whatever
  // the threads, and the member it decodes; work(m): the bytes member m
  // gives to decode.
  JobPlan Plan(const std::function<uint64_t(const MemberInfo &)> &work) const;

  // Extracts the entry at that position (on any thread): a member to its
  // file, a directory, a link.
  Outcome Extract(MemberSource &source, uint32_t position, const Progress &progress);

  // After every entry's job has ended: each directory that a directory
  // entry made or found is given its owner, mode, attributes and time, the
  // deepest first, so that nothing written into it afterwards changes its
  // time and a mode without write permission stopped nothing.  The
  // outcomes of those that could not be given them.
  std::vector<Outcome> FinishDirectories();

 private:
  struct Entry {
    Row row;
    Restore restore;
    std::vector<std::string> parts;  // the target's path (empty: refused, see refused)
    std::string refused;
    bool itself = false;  // a directory entry that names the extraction directory ("./")
    std::string written;  // the parts joined with '/'
  };
  Outcome Failed(const Entry &e, const std::string &why) const;
  Outcome ExtractFile(const Entry &e, MemberSource &source, const Progress &progress);
  Outcome ExtractLink(const Entry &e);
  Outcome ExtractDirectory(const Entry &e, size_t position);
  std::string Kept() const;

  ExtractOptions options_;
  std::vector<Entry> entries_;
  std::vector<char> directoryMade_;  // by position; each written by its own job only
};

}  // namespace lzhview
