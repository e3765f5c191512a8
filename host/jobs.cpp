// SPDX-License-Identifier: MIT
#include "jobs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>

#include "terminal_text.h"

namespace lzhview {

namespace {

// The work a thread is started for, in bytes decoded: many times what its
// start costs (a thread, an instance of the module, an open of the archive:
// about 0.15 ms, the time of 75 KiB of "-lh5-"), so that the threads'
// share of the calls that every member makes into the global memory does
// not outweigh them.  What a member costs beyond its bytes (its calls, its
// header read again: about 2 us), and what writing it as a file costs more
// (creating, writing, dating and naming it: about 70 us on ext4).
// Measured with bench/many_small.sh.
constexpr uint64_t kThreadWork = 4u << 20;
constexpr uint64_t kMemberWork = 1u << 10;
constexpr uint64_t kFileWork = 32u << 10;

// The target of the plan's position i, "" for a member that writes no
// file.
const std::string &TargetOf(const JobPlan &plan, size_t i) {
  static const std::string none;
  return i < plan.targets.size() ? plan.targets[i] : none;
}

// Groups the plan's positions into units that one thread runs in order:
// members whose targets collide (the same path, or one a leading directory
// of the other) share a unit.  Units come in the order of their first
// member.
std::vector<std::vector<size_t>> Units(const JobPlan &plan) {
  const size_t n = plan.members.size();
  std::vector<size_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](size_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  auto join = [&](size_t a, size_t b) {
    a = find(a);
    b = find(b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  };
  std::map<std::string, size_t> byTarget;
  for (size_t i = 0; i < n; ++i) {
    const std::string &t = TargetOf(plan, i);
    if (t.empty()) continue;
    auto [at, added] = byTarget.emplace(t, i);
    if (!added) join(i, at->second);
  }
  for (size_t i = 0; i < n; ++i) {
    const std::string &t = TargetOf(plan, i);
    for (size_t k = t.find('/'); k != std::string::npos; k = t.find('/', k + 1)) {
      auto at = byTarget.find(t.substr(0, k));
      if (at != byTarget.end()) join(i, at->second);
    }
  }
  std::vector<std::vector<size_t>> units;
  std::vector<size_t> unitOf(n, SIZE_MAX);
  for (size_t i = 0; i < n; ++i) {
    size_t root = find(i);
    if (unitOf[root] == SIZE_MAX) {
      unitOf[root] = units.size();
      units.emplace_back();
    }
    units[unitOf[root]].push_back(i);
  }
  return units;
}

// The units in stretches that one thread takes at a time: consecutive
// units whose first members write in the same directory, at most `most`
// of them.  Threads then mostly create and rename files in directories of
// their own (the kernel lets one at a time change a directory) and each
// finds the directories of its last member still open (the directory
// cache, directory_cache.h).
std::vector<std::pair<size_t, size_t>> Stretches(const JobPlan &plan,
                                                 const std::vector<std::vector<size_t>> &units,
                                                 size_t most) {
  auto directory = [&](size_t unit) {
    const size_t i = units[unit].front();
    const std::string &t = TargetOf(plan, i);
    const size_t slash = t.rfind('/');
    return slash == std::string::npos ? std::string() : t.substr(0, slash);
  };
  std::vector<std::pair<size_t, size_t>> stretches;  // [first, end) of units
  std::string last;
  for (size_t u = 0; u < units.size(); ++u) {
    std::string d = directory(u);
    if (stretches.empty() || d != last || stretches.back().second - stretches.back().first >= most)
      stretches.emplace_back(u, u);
    stretches.back().second = u + 1;
    last = std::move(d);
  }
  return stretches;
}

}  // namespace

std::shared_mutex &DirectoryLock() {
  static std::shared_mutex lock;
  return lock;
}

unsigned DefaultJobs() {
  unsigned n = std::thread::hardware_concurrency();
  return std::clamp(n, 1u, kMaxJobs);
}

unsigned ThreadsFor(const JobPlan &plan, unsigned most) {
  size_t files = 0;
  for (const std::string &t : plan.targets) files += !t.empty();
  const uint64_t work = plan.bytes + plan.members.size() * kMemberWork + files * kFileWork;
  const uint64_t paidFor = 1 + work / kThreadWork;
  return static_cast<unsigned>(std::clamp<uint64_t>(paidFor, 1, std::max(most, 1u)));
}

size_t RunJobs(const FilterModule &module, Archive &archive, const JobPlan &plan, unsigned jobs,
               const MemberJob &job, ProgressBar &bar, const Report &report) {
  const size_t n = plan.members.size();
  size_t failed = 0;
  const std::vector<std::vector<size_t>> units = Units(plan);
  const size_t threads = std::min<size_t>(jobs, units.size());
  if (threads <= 1) {
    MemberReader reader(module, archive, &archive);
    // One callback for every member (the bar shows the one started last).
    const Progress progress = [&](uint32_t p) {
      bar.Report(p);
      return false;
    };
    for (size_t i = 0; i < n; ++i) {
      bar.Start(plan.labels[i]);
      Outcome o = job(reader, plan.members[i], progress);
      bar.Clear();
      failed += o.failed;
      report(i, o);
    }
    return failed;
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Outcome> outcomes(n);
  std::vector<char> done(n, 0);  // under mutex
  // The position the calling thread waits for (under mutex): only its
  // member's end wakes it, not every member's.
  size_t awaited = SIZE_MAX;
  std::unique_ptr<std::atomic<int>[]> percent(new std::atomic<int>[n]);
  for (size_t i = 0; i < n; ++i) percent[i].store(-1);
  // Small enough that every thread has some to take until near the end.
  const std::vector<std::pair<size_t, size_t>> stretches =
      Stretches(plan, units, std::max<size_t>(1, units.size() / (threads * 8)));
  std::atomic<size_t> nextStretch{0};

  auto work = [&](size_t thread) {
    // The first thread extracts with the instance that listed the archive;
    // every other opens one of its own when it takes its first member.
    MemberReader reader(module, archive, thread == 0 ? &archive : nullptr);
    // One callback for this thread's members: it reports for the member
    // the thread is extracting.
    size_t current = 0;
    const Progress progress = [&](uint32_t p) {
      percent[current].store(static_cast<int>(p), std::memory_order_relaxed);
      return false;
    };
    for (size_t k = nextStretch++; k < stretches.size(); k = nextStretch++) {
      for (size_t u = stretches[k].first; u < stretches[k].second; ++u) {
        for (size_t i : units[u]) {
          current = i;
          Outcome o = job(reader, plan.members[i], progress);
          bool awaitedNow;
          {
            std::lock_guard<std::mutex> lock(mutex);
            outcomes[i] = std::move(o);
            done[i] = 1;
            awaitedNow = i == awaited;
          }
          if (awaitedNow) changed.notify_one();
        }
      }
    }
  };
  std::vector<std::thread> pool;
  for (size_t t = 0; t < threads; ++t) pool.emplace_back(work, t);

  for (size_t i = 0; i < n; ++i) {
    bar.Start(plan.labels[i]);
    std::unique_lock<std::mutex> lock(mutex);
    awaited = i;
    while (!done[i]) {
      changed.wait_for(lock, ProgressBar::kInterval);
      lock.unlock();
      if (int p = percent[i].load(std::memory_order_relaxed); p >= 0)
        bar.Report(static_cast<uint32_t>(p));
      lock.lock();
    }
    awaited = SIZE_MAX;
    Outcome o = std::move(outcomes[i]);
    lock.unlock();
    // As on one thread, a member that reported progress was drawn once.
    if (int p = percent[i].load(std::memory_order_relaxed); p >= 0)
      bar.Report(static_cast<uint32_t>(p));
    bar.Clear();
    failed += o.failed;
    report(i, o);
  }
  for (std::thread &t : pool) t.join();
  return failed;
}

}  // namespace lzhview
