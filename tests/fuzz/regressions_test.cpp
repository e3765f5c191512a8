// SPDX-License-Identifier: MIT
// The inputs under tests/regressions (what the fuzzers found), one row each:
// the input, what it once broke, and what the filter must make of it now.
// Each is replayed with every movable block placed against an inaccessible
// page where the platform layer can do so, so that a read or write past a
// buffer's end faults in the default build and not only under the
// sanitizers; and through the fuzz bodies, which check for leaks and for
// allocations during extraction, and that a header framed step by step
// parses as it does at once.  Then every committed fixture through the
// fuzz bodies.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "bodies.h"
#include "host.h"
#include "linked_module.h"
#include "memory_controls.h"
#include "memory_stream.h"

namespace {

struct Replay {
  const char *file;
  uint32_t fileType;  // as the host identifies it
  const char *broke;  // what the input once did
  // What it must give now: the members listed, whether the listing ends in
  // damage, and each member's extraction result (0 done, 1 failed).
  int listed;
  bool listingDamaged;
  std::vector<int16_t> extracted;
  // Where given: the bytes each member's extraction handed to the writer.
  std::vector<size_t> written = {};
  // Where given: the size each member lists with.
  std::vector<uint64_t> sizes = {};
};

const Replay kReplays[] = {
    {"header-level0-name-length-past-s.lzh",
     LZHF_TYPE_LZH,
     "a level-0 header of 19 bytes after the first two (S = 19, its checksum right): the "
     "parser read the name's length from byte 21, one past the header's S bytes (found by the "
     "header fuzzer, which gives the parser exactly the bytes it asked for)",
     0,
     true,
     {}},
    {"lh2-longest-match-at-window-end.lzh",
     LZHF_TYPE_LZH,
     "a 287-byte -lh2- match that began just inside the fast loop's margin: the 16 bytes its "
     "copy saves and restores after it lay past the window's end",
     1,
     true,
     {1}},
    {"listing-sizes-wrap-back-1.lzh",
     LZHF_TYPE_LZH,
     "sizes that put the next header beyond 31 bits, where the 32-bit sum of offset and sizes "
     "wrapped round to an earlier header: the listing walked for ever",
     1,
     true,
     {1}},
    {"listing-sizes-wrap-back-2.lzh",
     LZHF_TYPE_LZH,
     "as -1, with an uncompressed size of 512 MiB",
     1,
     true,
     {1}},
    {"listing-sizes-wrap-back-3.lzh",
     LZHF_TYPE_LZH_SFX,
     "as -1, in a member that the self-extracting scan finds at offset 176",
     1,
     true,
     {1}},
    {"sfx-false-level2-chains.exe",
     LZHF_TYPE_LZH_SFX,
     "24 false level-2 headers, one every 1028 bytes, each with extended headers whose sizes "
     "lead from one false header's size field to the next and on through 38 KiB of filler: the "
     "self-extracting scan read every one's chain to the end of the file (a cost of the false "
     "headers times the file's size) before it found the archive at offset 63584",
     1,
     false,
     {0}},
    {"lh5-symbol-code-of-no-lengths.lzh",
     LZHF_TYPE_LZH_SFX,
     "a MacLHA member whose \"-lh5-\" block lists 34 symbol-code lengths, all zero: the table "
     "builder left the symbol table as another use of the buffer had left it, and the listing's "
     "look at the member's first 128 bytes read an entry of 62 bits, which pushed the bit "
     "reader's input back before its buffer",
     2,
     true,
     {1, 1}},
    {"maclha-cut-before-its-head.lzh",
     LZHF_TYPE_LZH,
     "a stored MacLHA member of 300 bytes cut short after 100: the writer in front of the "
     "host's held them while it waited for a 128-byte MacBinary header, and the host got "
     "nothing of what the data held",
     1,
     true,
     {1},
     {100}},
    {"maclha-cut-after-its-head.lzh",
     LZHF_TYPE_LZH,
     "a \"-lh5-\" MacLHA member (a MacBinary II header, a data fork of 3000 bytes) cut short "
     "after half its data: the listing's decode of its first 128 bytes failed at the cut, and the "
     "salvage of what the data held began at the next header's offset, so it listed as its "
     "whole size, 3456, while it extracts as its data fork",
     1,
     true,
     {1},
     {},
     {3000}},
};

class Regressions : public ::testing::TestWithParam<bool> {};

TEST_P(Regressions, EachInputGivesItsResult) {
  const bool guarded = GetParam();
  if (guarded && !kit::kMemoryControls)
    GTEST_SKIP() << "no guard pages here: the kernel's global memory places the blocks";
  std::optional<kit::GuardPages> guard;
  if (guarded) guard.emplace();
  for (const Replay &r : kReplays) {
    SCOPED_TRACE(std::string(r.file) + ": once " + r.broke);
    const std::vector<uint8_t> data = kit::ReadFile(std::string(LZHF_REGRESSION_DIR "/") + r.file);
    ASSERT_FALSE(data.empty());
    kit::Host host(kit::LinkedModule());
    kit::MemoryStream stream(data);
    ASSERT_EQ(host.Open(stream, r.fileType), LZHF_OK);
    EXPECT_EQ(host.ReadAll(stream), r.listingDamaged ? LZHF_READ_FAILED : LZHF_READ_CONTINUE);
    EXPECT_EQ(host.recorder.SawFailure(), r.listingDamaged);
    EXPECT_EQ(static_cast<int>(host.recorder.Members().size()), r.listed);
    ASSERT_EQ(r.extracted.size(), static_cast<size_t>(r.listed));
    for (size_t k = 0; k < r.sizes.size(); ++k)
      EXPECT_EQ(host.recorder.Members()[k].size, r.sizes[k]) << "member " << k;
    for (size_t k = 0; k < r.extracted.size(); ++k) {
      kit::Writer writer;
      kit::Progress progress;
      int16_t err = -1;
      EXPECT_EQ(host.Extract(stream, static_cast<uint32_t>(k), writer, progress, &err), 0);
      EXPECT_EQ(err, r.extracted[k]) << "member " << k;
      if (!r.written.empty()) {
        EXPECT_EQ(writer.bytes.size(), r.written[k]) << "member " << k;
      }
    }
    host.Close();
    fuzz::ListArchive(data.data(), data.size());
    fuzz::ExtractArchive(data.data(), data.size());
    fuzz::ParseHeaderBytes(data.data(), data.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, Regressions, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &p) {
                           return p.param ? "AgainstGuardPages" : "WhereverPlaced";
                         });

// Every input kept under tests/regressions has its row, and every row its
// input.
TEST(RegressionTable, NamesEveryInput) {
  std::set<std::string> files, rows;
  for (const auto &entry : std::filesystem::directory_iterator(LZHF_REGRESSION_DIR))
    if (entry.is_regular_file() && entry.path().filename() != "README")
      files.insert(entry.path().filename().string());
  for (const Replay &r : kReplays) rows.insert(r.file);
  EXPECT_EQ(files, rows);
}

TEST(Fixtures, EveryFixtureEndsCleanlyInTheFuzzBodies) {
  std::optional<kit::GuardPages> guard;
  if (kit::kMemoryControls) guard.emplace();
  int replayed = 0;
  for (const auto &entry : std::filesystem::directory_iterator(LZHF_FIXTURE_DIR "/jlha")) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().string());
    std::vector<uint8_t> data = kit::ReadFile(entry.path().string());
    fuzz::ListArchive(data.data(), data.size());
    fuzz::ExtractArchive(data.data(), data.size());
    fuzz::ParseHeaderBytes(data.data(), data.size());
    ++replayed;
  }
  EXPECT_GT(replayed, 20);  // the fixture folder was found
}

}  // namespace
