/* SPDX-License-Identifier: MIT */
// Members on several threads at once: the archive is listed once, on the
// calling thread; each further thread has its own instance of the module on
// the archive (with a stream of its own), in which it lists each member it
// takes alone, from the member's saved position, before it extracts it.
// The threads take the members in turn, and what each member gives is said
// on the calling thread in member order, so that the output is the same
// whatever the number of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "module.h"
#include "progress.h"

namespace lzhview {

// What became of one member.
struct Outcome {
  std::string line;     // for standard output, with its line end ("" for none)
  std::string message;  // for standard error ("" for none)
  std::string reason;   // why the member failed, for a JSON report
  bool failed = false;
};

// Where a job takes its member's bytes from: the member decoded on the
// job's own thread (with that thread's MemberReader), or on a thread that
// runs ahead of it (see RunJobs).  Either way as MemberReader::Extract does.
class MemberSource {
 public:
  virtual ~MemberSource() = default;
  // Extracts m, the member the job was given, into sink; false when it
  // failed, *why set where it could not be tried.  Once for each job.
  virtual bool Extract(const MemberInfo &m, const Sink &sink, const Progress &progress,
                       std::string *why) = 0;
  // The module's cause of the last extraction's failure (LZHX_OK: none).
  virtual int32_t lastError() const = 0;
};

// Does the plan's job numbered `index` (plan.members: a member's index in
// the listing, or what else the plan numbers its jobs by), the bytes of
// its member from source; progress is told the percent done.
using MemberJob =
    std::function<Outcome(MemberSource &source, uint32_t index, const Progress &progress)>;
// Says one member's outcome; position is the member's place in the plan.
using Report = std::function<void(size_t position, const Outcome &outcome)>;

struct JobPlan {
  std::vector<uint32_t> members;    // in the order they are said
  std::vector<std::string> labels;  // the progress bar's label of each
  // The path each member writes, "" for none.  Members whose paths are the
  // same, or one of which is a leading directory of the other, run on one
  // thread in their order, so that they end as they would one after another.
  std::vector<std::string> targets;
  // The bytes the members decode to, in all, as far as the listing tells.
  uint64_t bytes = 0;
  // For each job, the member whose bytes it takes (null: none, as for a
  // directory or a link).  Given, the members of a plan that writes files
  // are decoded ahead of their jobs (see RunJobs).
  std::vector<const MemberInfo *> decoded;
};

// The number of threads that the plan's work pays for, from 1 to most: a
// thread costs an instance of the module and an open of the archive, and
// is started only for work worth many times that; members are counted by
// the bytes they decode to, with a cost of their own for each and more for
// each file written.
unsigned ThreadsFor(const JobPlan &plan, unsigned most);

// The number of processors (1 when unknown), at most kMaxJobs.
unsigned DefaultJobs();
constexpr unsigned kMaxJobs = 64;

// Runs job on each member of the plan, on up to `jobs` threads (no more
// than the plan has units that run apart).  With one, the jobs run on the
// calling thread one after another.  Where such a plan writes files and
// has its listing, a second thread decodes the members with the archive
// given, in order and up to 4 MiB ahead of their jobs, which take the
// bytes from that memory: a member's decoding runs beside the file work
// (writing, closing, naming) of the members before it, while one thread
// still decodes and the files are made, written and named one after
// another; otherwise the jobs decode on the calling thread with that
// archive.  With more threads, each decodes and writes its own members:
// the first with the archive given, which listed the members, and each
// other with a MemberReader of its own.  The bar shows the member that is
// said next.  Returns the number of members that failed.
size_t RunJobs(const FilterModule &module, Archive &archive, const JobPlan &plan, unsigned jobs,
               const MemberJob &job, ProgressBar &bar, const Report &report);

}  // namespace lzhview
