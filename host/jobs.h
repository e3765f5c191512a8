/* SPDX-License-Identifier: MIT */
// Members on several threads at once: each thread has its own instance of
// the module on the archive (with a stream of its own), the threads take
// the members in turn, and what each member gives is said on the calling
// thread in member order, so that the output is the same whatever the
// number of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <shared_mutex>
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

// Does one member with the archive of the thread it runs on; progress is
// told the percent done.
using MemberJob =
    std::function<Outcome(Archive &archive, uint32_t index, const Progress &progress)>;
// Says one member's outcome; position is the member's place in the plan.
using Report = std::function<void(size_t position, const Outcome &outcome)>;

struct JobPlan {
  std::vector<uint32_t> members;    // in the order they are said
  std::vector<std::string> labels;  // the progress bar's label of each
  // The path each member writes, "" for none.  Members whose paths are the
  // same, or one of which is a leading directory of the other, run on one
  // thread in their order, so that they end as they would one after another.
  std::vector<std::string> targets;
};

// The number of processors (1 when unknown), at most kMaxJobs.
unsigned DefaultJobs();
constexpr unsigned kMaxJobs = 64;

// Runs job on each member of the plan, on up to `jobs` threads.  With one
// (or one member) it runs on the calling thread with the archive given;
// otherwise each thread opens the archive at path with the module and
// lists it.  The bar shows the member that is said next.  Returns the
// number of members that failed.
size_t RunJobs(const FilterModule &module, const std::string &path, Archive &archive,
               size_t memberCount, const JobPlan &plan, unsigned jobs, const MemberJob &job,
               ProgressBar &bar, const Report &report);

// Held shared while a thread makes a member's directories and opens its
// file, and while it gives the finished file its name, and alone while one
// removes the directories made for a member that failed, so that no thread
// removes a directory in which another is about to create or name its
// file.
std::shared_mutex &DirectoryLock();

}  // namespace lzhview
