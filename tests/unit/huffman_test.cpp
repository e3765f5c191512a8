// SPDX-License-Identifier: MIT
// The bit reader, the CRC and the table builder at their internal interfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "archive/crc16.h"
#include "archive_builder.h"
#include "decoders/bit_reader.h"
#include "decoders/huffman_table.h"
#include "unit_proc.h"

namespace {

using kit::Bytes;

TEST(BitReader, LooksAheadSixteenBitsThenSuppliesZeros) {
  kit::UnitRun p(Bytes{0xAB, 0xCD, 0xEF, 0x12, 0x99, 0x99});
  lzhf::BitState bits = lzhf::StartInput(*p, 4);
  lzhf::StartBits(*p, bits);
  EXPECT_EQ(lzhf::Peek(*p, bits, 16), 0xABCDu);
  EXPECT_EQ(lzhf::Get(*p, bits, 3), 5u);
  EXPECT_EQ(lzhf::Peek(*p, bits, 16), 0x5E6Fu);
  EXPECT_EQ(lzhf::Get(*p, bits, 16), 0x5E6Fu);
  EXPECT_EQ(lzhf::Peek(*p, bits, 16), 0x7890u);  // the last three bits lie past the data
  EXPECT_FALSE(lzhf::ConsumedPastEnd(*p, bits));
  EXPECT_EQ(lzhf::Get(*p, bits, 0), 0u);
  EXPECT_EQ(lzhf::Get(*p, bits, 16), 0x7890u);
  EXPECT_TRUE(lzhf::ConsumedPastEnd(*p, bits));
  EXPECT_EQ(p.stream.position(), 4u);  // never reads beyond the compressed size
  EXPECT_EQ(p->failed, 0);
}

TEST(BitReader, SizesOneAndZero) {
  kit::UnitRun one(Bytes{0x01, 0xFF});
  lzhf::BitState bits = lzhf::StartInput(*one, 1);
  lzhf::StartBits(*one, bits);
  EXPECT_EQ(lzhf::Peek(*one, bits, 16), 0x0100u);
  EXPECT_EQ(one.stream.reads, 1);

  kit::UnitRun none(Bytes{0xFF});
  bits = lzhf::StartInput(*none, 0);
  lzhf::StartBits(*none, bits);
  EXPECT_EQ(none.stream.reads, 0);
  EXPECT_EQ(lzhf::Get(*none, bits, 16), 0u);
}

TEST(BitReader, AStreamEndingInsideTheDataIsDamage) {
  kit::UnitRun p(Bytes{0x11, 0x22});
  lzhf::BitState bits = lzhf::StartInput(*p, 10);
  lzhf::StartBits(*p, bits);
  EXPECT_EQ(lzhf::Get(*p, bits, 16), 0x1122u);
  EXPECT_EQ(p->failed, 1);
}

// The reader's one guarantee, across the I/O buffer's blocks (the wide
// refill inside a block, byte by byte at its end) and past the data's end:
// after Ensure(n) at least n bits are in hand, and they are the stream's
// bits, then zeros.  A Refill may come at any time, with any bits in hand
// (the 32-bit loops refill before each item without a test): right after
// the start, after the byte-by-byte refill, after consuming nothing.
TEST(BitReader, EnsureHoldsAcrossBlocksAndPastTheEnd) {
  Bytes data(2 * 8192 + 3001);
  std::mt19937 r(11);
  for (auto &b : data) b = static_cast<uint8_t>(r());
  Bytes stream = data;
  stream.insert(stream.end(), 64, 0xFF);  // the next member: never read
  kit::UnitRun p(stream);
  lzhf::BitState bits = lzhf::StartInput(*p, static_cast<uint32_t>(data.size()));
  lzhf::StartBits(*p, bits);
  lzhf::Refill(*p, bits);
  auto bitAt = [&](uint64_t i) {
    return i / 8 < data.size() ? (data[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1 : 0;
  };
  uint64_t at = 0;
  while (at < data.size() * 8 + 300) {
    const int n = 1 + static_cast<int>(r() % lzhf::kMaxEnsure);
    if (r() % 3) {
      lzhf::Ensure(*p, bits, n);
    } else {
      lzhf::Refill(*p, bits);
    }
    ASSERT_GE(bits.count, n) << "at bit " << at;
    ASSERT_LT(bits.count, lzhf::kWordBits) << "at bit " << at;
    const int k = static_cast<int>(r() % (std::min(n, 32) + 1));
    if (k == 0) continue;
    const uint32_t got = static_cast<uint32_t>(bits.bits >> (lzhf::kWordBits - k));
    uint32_t expect = 0;
    for (int i = 0; i < k; ++i) expect = expect << 1 | static_cast<uint32_t>(bitAt(at + i));
    ASSERT_EQ(got, expect) << "at bit " << at << ", " << k << " bits";
    lzhf::Consume(bits, k);
    at += static_cast<uint64_t>(k);
  }
  EXPECT_TRUE(lzhf::ConsumedPastEnd(*p, bits));
  EXPECT_EQ(p.stream.position(), data.size());
  EXPECT_EQ(p.stream.reads, 3);  // one per block of 8192
  EXPECT_EQ(p->failed, 0);
}

TEST(Crc16, MatchesTheArchiveFormatsCrc) {
  const char *check = "123456789";
  EXPECT_EQ(lzhf::UpdateCrc16(0, reinterpret_cast<const uint8_t *>(check), 9), 0xBB3D);
  Bytes data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
  // Every length and alignment agrees with the bytewise definition, whichever
  // form the processor runs.
  Bytes big(9000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  for (size_t start = 0; start < 4; ++start)
    for (size_t n = 0; n < 700; n += 1 + n / 8) {
      Bytes piece(big.begin() + static_cast<long>(start),
                  big.begin() + static_cast<long>(start + n));
      for (uint16_t init : {uint16_t{0}, uint16_t{0xBEEF}}) {
        uint16_t expect = init;
        for (uint8_t b : piece) {
          expect ^= b;
          for (int k = 0; k < 8; ++k)
            expect = (expect & 1) ? static_cast<uint16_t>((expect >> 1) ^ 0xA001)
                                  : static_cast<uint16_t>(expect >> 1);
        }
        ASSERT_EQ(lzhf::UpdateCrc16(init, piece.data(), n), expect) << start << " " << n;
        ASSERT_EQ(lzhf::TableCrc16(init, piece.data(), n), expect) << start << " " << n;
      }
    }
  EXPECT_EQ(lzhf::UpdateCrc16(0, big.data(), big.size()),
            lzhf::TableCrc16(0, big.data(), big.size()));
  for (size_t split : {0u, 1u, 7u, 8u, 9u, 500u}) {
    uint16_t c = lzhf::UpdateCrc16(0, data.data(), split);
    c = lzhf::UpdateCrc16(c, data.data() + split, data.size() - split);
    EXPECT_EQ(c, kit::Crc16(data)) << split;
  }
}

struct Built {
  bool ok;
  std::vector<uint16_t> table;
  uint16_t *left, *right;
};

Built Build(kit::UnitRun &p, const std::vector<uint8_t> &lengths, int tbits,
            int limit = lzhf::kLongCodeNodes, uint16_t fill = 0xBEEF) {
  static std::vector<uint8_t> keep;
  keep = lengths;
  Built b;
  b.table.assign(size_t{1} << tbits, fill);
  lzhf::HuffmanCode code{static_cast<int>(lengths.size()), keep.data(), tbits, b.table.data(),
                         limit};
  b.ok = lzhf::BuildLookupTable(*p, code);
  b.left = lzhf::Buffer<uint16_t>(*p, lzhf::kLeft);
  b.right = lzhf::Buffer<uint16_t>(*p, lzhf::kRight);
  return b;
}

TEST(BuildLookupTable, WorkedExamples) {
  kit::UnitRun p;
  // Entries give (symbol << 6) | length; a node entry 0x8000 | node.
  auto E = [](int symbol, int length) { return lzhf::TableEntry(symbol, length); };
  Built a = Build(p, {1, 2, 3, 3}, 8);
  ASSERT_TRUE(a.ok);
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(a.table[i], i < 128 ? E(0, 1) : i < 192 ? E(1, 2) : i < 224 ? E(2, 3) : E(3, 3));

  Built b = Build(p, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10}, 8);
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.table[254], E(7, 8));
  EXPECT_EQ(b.table[255], 0x8000 | 11);
  EXPECT_EQ(b.left[11], 8);
  EXPECT_EQ(b.right[11], 12);
  EXPECT_EQ(b.left[12], 9);
  EXPECT_EQ(b.right[12], 10);

  Built c = Build(p, {0, 1, 0}, 8);
  ASSERT_TRUE(c.ok);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(c.table[i], i < 128 ? E(1, 1) : 0);

  // No codes at all: every entry reads symbol 0 of no bits.  What the table
  // held before (here 0x01FE, symbol 7 of 62 bits, as another use of the
  // buffer may leave it) must not stay: such an entry consumed more bits
  // than the reader holds.
  Built d = Build(p, std::vector<uint8_t>(19, 0), 8, lzhf::kLongCodeNodes, 0x01FE);
  ASSERT_TRUE(d.ok);
  for (uint16_t e : d.table) EXPECT_EQ(e, 0);
}

TEST(BuildLookupTable, RefusesListsThatAreNotPrefixCodes) {
  kit::UnitRun p;
  EXPECT_FALSE(Build(p, {1, 1, 1}, 8).ok);  // over-subscribed
  EXPECT_FALSE(Build(p, {1, 2, 2, 3}, 8).ok);
  EXPECT_FALSE(Build(p, {17, 1}, 8).ok);                           // longer than 16
  EXPECT_FALSE(Build(p, std::vector<uint8_t>(14, 16), 8, 20).ok);  // nodes past the limit
  EXPECT_TRUE(Build(p, std::vector<uint8_t>(14, 16), 8).ok);       // incomplete but sound
  // Long codes only: the whole table is cleared, nothing stale stays.
  Built longOnly = Build(p, {9, 9}, 8);
  ASSERT_TRUE(longOnly.ok);
  EXPECT_EQ(longOnly.table[0], 0x8000 | 2);  // the node of both codes
  for (int i = 1; i < 256; ++i) EXPECT_EQ(longOnly.table[i], 0);
}

// A complete 510-symbol code decodes every symbol back through the table
// and the overflow tree.
TEST(BuildLookupTable, DecodesEverySymbolOfALongCode) {
  // A complete code: 254 codes of 8 bits (65024/65536 of the code space),
  // then 252 of 15 bits, one of 14, two of 16 and one more of 15 (512/65536).
  std::vector<uint8_t> codeLengths(510, 15);
  for (int i = 0; i < 254; ++i) codeLengths[static_cast<size_t>(i * 2 % 510)] = 8;
  codeLengths[1] = 14;
  codeLengths[3] = 16;
  codeLengths[5] = 16;
  uint32_t kraft = 0;
  for (uint8_t l : codeLengths) kraft += 1u << (16 - l);
  ASSERT_EQ(kraft, 65536u);
  kit::UnitRun p;
  Built b = Build(p, codeLengths, 12);
  ASSERT_TRUE(b.ok);
  // Encode each coded symbol canonically and decode it.
  uint32_t next[18] = {};
  uint32_t count[18] = {};
  for (uint8_t l : codeLengths) ++count[l];
  count[0] = 0;
  uint32_t code = 0;
  for (int l = 1; l <= 16; ++l) {
    code = (code + count[l - 1]) << 1;
    next[l] = code;
  }
  static std::vector<uint8_t> keep;
  keep = codeLengths;
  lzhf::HuffmanCode hc{510, keep.data(), 12, b.table.data(), lzhf::kLongCodeNodes};
  constexpr size_t kTreeBytes = lzhf::kLongCodeNodes * sizeof(uint16_t);
  for (int s = 0; s < 510; ++s) {
    SCOPED_TRACE(s);
    int l = codeLengths[s];
    uint32_t c = next[l]++;
    Bytes bits = {static_cast<uint8_t>((c << (16 - l)) >> 8), static_cast<uint8_t>(c << (16 - l)),
                  0, 0};
    kit::UnitRun q(bits);
    std::memcpy(lzhf::Buffer<uint16_t>(*q, lzhf::kLeft), b.left, kTreeBytes);
    std::memcpy(lzhf::Buffer<uint16_t>(*q, lzhf::kRight), b.right, kTreeBytes);
    lzhf::BitState reader = lzhf::StartInput(*q, 4);
    lzhf::StartBits(*q, reader);
    const int before = reader.count;
    EXPECT_EQ(lzhf::DecodeSymbol(*q, reader, hc), static_cast<uint32_t>(s));
    EXPECT_EQ(before - reader.count, l);  // exactly the code's bits consumed
  }
}

}  // namespace
