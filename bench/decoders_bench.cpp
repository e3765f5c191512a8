// SPDX-License-Identifier: MIT
// In-process benchmarks through the exported interface: extraction of a
// member of each method into a writer that discards, and the listing of an
// archive of thousands of members.
#include <benchmark/benchmark.h>

#include <string>

#include "archive_builder.h"
#include "host.h"
#include "lzhfilter/lzhfilter_ext.h"
#include "platform/global_memory.h"

namespace {

using kit::Bytes;

int32_t LZHF_CALL NoStop(uintptr_t, uint32_t) { return 0; }

void Extract(benchmark::State &state, const std::string &fixture, uint32_t member) {
  Bytes archive = kit::ReadFile(kit::FixturePath(fixture));
  kit::Host host;
  kit::MemoryStream stream(archive);
  if (host.Open(stream) != 0 || host.ReadAll(stream) != 0) {
    state.SkipWithError("cannot list the fixture");
    return;
  }
  LzhMemHandle block = LzhMemAlloc(LZH_MEM_MOVABLE | LZH_MEM_ZEROINIT, sizeof(ExtractRequest));
  kit::CountingWriter sink;
  uint64_t total = 0;
  for (auto _ : state) {
    sink.bytes = 0;
    auto *request = static_cast<ExtractRequest *>(LzhMemLock(block));
    request->writer = sink.writer();
    request->memberNumber = member;
    LzhMemUnlock(block);
    int16_t err = 1;
    host.module.Fn<VwDoSpecialFn>(LZHF_ENTRY_DO_SPECIAL)(stream.stream(), block, &NoStop, 0, &err,
                                                         0, host.proc);
    if (err != 0) state.SkipWithError("extraction failed");
    total += sink.bytes;
  }
  LzhMemFree(block);
  state.SetBytesProcessed(static_cast<int64_t>(total));
}

// The listing with the extension's entry routine registered takes what a
// host keeps of each entry.
struct Kept {
  uint64_t sizes = 0;
  size_t names = 0;
};

int32_t LZHF_CALL KeepEntry(const LzhxEntry *e, uintptr_t user) {
  auto *kept = reinterpret_cast<Kept *>(user);
  kept->sizes += e->originalSize + e->packedSize + e->crc;
  kept->names += e->pathLength + e->storedNameLength;
  return 0;
}

// Lists an archive of state.range(0) stored members of levels 0 to 2, with
// or without the entry routine.
void RunListing(benchmark::State &state, bool withEntries) {
  std::vector<kit::Member> members;
  for (int i = 0; i < state.range(0); ++i) {
    std::string name = "dir/file";
    name += std::to_string(i);
    members.push_back(kit::Stored(name, "x", i % 3));
  }
  Bytes archive = kit::Build(members);
  const auto setEntryRoutine = reinterpret_cast<LzhxSetEntryRoutineFn>(
      kit::Module::Loaded().Symbol("LzhxSetEntryRoutine"));
  Kept kept;
  for (auto _ : state) {
    kit::Host host;
    if (withEntries) setEntryRoutine(&KeepEntry, reinterpret_cast<uintptr_t>(&kept), host.proc);
    kit::MemoryStream stream(archive);
    host.Open(stream);
    host.ReadAll(stream);
    benchmark::DoNotOptimize(host.recorder.calls.size());
  }
  benchmark::DoNotOptimize(kept.sizes + kept.names);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Listing(benchmark::State &state) { RunListing(state, false); }
void ListingWithEntries(benchmark::State &state) { RunListing(state, true); }

}  // namespace

// Member 0 is text.txt (6000 bytes), member 5 runs.dat (12000 bytes).
#define LZHF_EXTRACT_BENCH(method)                                             \
  BENCHMARK_CAPTURE(Extract, method##_text, "jlha/" #method "-level2.lzh", 0); \
  BENCHMARK_CAPTURE(Extract, method##_runs, "jlha/" #method "-level2.lzh", 5);
LZHF_EXTRACT_BENCH(lh0)
LZHF_EXTRACT_BENCH(lh1)
LZHF_EXTRACT_BENCH(lh4)
LZHF_EXTRACT_BENCH(lh5)
LZHF_EXTRACT_BENCH(lzs)
LZHF_EXTRACT_BENCH(lz5)
LZHF_EXTRACT_BENCH(lh6)
LZHF_EXTRACT_BENCH(lh7)
// far.dat (67884 bytes): matches from the far end of the 32 and 64 KiB windows.
BENCHMARK_CAPTURE(Extract, lh6_far, "jlha/lh6-far.lzh", 0);
BENCHMARK_CAPTURE(Extract, lh7_far, "jlha/lh7-far.lzh", 0);
BENCHMARK(Listing)->Arg(1000)->Arg(5000)->Arg(20000);
BENCHMARK(ListingWithEntries)->Arg(20000);

BENCHMARK_MAIN();
