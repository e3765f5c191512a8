// SPDX-License-Identifier: MIT
// Instances side by side: eight threads, each with its own instance and a
// different archive, open, list and extract at the same time, round after
// round; every listing and every member must come out exactly as when one
// instance runs alone.  The threads only record what they saw: the checks
// are made on the main thread once they are done.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "memory_controls.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Member {
  kit::Recorder::Member listed;
  Bytes bytes;
};

// Everything one instance reports about an archive.
struct Result {
  int16_t open = -1;
  int16_t listing = -1;
  std::vector<Member> members;
  std::vector<int16_t> errors;  // each extraction's error out-parameter
};

Result OpenListAndExtract(const Bytes &archive) {
  Result r;
  kit::Host host;
  kit::MemoryStream stream(archive);
  r.open = host.Open(stream);
  if (r.open != 0) return r;
  r.listing = host.ReadAll(stream);
  for (const auto &m : host.recorder.Members()) r.members.push_back({m, {}});
  for (uint32_t k = 0; k < r.members.size(); ++k) {
    kit::Writer writer;
    kit::Progress progress;
    int16_t error = -1;
    host.Extract(stream, k, writer, progress, &error);
    r.errors.push_back(error);
    r.members[k].bytes = std::move(writer.bytes);
  }
  return r;
}

bool Same(const Result &a, const Result &b) {
  if (a.open != b.open || a.listing != b.listing || a.errors != b.errors ||
      a.members.size() != b.members.size())
    return false;
  for (size_t i = 0; i < a.members.size(); ++i) {
    const auto &x = a.members[i], &y = b.members[i];
    if (x.listed.name != y.listed.name || x.listed.size != y.listed.size ||
        x.listed.when != y.listed.when || x.listed.os != y.listed.os || x.bytes != y.bytes)
      return false;
  }
  return true;
}

// Holds the threads until all of them are ready, so that they start at once.
class StartingLine {
 public:
  explicit StartingLine(int count) : waiting_(count) {}
  void Arrive() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (--waiting_ == 0) {
      open_.notify_all();
    } else {
      open_.wait(lock, [this] { return waiting_ == 0; });
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable open_;
  int waiting_;
};

TEST(Threads, EightInstancesOnEightThreadsGiveWhatEachGivesAlone) {
  const char *archives[] = {"lh0-level0.lzh", "lh1-level1.lzh", "lh4-level2.lzh", "lh5-level0.lzh",
                            "lh5-level2.lzh", "lzs-level1.lzh", "lz5-level2.lzh", "lz4-level0.lzh"};
  constexpr int kThreads = 8;
  constexpr int kRounds = 100;
  std::vector<Bytes> data;
  std::vector<Result> alone;
  for (const char *name : archives) {
    data.push_back(kit::ReadFile(kit::FixturePath(std::string("jlha/") + name)));
    ASSERT_FALSE(data.back().empty()) << name;
    alone.push_back(OpenListAndExtract(data.back()));
    // What one instance alone gives is the fixture's content.
    ASSERT_EQ(alone.back().open, 0) << name;
    ASSERT_EQ(alone.back().listing, 0) << name;
    ASSERT_EQ(alone.back().members.size(), 6u) << name;
    for (size_t k = 0; k < 6; ++k) {
      const Member &m = alone.back().members[k];
      EXPECT_EQ(alone.back().errors[k], 0) << name << " " << m.listed.name;
      EXPECT_EQ(m.bytes, kit::ReadFile(kit::FixturePath("jlha/inputs/" + m.listed.name.substr(4))))
          << name << " " << m.listed.name;
    }
  }
  const long blocksBefore = kit::LiveBlocks();

  StartingLine line(kThreads);
  std::vector<int> exact(kThreads, 0);
  std::vector<std::string> firstDifference(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      line.Arrive();
      for (int round = 0; round < kRounds; ++round) {
        // Each round moves every thread on to the next archive, so that each
        // archive is read on every thread and by several at once.
        const int a = (t + round) % kThreads;
        if (Same(OpenListAndExtract(data[a]), alone[a]))
          ++exact[t];
        else if (firstDifference[t].empty())
          firstDifference[t] = std::string(archives[a]) + " in round " + std::to_string(round);
      }
    });
  }
  for (auto &thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(exact[t], kRounds) << "thread " << t << ", first difference: " << firstDifference[t];
  }
  EXPECT_EQ(kit::LiveBlocks(), blocksBefore);
}

}  // namespace
