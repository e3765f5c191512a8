// SPDX-License-Identifier: MIT
// lzhview on sparse archives past 2 and 4 GiB: every member lists, and the
// one at the end extracts, through the module's 64-bit stream.
#include <gtest/gtest.h>

#include <fstream>

#include "archive_builder.h"
#include "lzhview_runner.h"

namespace {

using hosttest::Lzhview;
using hosttest::Result;
using kit::Bytes;

// Lowest byte first: 2200000000 is 0x83215600 and gives 00 56 21 83 00 00 00 00.
Bytes Le64(uint64_t v) {
  Bytes b;
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

// A file of zeros but where headers are: stored members whose data runs
// from their header to the next offset, then last.txt.
void WriteSparse(const hosttest::fs::path &path, const std::vector<uint64_t> &offsets) {
  { std::ofstream create(path, std::ios::binary); }
  // Built first because its length fixes the size of the whole file.
  Bytes last = kit::Build({kit::Stored("last.txt", "the end", 2)});
  // Growing the file fills it with zeros, which take no disk space where the file system supports
  // holes.
  hosttest::fs::resize_file(path, offsets.back() + last.size());
  // With in and out together the file keeps its length; out alone would truncate it.
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  for (size_t i = 0; i + 1 < offsets.size(); ++i) {
    kit::Member m = kit::Stored("big" + std::to_string(i) + ".bin", "", 2);
    m.crc = 0;
    // Sixteen zero bytes stand in for the two sizes, because the data size depends on the header's
    // length. The real sizes are just as long, so the header keeps the length measured here.
    m.ext = {{0x42, Bytes(16, 0)}};
    // Ends the data exactly at the next header. The offsets must rise by more than a header's
    // length, or this unsigned subtraction wraps.
    const uint64_t data = offsets[i + 1] - offsets[i] - kit::Header(m).size();
    // Packed size, then original size; they are equal because the member is stored.
    Bytes sizes = Le64(data);
    const Bytes again = Le64(data);
    sizes.insert(sizes.end(), again.begin(), again.end());
    m.ext = {{0x42, sizes}};
    m.compressedSize = static_cast<int64_t>(data & 0xFFFFFFFFu);
    m.uncompressedSize = static_cast<int64_t>(data & 0xFFFFFFFFu);
    const Bytes header = kit::Header(m);
    f.seekp(static_cast<std::streamoff>(offsets[i]));
    f.write(reinterpret_cast<const char *>(header.data()),
            static_cast<std::streamsize>(header.size()));
  }
  f.seekp(static_cast<std::streamoff>(offsets.back()));
  f.write(reinterpret_cast<const char *>(last.data()), static_cast<std::streamsize>(last.size()));
}

TEST(LargeArchives, SparseArchivesOf2And5GBListAndExtract) {
  hosttest::TempDir dir;
  const struct {
    const char *what;
    std::vector<uint64_t> offsets;
  } cases[] = {
      {"2.2 GB", {0, 2200000000ull}},
      {"5 GB", {0, 2500000000ull, 5000000000ull}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const hosttest::fs::path archive = dir / "big.lzh";
    WriteSparse(archive, c.offsets);
    const std::string path = hosttest::Utf8(archive);
    const Result list = Lzhview({"list", path});
    EXPECT_EQ(list.status, 0) << list.err;
    const std::vector<std::string> rows = hosttest::Lines(list.out);
    // A heading and a totals line besides the members: the 5 GB case has five rows, with last.txt
    // in rows[3].
    ASSERT_EQ(rows.size(), c.offsets.size() + 2) << list.out;
    EXPECT_NE(rows[c.offsets.size()].find("last.txt"), std::string::npos) << list.out;
    EXPECT_NE(rows.back().find(std::to_string(c.offsets.size()) + " members"), std::string::npos);
    // Naming last.txt keeps the members of 2 GB and more from being written out. The second case
    // needs -f, since out already holds the first one's last.txt.
    const Result extract =
        Lzhview({"extract", "-f", "-C", hosttest::Utf8(dir / "out"), path, "last.txt"});
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(hosttest::ReadText(dir / "out" / "last.txt"), "the end");
    hosttest::fs::remove(archive);
  }
}

}  // namespace
