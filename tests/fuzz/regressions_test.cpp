// Replays every input under tests/regressions (what the fuzzers found) and
// every committed fixture through both fuzz bodies.
#include <gtest/gtest.h>

#include <filesystem>

#include "bodies.h"
#include "memory_stream.h"

namespace {

TEST(Regressions, EveryFoundInputEndsCleanly) {
  int replayed = 0;
  for (const char *dir : {LZHF_REGRESSION_DIR, LZHF_FIXTURE_DIR "/jlha"}) {
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      SCOPED_TRACE(entry.path().string());
      std::vector<uint8_t> data = kit::ReadFile(entry.path().string());
      fuzz::ListArchive(data.data(), data.size());
      fuzz::ExtractArchive(data.data(), data.size());
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 20);
}

}  // namespace
