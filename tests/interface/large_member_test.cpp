// SPDX-License-Identifier: MIT
// A member of more than 4 GiB, as MorphOS LHA writes it (the 64-bit sizes in
// extended header 0x42): it decodes whole.  Its own test program, as it
// decodes 4 GiB, which the suites under valgrind leave out.
#include <gtest/gtest.h>

#include "archive_builder.h"
#include "bit_writer.h"
#include "host.h"
#include "platform/global_memory.h"

namespace {

using kit::Bytes;

// CRC-16 of n copies of byte: one byte's step is a permutation of the
// 65536 states, so the states from 0 run round a cycle; n is taken modulo
// its length.
uint16_t CrcOfRepeats(uint8_t byte, uint64_t n) {
  auto step = [byte](uint16_t crc) {
    crc = static_cast<uint16_t>(crc ^ byte);
    for (int i = 0; i < 8; ++i)
      crc =
          (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    return crc;
  };
  uint64_t cycle = 0;
  uint16_t crc = 0;
  do {
    crc = step(crc);
    ++cycle;
  } while (crc != 0);
  crc = 0;
  for (uint64_t i = n % cycle; i > 0; --i) crc = step(crc);
  return crc;
}

TEST(LargeMember, MorphosMemberOfOver4GiBDecodesWhole) {
  // morphos-member-over-4-gib: "-lh5-" blocks of 65535 matches of 256 bytes
  // one byte back, every code of one value (no bits per item): the window's
  // spaces, repeated.
  constexpr uint64_t kSize = (uint64_t{1} << 32) + 1000;
  constexpr uint64_t kPerBlock = 65535 * 256;
  kit::BitWriter b;
  for (uint64_t made = 0; made < kSize; made += kPerBlock) {
    b.Put(65535, 16);         // items in the block
    b.Put(0, 5).Put(0, 5);    // code-length code: one value, 0
    b.Put(0, 9).Put(509, 9);  // symbols: one value, 509 (a match of 256)
    b.Put(0, 4).Put(0, 4);    // positions: one value, 0 (one byte back)
  }
  kit::Member m;
  m.level = 2;
  m.method = "-lh5-";
  m.name = "BIG.BIN";
  m.data = b.Bytes();
  m.uncompressedSize = static_cast<int64_t>(kSize);  // its low 32 bits in the base header
  m.crc = CrcOfRepeats(' ', kSize);
  Bytes sizes;
  for (int i = 0; i < 8; ++i)
    sizes.push_back(static_cast<uint8_t>(uint64_t{m.data.size()} >> (8 * i)));
  for (int i = 0; i < 8; ++i) sizes.push_back(static_cast<uint8_t>(kSize >> (8 * i)));
  m.ext = {{0x42, sizes}};

  kit::Host host;
  kit::MemoryStream stream(kit::Build({m, kit::Stored("NEXT", "next member")}));
  ASSERT_EQ(host.Open(stream), LZHF_OK);
  ASSERT_EQ(host.ReadAll(stream), 0);
  auto members = host.recorder.Members();
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].size, 0xFFFFFFFFu);
  kit::CountingWriter writer;  // holds the filter to writes of 1 to 8192 bytes
  kit::Progress progress;
  LzhMemHandle block = kit::NewRequest(writer.writer(), 0);
  int16_t err = -1;
  EXPECT_EQ(
      host.module.Fn<VwDoSpecialFn>(LZHF_ENTRY_DO_SPECIAL)(
          stream.stream(), block, &kit::Progress::Routine, progress.user(), &err, 0, host.proc),
      0);
  LzhMemFree(block);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(writer.bytes, kSize);
  ASSERT_FALSE(progress.reports.empty());
  EXPECT_EQ(progress.reports.back(), 100u);
  for (size_t i = 1; i < progress.reports.size(); ++i)
    ASSERT_LE(progress.reports[i - 1], progress.reports[i]) << "report " << i;
  // One report per full window of 8192 bytes, then the final one; the
  // report at 2^32 bytes is 99, a share of the whole size.
  ASSERT_EQ(progress.reports.size(), kSize / 8192 + 1);
  EXPECT_EQ(progress.reports[(uint64_t{1} << 32) / 8192 - 1], 99u);
}

}  // namespace
