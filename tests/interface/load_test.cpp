// SPDX-License-Identifier: MIT
// The module loaded and unloaded a thousand times, as a host that loads the
// filter for each file it shows does: every time an archive is opened,
// listed and each member extracted.  The process's heaps must not grow, and
// after each unload the module must be gone from the process.  This test has
// an executable of its own, so that nothing else keeps the module loaded.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "heap_use.h"
#include "host.h"
#include "memory_controls.h"

namespace {

using Bytes = std::vector<uint8_t>;

#if defined(_WIN32)
constexpr const char *kModuleName = "lzhfilter.dll";  // from beside the tests
void *Load() { return reinterpret_cast<void *>(LoadLibraryA(kModuleName)); }
VwGetRtnsFn Entry(void *module) {
  return reinterpret_cast<VwGetRtnsFn>(
      reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), "VwGetRtns")));
}
bool Unload(void *module) { return FreeLibrary(static_cast<HMODULE>(module)) != 0; }
bool StillLoaded() { return GetModuleHandleA(kModuleName) != nullptr; }
#else
void *Load() { return dlopen(LZHF_MODULE_PATH, RTLD_NOW | RTLD_LOCAL); }
VwGetRtnsFn Entry(void *module) {
  return reinterpret_cast<VwGetRtnsFn>(dlsym(module, "VwGetRtns"));
}
bool Unload(void *module) { return dlclose(module) == 0; }
bool StillLoaded() {
  void *again = dlopen(LZHF_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (again) dlclose(again);
  return again != nullptr;
}
#endif

struct Member {
  std::string name;
  Bytes bytes;
};

// Loads the module, opens, lists and extracts the archive, closes, frees
// and unloads.  Returns what went wrong, or nothing.
std::string Cycle(const Bytes &archive, const std::vector<Member> &expected) {
  void *module = Load();
  if (!module) return "the module did not load";
  std::string wrong;
  {
    VwGetRtnsFn get = Entry(module);
    if (!get) return "no VwGetRtns";
    kit::Module table(get);
    kit::Host host(table);
    kit::MemoryStream stream(archive);
    if (host.Open(stream) != 0) {
      wrong = "open failed";
    } else if (host.ReadAll(stream) != 0) {
      wrong = "the listing failed";
    } else {
      auto members = host.recorder.Members();
      if (members.size() != expected.size())
        wrong = std::to_string(members.size()) + " members listed";
      for (uint32_t k = 0; k < members.size() && wrong.empty(); ++k) {
        kit::Writer writer;
        kit::Progress progress;
        int16_t error = -1;
        if (host.Extract(stream, k, writer, progress, &error) != 0 || error != 0)
          wrong = "member " + std::to_string(k) + " failed";
        else if (members[k].name != expected[k].name || writer.bytes != expected[k].bytes)
          wrong = "member " + std::to_string(k) + " differs";
      }
    }
  }  // the host closes the archive and frees the instance here
  if (!Unload(module)) return "the module did not unload";
  if (StillLoaded()) return "the module stayed in the process after its unload";
  return wrong;
}

TEST(ModuleLoad, AThousandLoadsEachListingAndExtractingLeaveTheHeapsAsTheyWere) {
  ASSERT_FALSE(StillLoaded()) << "something else in this process holds the module";
  const Bytes archive = kit::ReadFile(kit::FixturePath("jlha/lh5-level2.lzh"));
  ASSERT_FALSE(archive.empty());
  std::vector<Member> expected;
  for (const char *f : {"text.txt", "binary.bin", "empty.dat", "one.dat", "window.txt", "runs.dat"})
    expected.push_back({std::string("dir\\") + f,
                        kit::ReadFile(kit::FixturePath(std::string("jlha/inputs/") + f))});

  // The first cycles let the loader and the C runtime settle what they keep
  // for good (search paths, locale, the block table's slots).
  constexpr int kSettle = 20;
  constexpr int kCycles = 1000;
  for (int i = 0; i < kSettle; ++i) ASSERT_EQ(Cycle(archive, expected), "") << "cycle " << i;
  const uint64_t before = kit::HeapBytesInUse();
  const long blocksBefore = kit::LiveBlocks();
  for (int i = 0; i < kCycles; ++i) ASSERT_EQ(Cycle(archive, expected), "") << "cycle " << i;
  const uint64_t after = kit::HeapBytesInUse();

  // A block lost per cycle, even the smallest the module takes (128 bytes),
  // grows the heaps by 128 KB over the run; the bound allows 16 bytes a cycle.
  const int64_t growth = static_cast<int64_t>(after) - static_cast<int64_t>(before);
  EXPECT_LT(growth, int64_t{16} * kCycles)
      << "heaps grew from " << before << " to " << after << " bytes over " << kCycles << " cycles";
  EXPECT_EQ(kit::LiveBlocks(), blocksBefore);
  RecordProperty("heap_bytes_before", std::to_string(before));
  RecordProperty("heap_bytes_after", std::to_string(after));
}

}  // namespace
