// SPDX-License-Identifier: MIT
#include "jobs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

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

// The plan's positions in units that one thread runs in order: members
// whose targets collide (the same path, or one a leading directory of the
// other) share a unit.  Units come in the order of their first member;
// unit u holds positions[first[u]] to positions[first[u + 1] - 1], in
// order.  (In two flat arrays: a vector for each unit cost an allocation
// for each member, before the threads start.)
struct Units {
  std::vector<size_t> positions;
  std::vector<size_t> first;  // one more than the units
  size_t size() const { return first.size() - 1; }
  size_t front(size_t u) const { return positions[first[u]]; }
};

Units UnitsOf(const JobPlan &plan) {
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
  // By views of the plan's targets: no copy of a path, and a hash each
  // (an ordered map of copies took 7.5 ms for 20,000 members, all of it
  // before the threads start).
  std::unordered_map<std::string_view, size_t> byTarget;
  byTarget.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const std::string &t = TargetOf(plan, i);
    if (t.empty()) continue;
    auto [at, added] = byTarget.emplace(t, i);
    if (!added) join(i, at->second);
  }
  for (size_t i = 0; i < n; ++i) {
    const std::string_view t = TargetOf(plan, i);
    for (size_t k = t.find('/'); k != std::string_view::npos; k = t.find('/', k + 1)) {
      auto at = byTarget.find(t.substr(0, k));
      if (at != byTarget.end()) join(i, at->second);
    }
  }
  // Each position's unit (numbered by first member), the units' sizes,
  // then their places.
  std::vector<size_t> unitOf(n, SIZE_MAX), of(n);
  Units units;
  units.first.push_back(0);
  for (size_t i = 0; i < n; ++i) {
    const size_t root = find(i);
    if (unitOf[root] == SIZE_MAX) {
      unitOf[root] = units.first.size() - 1;
      units.first.push_back(0);
    }
    of[i] = unitOf[root];
    ++units.first[of[i] + 1];
  }
  for (size_t u = 1; u < units.first.size(); ++u) units.first[u] += units.first[u - 1];
  units.positions.resize(n);
  std::vector<size_t> next(units.first.begin(), units.first.end() - 1);
  for (size_t i = 0; i < n; ++i) units.positions[next[of[i]]++] = i;
  return units;
}

// The units in stretches that one thread takes at a time: consecutive
// units whose first members write in the same directory, at most `most`
// of them.  Threads then mostly create and rename files in directories of
// their own (the kernel lets one at a time change a directory) and each
// finds the directories of its last member still open (the directory
// cache, directory_cache.h).
std::vector<std::pair<size_t, size_t>> Stretches(const JobPlan &plan, const Units &units,
                                                 size_t most) {
  auto directory = [&](size_t unit) {
    const std::string_view t = TargetOf(plan, units.front(unit));
    const size_t slash = t.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : t.substr(0, slash);
  };
  std::vector<std::pair<size_t, size_t>> stretches;  // [first, end) of units
  std::string_view last;
  for (size_t u = 0; u < units.size(); ++u) {
    const std::string_view d = directory(u);
    if (stretches.empty() || d != last || stretches.back().second - stretches.back().first >= most)
      stretches.emplace_back(u, u);
    stretches.back().second = u + 1;
    last = d;
  }
  return stretches;
}

// A member decoded on the job's own thread.
class DirectSource final : public MemberSource {
 public:
  DirectSource(const FilterModule &module, const Archive &file, Archive *listed)
      : reader_(module, file, listed) {}
  bool Extract(const MemberInfo &m, const Sink &sink, const Progress &progress,
               std::string *why) override {
    return reader_.Extract(m, sink, progress, why);
  }
  int32_t lastError() const override { return reader_.lastError(); }

 private:
  MemberReader reader_;
};

// The members of a plan decoded in order on a thread of their own, ahead of
// the jobs that take them on the calling thread one after another: each
// member's bytes wait in blocks of a fixed pool, in the order they came,
// followed by the end of the member (how its extraction ended).  When the
// pool is full, the decoding waits for the jobs to give blocks back; a
// member whose job is over (it took the member or never wanted it) is
// decoded no further, and what is left of it goes back to the pool.
class ReadAhead final : public MemberSource {
 public:
  ReadAhead(const FilterModule &module, Archive &archive, const JobPlan &plan)
      : module_(module), archive_(archive), plan_(plan) {
    decoder_ = std::thread([this] { Decode(); });
  }
  ~ReadAhead() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      WakeDecoding();
    }
    decoder_.join();
  }
  ReadAhead(const ReadAhead &) = delete;
  ReadAhead &operator=(const ReadAhead &) = delete;

  // The job of the plan's position `position` starts, and (End) is over.
  void Begin(size_t position) {
    position_ = position;
    taken_ = false;
  }
  void End(size_t position) {
    std::lock_guard<std::mutex> lock(mutex_);
    over_ = position + 1;
    while (!pieces_.empty() && pieces_.front().position <= position) {
      GiveBack(pieces_.front().block);
      pieces_.pop_front();
    }
    WakeDecoding();
  }

  bool Extract(const MemberInfo &m, const Sink &sink, const Progress &progress,
               std::string *why) override {
    lastError_ = LZHX_OK;
    const MemberInfo *planned = plan_.decoded[position_];
    if (taken_ || !planned || m.index != planned->index || m.base != planned->base ||
        m.at != planned->at) {
      *why = "lzhview's own fault: a member asked for out of its order";
      return false;
    }
    taken_ = true;
    int shown = -1;  // the percent told to progress last
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      while (pieces_.empty()) {
        jobWaits_ = true;
        arrived_.wait(lock);
      }
      Piece piece = std::move(pieces_.front());
      pieces_.pop_front();
      if (piece.position < position_) {  // what was left of a member no job took
        GiveBack(piece.block);
        continue;
      }
      if (piece.percent != shown && piece.percent >= 0) {
        shown = piece.percent;
        lock.unlock();
        const bool stop = progress && progress(static_cast<uint32_t>(shown));
        lock.lock();
        if (stop) {
          GiveBack(piece.block);
          return Refused(LZHX_E_STOPPED);
        }
      }
      if (piece.block) {
        lock.unlock();
        const uint32_t put = sink(piece.block, piece.length);
        lock.lock();
        GiveBack(piece.block);
        if (put != piece.length) return Refused(LZHX_E_WRITER);
        continue;
      }
      // The member's end.
      lastError_ = piece.error;
      if (!piece.why.empty()) *why = std::move(piece.why);
      return piece.done;
    }
  }
  int32_t lastError() const override { return lastError_; }

 private:
  // The pool: at most kBlocks of kBlock bytes, made as they are first
  // needed.
  static constexpr uint32_t kBlock = 64u << 10;
  static constexpr size_t kBlocks = 64;

  // A block of a member's bytes, or (block null) the member's end.
  struct Piece {
    size_t position = 0;
    uint8_t *block = nullptr;
    uint32_t length = 0;
    int percent = -1;  // the percent done when the piece was made (-1 none yet)
    bool done = false;
    int32_t error = LZHX_OK;
    std::string why;
  };

  static Piece Bytes(size_t position, uint8_t *block, uint32_t length, int percent) {
    Piece piece;
    piece.position = position;
    piece.block = block;
    piece.length = length;
    piece.percent = percent;
    return piece;
  }

  // The job refused the member's bytes (its sink took fewer, or its
  // progress asked to stop): the member ends there, as the module ends it,
  // and is decoded no further.  Under mutex_.
  bool Refused(int32_t error) {
    over_ = std::max(over_, position_ + 1);
    WakeDecoding();
    lastError_ = module_.lastError() ? error : LZHX_OK;
    return false;
  }

  // Wakes the decoding where it waits for blocks and has cause to go on:
  // half of the pool is free (it goes on for many members before it waits
  // again, not one member's block at a time; half of the blocks made,
  // where memory ran out before the pool was whole), or the job of the
  // member it decodes is over.  Under mutex_.
  void WakeDecoding() {
    if (waitingFor_ == SIZE_MAX) return;
    if (stopping_ || waitingFor_ < over_ || free_.size() >= std::max<size_t>(1, pool_.size() / 2)) {
      waitingFor_ = SIZE_MAX;
      space_.notify_one();
    }
  }

  // Under mutex_.
  void GiveBack(uint8_t *block) {
    if (!block) return;
    free_.push_back(block);
    WakeDecoding();
  }

  // A free block for the member at position, or null when its job is over
  // or lzhview stops, or (*noMemory set) when the pool has no block and
  // none can be made.
  uint8_t *TakeBlock(size_t position, bool *noMemory) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (stopping_ || position < over_) return nullptr;
      if (!free_.empty()) {
        uint8_t *block = free_.back();
        free_.pop_back();
        return block;
      }
      if (pool_.size() < kBlocks) {
        std::unique_ptr<uint8_t[]> made(new (std::nothrow) uint8_t[kBlock]);
        if (made) {
          pool_.push_back(std::move(made));
          return pool_.back().get();
        }
        // The blocks there are come back; with none, the member cannot be
        // decoded.
        if (pool_.empty()) {
          *noMemory = true;
          return nullptr;
        }
      }
      waitingFor_ = position;
      space_.wait(lock, [&] { return waitingFor_ == SIZE_MAX; });
    }
  }

  void Put(Piece piece) {
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (piece.position < over_) {  // no job takes it any more
        GiveBack(piece.block);
        return;
      }
      pieces_.push_back(std::move(piece));
      wake = jobWaits_;
      jobWaits_ = false;
    }
    if (wake) arrived_.notify_one();
  }

  void Decode() {
    MemberReader reader(module_, archive_, &archive_);
    for (size_t i = 0; i < plan_.members.size(); ++i) {
      const MemberInfo *member = plan_.decoded[i];
      if (!member) continue;  // its job takes no member's bytes
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        if (i < over_) continue;  // its job is over, without it
      }
      uint8_t *block = nullptr;
      uint32_t used = 0;
      int percent = -1;
      bool noMemory = false;
      const Sink sink = [&](const uint8_t *data, uint32_t length) -> uint32_t {
        for (uint32_t taken = 0; taken < length;) {
          if (!block) {
            block = TakeBlock(i, &noMemory);
            if (!block) return taken;
            used = 0;
          }
          const uint32_t n = std::min(length - taken, kBlock - used);
          std::memcpy(block + used, data + taken, n);
          used += n;
          taken += n;
          if (used == kBlock) {
            Put(Bytes(i, block, used, percent));
            block = nullptr;
          }
        }
        return length;
      };
      const Progress progress = [&](uint32_t p) {
        percent = static_cast<int>(p);
        return false;
      };
      Piece end;
      end.position = i;
      end.done = reader.Extract(*member, sink, progress, &end.why);
      end.error = reader.lastError();
      if (noMemory) {
        end.done = false;
        end.error = module_.lastError() ? LZHX_E_NO_MEMORY : LZHX_OK;
        end.why = "out of memory: no room to decode the member into";
      }
      end.percent = percent;
      if (block) Put(Bytes(i, block, used, percent));
      Put(std::move(end));
    }
  }

  const FilterModule &module_;
  Archive &archive_;
  const JobPlan &plan_;
  // The calling thread's: the position whose job runs, and whether it took
  // its member.
  size_t position_ = 0;
  bool taken_ = false;
  int32_t lastError_ = LZHX_OK;

  std::mutex mutex_;
  std::condition_variable arrived_;  // a piece came
  std::condition_variable space_;    // the decoding may go on (WakeDecoding)
  // The position whose block the decoding waits for, SIZE_MAX while it
  // does not wait; and whether a job waits for a piece.
  size_t waitingFor_ = SIZE_MAX;
  bool jobWaits_ = false;
  std::deque<Piece> pieces_;  // in the order of the positions
  std::vector<std::unique_ptr<uint8_t[]>> pool_;
  std::vector<uint8_t *> free_;
  size_t over_ = 0;  // the positions before it have their jobs over
  bool stopping_ = false;
  std::thread decoder_;
};

// Whether the plan's members are decoded ahead of their jobs on one
// thread: where it writes files.
bool ReadsAhead(const JobPlan &plan) {
  if (plan.decoded.size() != plan.members.size()) return false;
  for (const std::string &t : plan.targets)
    if (!t.empty()) return true;
  return false;
}

}  // namespace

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
  const Units units = UnitsOf(plan);
  const size_t threads = std::min<size_t>(jobs, units.size());
  if (threads <= 1) {
    // One callback for every member (the bar shows the one started last).
    const Progress progress = [&](uint32_t p) {
      bar.Report(p);
      return false;
    };
    std::unique_ptr<ReadAhead> ahead;
    std::unique_ptr<DirectSource> direct;
    if (ReadsAhead(plan)) {
      try {
        ahead = std::make_unique<ReadAhead>(module, archive, plan);
      } catch (const std::system_error &) {  // no thread to be had: one without
      } catch (const std::bad_alloc &) {
      }
    }
    if (!ahead) direct = std::make_unique<DirectSource>(module, archive, &archive);
    MemberSource &source = ahead ? static_cast<MemberSource &>(*ahead) : *direct;
    for (size_t i = 0; i < n; ++i) {
      bar.Start(plan.labels[i]);
      if (ahead) ahead->Begin(i);
      Outcome o = job(source, plan.members[i], progress);
      if (ahead) ahead->End(i);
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
    DirectSource reader(module, archive, thread == 0 ? &archive : nullptr);
    // One callback for this thread's members: it reports for the member
    // the thread is extracting.
    size_t current = 0;
    const Progress progress = [&](uint32_t p) {
      percent[current].store(static_cast<int>(p), std::memory_order_relaxed);
      return false;
    };
    for (size_t k = nextStretch++; k < stretches.size(); k = nextStretch++) {
      for (size_t u = stretches[k].first; u < stretches[k].second; ++u) {
        for (size_t at = units.first[u]; at < units.first[u + 1]; ++at) {
          const size_t i = units.positions[at];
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
