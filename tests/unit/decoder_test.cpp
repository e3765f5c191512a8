// SPDX-License-Identifier: MIT
// The method decoders at their internal interfaces: the adaptive trees'
// worked examples, the fixed position tables and hand-made block headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "archive_builder.h"
#include "bit_writer.h"
#include "decoders/adaptive.h"
#include "decoders/lh3.h"
#include "decoders/static_huffman.h"
#include "extract/driver.h"
#include "extract/request.h"
#include "unit_proc.h"

namespace {

using kit::Bytes;

// The code of a leaf symbol in the tree rooted at root: a 1 bit leads to
// child - 1, a 0 bit to child.
std::string CodeOf(lzhf::MemberRun &proc, int leaf, int root) {
  lzhf::AdaptiveTree t(proc);
  std::string code;
  int node = t.leafNode[leaf];
  while (node != root) {
    int parent = t.parent[node];
    code.insert(code.begin(), node == t.child[parent] - 1 ? '1' : '0');
    node = parent;
  }
  return code;
}

// A fresh "-lh1-" or "-lh2-" member's trees, as its start-up builds them.
void StartTree(kit::UnitRun &p, bool lh2) {
  lzhf::BitState bits = lzhf::StartInput(*p, 0);
  if (lh2)
    lzhf::StartLh2(*p, bits);
  else
    lzhf::StartLh1(*p, bits);
}

TEST(AdaptiveTree, FreshLh1Tree) {
  kit::UnitRun p;
  StartTree(p, false);
  lzhf::AdaptiveTree t(*p);
  EXPECT_EQ(t.freq[0], 314);
  EXPECT_EQ(p->decoder.escapeSymbol, 512);
  EXPECT_EQ(p->decoder.poolIndex, 16);
  for (int s = 0; s < 314; ++s) EXPECT_EQ(CodeOf(*p, s, 0).size(), s <= 115 ? 9u : 8u) << s;
  EXPECT_EQ(CodeOf(*p, 0, 0), "110001100");
  EXPECT_EQ(CodeOf(*p, 313, 0), "11000101");

  lzhf::UpdateSymbol(*p, 0);
  EXPECT_EQ(CodeOf(*p, 0, 0), "11000101");
  EXPECT_EQ(t.freq[t.leafNode[0]], 2);
  EXPECT_EQ(t.freq[0], 315);
  lzhf::UpdateSymbol(*p, 0);
  EXPECT_EQ(CodeOf(*p, 0, 0), "1100001");
  EXPECT_EQ(t.freq[t.leafNode[0]], 3);
}

TEST(AdaptiveTree, FreshLh2TreeAndEscape) {
  kit::UnitRun p;
  StartTree(p, true);
  EXPECT_EQ(p->decoder.escapeSymbol, 285);
  for (int s = 0; s < 286; ++s) EXPECT_EQ(CodeOf(*p, s, 0).size(), s <= 59 ? 9u : 8u) << s;
  EXPECT_EQ(CodeOf(*p, 0, 0), "111000100");
}

TEST(AdaptiveTree, RebuildHalvesAtTheLimit) {
  kit::UnitRun p;
  StartTree(p, false);
  lzhf::AdaptiveTree t(*p);
  // Count symbol 5 until the root reaches 0x7FFF, then once more to 0x8000:
  // no rebuild yet; the next update rebuilds first.
  while (t.freq[0] < 0x7FFF) lzhf::UpdateSymbol(*p, 5);
  lzhf::UpdateSymbol(*p, 5);
  EXPECT_EQ(t.freq[0], 0x8000);
  uint16_t before = t.freq[t.leafNode[5]];
  lzhf::UpdateSymbol(*p, 7);
  EXPECT_EQ(t.freq[t.leafNode[5]], (before + 1) / 2);
  EXPECT_EQ(t.freq[t.leafNode[7]], 2);  // (1 + 1) / 2, then counted
  EXPECT_EQ(p->failed, 0);
  // The rebuilt tree is consistent: every internal node sums its children.
  for (int i = 0; i < 2 * 314 - 1; ++i) {
    if (t.child[i] >= 0) {
      EXPECT_EQ(t.freq[i], t.freq[t.child[i]] + t.freq[t.child[i] - 1]) << i;
    }
    if (i > 0) {
      EXPECT_LE(t.freq[i], t.freq[i - 1]) << i;
    }
  }
}

constexpr int kRoot = lzhf::kPositionRoot;
constexpr int kLeaf0 = lzhf::kPositionLeafBase;  // the leaf symbol of position code 0

TEST(AdaptiveTree, PositionTreeGrowth) {
  kit::UnitRun p;
  StartTree(p, true);
  lzhf::AdaptiveTree t(*p);
  lzhf::UpdatePosition(*p, 0);  // the root is the only leaf: only counted
  EXPECT_EQ(p->decoder.positionTotal, 1);
  EXPECT_EQ(t.freq[kRoot], 1);
  lzhf::AddPositionLeaf(*p, 1);
  EXPECT_EQ(t.leafNode[kLeaf0], kRoot + 1);
  EXPECT_EQ(t.leafNode[kLeaf0 + 1], kRoot + 2);
  EXPECT_EQ(t.freq[kRoot + 1], 1);
  EXPECT_EQ(t.freq[kRoot + 2], 1);
  EXPECT_EQ(t.block[kRoot + 1], t.block[kRoot + 2]);
  EXPECT_EQ(t.leader[t.block[kRoot + 1]], kRoot + 1);
  EXPECT_EQ(CodeOf(*p, kLeaf0, kRoot), "1");
  EXPECT_EQ(CodeOf(*p, kLeaf0 + 1, kRoot), "0");
  EXPECT_EQ(t.freq[kRoot], 0xFFFF);
  EXPECT_EQ(p->decoder.positionTotal, 2);
}

// The position tree's codes and counts after each step, worked by hand from
// the tree rules (increment with exchange, growth), not from the decoder.
struct PositionStep {
  const char *what;
  std::function<void(lzhf::MemberRun &)> step;
  const char *codes[3];  // of position codes 0, 1 and 2 ("" while absent)
  uint16_t counts[3];
  uint16_t total;  // positionTotal
};

void CheckPositionSteps(kit::UnitRun &p, const std::vector<PositionStep> &steps) {
  lzhf::AdaptiveTree t(*p);
  for (const PositionStep &s : steps) {
    SCOPED_TRACE(s.what);
    s.step(*p);
    ASSERT_EQ(p->failed, 0);
    for (int c = 0; c < 3; ++c) {
      if (!*s.codes[c]) continue;
      EXPECT_EQ(CodeOf(*p, kLeaf0 + c, kRoot), s.codes[c]) << "code " << c;
      EXPECT_EQ(t.freq[t.leafNode[kLeaf0 + c]], s.counts[c]) << "code " << c;
    }
    EXPECT_EQ(p->decoder.positionTotal, s.total);
    EXPECT_EQ(t.freq[kRoot], 0xFFFF);  // pinned once the tree has grown
  }
}

auto Add(int code) {
  return [code](lzhf::MemberRun &proc) { lzhf::AddPositionLeaf(proc, code); };
}
auto Count(int code, int times = 1) {
  return [code, times](lzhf::MemberRun &proc) {
    for (int i = 0; i < times; ++i) lzhf::UpdatePosition(proc, code);
  };
}

TEST(AdaptiveTree, PositionTreeExchanges) {
  kit::UnitRun p;
  StartTree(p, true);
  CheckPositionSteps(p, {
                            // Code 1 joins code 0's block of count 1 and is counted once.
                            {"grow code 1", Add(1), {"1", "0", ""}, {1, 1, 0}, 1},
                            // Code 1 trades places with its block's leader, code 0.
                            {"count code 1", Count(1), {"0", "1", ""}, {1, 2, 0}, 2},
                            // The last leaf (code 0) splits into itself and code 2.
                            {"grow code 2", Add(2), {"01", "1", "00"}, {1, 2, 1}, 3},
                            // Code 2 trades with code 0, then its parent (count 2) with code 1.
                            {"count code 2", Count(2), {"10", "0", "11"}, {1, 2, 2}, 4},
                        });
}

// The same steps with the node arrays past the position tree zeroed, as
// Windows may leave fresh memory (the test builds fill it with 0xDD).  A
// new leaf's count, 0, then equals that of the node past the tree's last,
// so the frequencies alone do not tell that the last node is alone in its
// block: the update must see that it is the last.
TEST(AdaptiveTree, PositionTreeExchangesWithTheMemoryPastTheTreeZeroed) {
  kit::UnitRun p;
  StartTree(p, true);
  lzhf::AdaptiveTree t(*p);
  for (int16_t *a : {t.child, t.parent, t.block, t.leader})
    std::fill(a + kRoot + 1, a + lzhf::kAdaptiveNodes, int16_t{0});
  std::fill(t.freq + kRoot + 1, t.freq + lzhf::kAdaptiveNodes, uint16_t{0});
  CheckPositionSteps(p, {
                            {"grow code 1", Add(1), {"1", "0", ""}, {1, 1, 0}, 1},
                            {"count code 1", Count(1), {"0", "1", ""}, {1, 2, 0}, 2},
                            {"grow code 2", Add(2), {"01", "1", "00"}, {1, 2, 1}, 3},
                            {"count code 2", Count(2), {"10", "0", "11"}, {1, 2, 2}, 4},
                        });
}

// The position tree is rebuilt by the update that finds positionTotal at
// 0x8000, not before: the leaf counts are halved (rounding up), the leaves
// laid out again (a leaf whose count equals that of the new internal node
// goes after it) and positionTotal set to their sum.
TEST(AdaptiveTree, PositionTreeRebuildsAtTheLimit) {
  kit::UnitRun p;
  StartTree(p, true);
  lzhf::AdaptiveTree t(*p);
  CheckPositionSteps(p, {
                            {"grow code 1", Add(1), {"1", "0", ""}, {1, 1, 0}, 1},
                            {"count code 1", Count(1), {"0", "1", ""}, {1, 2, 0}, 2},
                            {"grow code 2", Add(2), {"01", "1", "00"}, {1, 2, 1}, 3},
                            {"count code 2", Count(2), {"10", "0", "11"}, {1, 2, 2}, 4},
                            {"count code 2 to 0x4001", Count(2, 0x3FFF), {"", "", ""}, {}, 0x4003},
                            {"count code 1 to 0x3FFF, the total to 0x8000",
                             Count(1, 0x3FFD),
                             {"", "", ""},
                             {},
                             0x8000},
                        });
  EXPECT_EQ(t.freq[t.leafNode[kLeaf0]], 1);
  EXPECT_EQ(t.freq[t.leafNode[kLeaf0 + 1]], 0x3FFF);
  EXPECT_EQ(t.freq[t.leafNode[kLeaf0 + 2]], 0x4001);
  CheckPositionSteps(
      p,
      {
          // Halved: 0x2001, 0x2000 and 1, summing to 0x4002; code 0 then counted.
          {"count code 0: rebuild first", Count(0), {"10", "11", "0"}, {2, 0x2000, 0x2001}, 0x4003},
      });
  EXPECT_EQ(t.freq[kRoot + 1], 0x2002);  // the parent of codes 1 and 0
}

// The table of the symbol tree's top levels (the value reached, the bits
// used and the nodes passed) against walks from the root,
// after every update of long skewed sequences (exchanges near the root, the
// rebuilds at 0x8000, and for "-lh2-" the position tree growing beside it).
TEST(AdaptiveTree, SymbolCacheFollowsTheTree) {
  for (bool lh2 : {false, true}) {
    SCOPED_TRACE(lh2 ? "lh2" : "lh1");
    kit::UnitRun p;
    StartTree(p, lh2);
    const int n = p->decoder.symbolCount;
    lzhf::AdaptiveTree t(*p);
    lzhf::SymbolCache cache(*p);
    std::mt19937 engine(lh2 ? 5 : 3);
    int leaves = 1, refills = 0;
    for (int i = 0; i < 70000; ++i) {
      // A few symbols common, the rest rare; which ones drifts over time.
      int s = static_cast<int>(engine() % n);
      if (engine() % 4) s = static_cast<int>((i / 5000 * 37 + engine() % 24) % n);
      lzhf::UpdateSymbol(*p, s);
      if (lh2 && i % 3 == 0) {
        if (leaves < 127 && engine() % 40 == 0) {
          lzhf::AddPositionLeaf(*p, leaves++);
        } else {
          lzhf::UpdatePosition(*p, static_cast<int>(engine() % leaves));
        }
      }
      ASSERT_EQ(p->failed, 0);
      if (!p->decoder.symbolCacheValid) {
        lzhf::FillSymbolCache(*p);  // as the next walk does
        ++refills;
      }
      for (int x = 0; x < (1 << lzhf::kCacheBits); ++x) {
        int at = 0, node = t.child[0], depth = 0;
        while (node >= 0 && depth < lzhf::kCacheBits) {
          at = node - ((x >> (lzhf::kCacheBits - 1 - depth)) & 1);
          node = t.child[at];
          ++depth;
          // The row of nodes the walk passes, which the update climbs.
          ASSERT_EQ(cache.path[x * lzhf::kPathRow + depth - 1], at)
              << "update " << i << " pattern " << x << " depth " << depth;
        }
        ASSERT_EQ(cache.value[x], node) << "update " << i << " pattern " << x;
        ASSERT_EQ(cache.used[x], depth) << "update " << i << " pattern " << x;
      }
    }
    // The sequence passed the rebuild limit: the table was filled whole again.
    EXPECT_GE(refills, 2);
  }
}

// Position requests add leaves on the schedule: code k once more than 64*k
// bytes have been decoded.
TEST(AdaptivePosition, GrowthSchedule) {
  struct Case {
    uint32_t decoded;
    int lastNode;
  } cases[] = {{64, kRoot},
               {65, kRoot + 2},
               {200, kRoot + 6},
               {8129, kRoot + 2 * 127},
               {100000, kRoot + 2 * 127}};
  for (const Case &c : cases) {
    kit::UnitRun p(Bytes(64, 0));
    lzhf::BitState bits = lzhf::StartInput(*p, 64);
    lzhf::StartLh2(*p, bits);
    p->decoder.decodedCount = c.decoded;
    lzhf::AdaptivePosition(*p, bits);
    EXPECT_EQ(p->decoder.lastPositionNode, c.lastNode) << c.decoded;
    if (c.decoded == 200) {
      EXPECT_EQ(p->decoder.nextGrowth, 256u);
    }
    if (c.decoded > 8128) {
      EXPECT_EQ(p->decoder.nextGrowth, 0xFFFFFFFFu);
    }
  }
}

TEST(Adaptive, Lh1FirstSymbolFromTheInitialTree) {
  kit::BitWriter b;
  b.Put(0b110001100, 9);
  kit::UnitRun p(b.Bytes());
  lzhf::BitState bits = lzhf::StartInput(*p, static_cast<uint32_t>(b.Bytes().size()));
  lzhf::StartLh1(*p, bits);
  int before = bits.count;
  EXPECT_EQ(lzhf::AdaptiveSymbol(*p, bits), 0u);
  EXPECT_EQ(bits.count, before - 9);
}

TEST(FixedPositions, TablesGiveTheListedLengths) {
  kit::UnitRun p;
  lzhf::LoadFixedPositionLengths(*p, 0);
  const uint8_t *l = lzhf::Buffer<uint8_t>(*p, lzhf::kPositionLengths);
  auto expect0 = [](int i) {
    return i == 0 ? 3 : i < 4 ? 4 : i < 12 ? 5 : i < 24 ? 6 : i < 48 ? 7 : 8;
  };
  for (int i = 0; i < 64; ++i) EXPECT_EQ(l[i], expect0(i)) << i;
  lzhf::LoadFixedPositionLengths(*p, 1);
  auto expect1 = [](int i) {
    return i == 0 ? 2 : i < 3 ? 4 : i < 6 ? 5 : i < 13 ? 6 : i < 31 ? 7 : i < 78 ? 8 : 9;
  };
  for (int i = 0; i < 128; ++i) EXPECT_EQ(l[i], expect1(i)) << i;
}

// "-lh3-": a block header whose symbol part is three present zero lengths
// (single symbol v) and whose explicit position part is three 1s (single
// position code).
TEST(Lh3, SingleSymbolAndSinglePositionBlock) {
  kit::BitWriter b;
  b.Put(4, 16);  // four symbols
  b.Put(1, 1).Put(0, 4).Put(1, 1).Put(0, 4).Put(1, 1).Put(0, 4);
  b.Put(285, 9);                                          // every symbol is the escape
  b.Put(1, 1);                                            // explicit position lengths
  b.Put(1, 4).Put(1, 4).Put(1, 4).Put(127, 7);            // every position code is 127
  for (int i = 0; i < 4; ++i) b.Put(0xFF, 8).Put(63, 6);  // escape bits, then 6 position bits
  kit::UnitRun p(b.Bytes());
  lzhf::BitState bits = lzhf::StartInput(*p, static_cast<uint32_t>(b.Bytes().size()));
  lzhf::Lh3Method::Start(*p, bits);
  lzhf::Lh3Method::Local local;
  lzhf::Lh3Method::Bind(*p, local);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lzhf::Lh3Method::Symbol(*p, bits, local), 540u);
    EXPECT_EQ(lzhf::Lh3Method::Position(*p, bits, local), 8191u);
  }
  EXPECT_EQ(local.blockRemaining, 0u);
  EXPECT_FALSE(lzhf::ConsumedPastEnd(*p, bits));
}

TEST(Lh3, SingleSymbolOutsideTheAlphabetIsDamage) {
  kit::BitWriter b;
  b.Put(4, 16);
  b.Put(1, 1).Put(0, 4).Put(1, 1).Put(0, 4).Put(1, 1).Put(0, 4);
  b.Put(300, 9);
  b.Put(0, 1);
  kit::UnitRun p(b.Bytes());
  lzhf::BitState bits = lzhf::StartInput(*p, static_cast<uint32_t>(b.Bytes().size()));
  lzhf::Lh3Method::Start(*p, bits);
  lzhf::Lh3Method::Local local;
  lzhf::Lh3Method::Bind(*p, local);
  EXPECT_EQ(lzhf::Lh3Method::Symbol(*p, bits, local), lzhf::kCorrupt);
}

// "-lh5-" block headers that break the code tables' limits are refused.
TEST(Lh5, DamagedBlockHeadersAreRefused) {
  struct Case {
    const char *what;
    kit::BitWriter bits;
  };
  std::vector<Case> cases;
  {
    kit::BitWriter b;  // length code single value 25: beyond 19 symbols
    b.Put(10, 16).Put(0, 5).Put(25, 5);
    cases.push_back({"single length-code value 25", b});
  }
  {
    kit::BitWriter b;  // length code of 31 lengths for 19 symbols
    b.Put(10, 16).Put(31, 5);
    for (int i = 0; i < 40; ++i) b.Put(1, 3);
    cases.push_back({"count above the alphabet", b});
  }
  {
    kit::BitWriter b;  // a unary length of 20
    b.Put(10, 16).Put(1, 5).Put(0xFFFF, 16).Put(0, 8);
    cases.push_back({"length above 16", b});
  }
  {
    kit::BitWriter b;  // single length code 0, symbol code single value 510
    b.Put(10, 16).Put(0, 5).Put(0, 5).Put(0, 9).Put(510, 9);
    cases.push_back({"single symbol 510", b});
  }
  {
    kit::BitWriter b;  // lengths 1,1,1: over-subscribed length code
    b.Put(10, 16).Put(3, 5).Put(1, 3).Put(1, 3).Put(1, 3).Put(0, 2);
    cases.push_back({"over-subscribed length code", b});
  }
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.bits.Put(0, 32);
    Bytes data = c.bits.Bytes();
    kit::UnitRun p(data);
    lzhf::BitState bits = lzhf::StartInput(*p, static_cast<uint32_t>(data.size()));
    lzhf::Lh5Method<13>::Start(*p, bits);
    lzhf::Lh5Method<13>::Local local;
    lzhf::Lh5Method<13>::Bind(*p, local);
    EXPECT_EQ(lzhf::Lh5Method<13>::Symbol(*p, bits, local), lzhf::kCorrupt);
  }
}

// The position codes of the four static Huffman methods: 14 codes with a
// 4-bit count ("-lh5-", 8 KiB), 16 and 17 with a 5-bit count ("-lh6-" 32 KiB,
// "-lh7-" 64 KiB).  Each block here has a single-valued length code and a
// single-valued symbol code (509: a match of 256), so that only its position
// code varies.
struct PositionCase {
  const char *what;
  int np, pbits;
  std::function<void(kit::BitWriter &)> positions;  // the position code, then the item's bits
  uint32_t position;  // what the first item's position is; kCorrupt: the header is refused
};

template <int WindowBits>
void CheckPositionCase(const PositionCase &c) {
  using Method = lzhf::Lh5Method<WindowBits>;
  ASSERT_EQ(Method::kPositions, c.np);
  kit::BitWriter b;
  b.Put(10, 16);            // ten symbols in the block
  b.Put(0, 5).Put(0, 5);    // length code: the single value 0
  b.Put(0, 9).Put(509, 9);  // symbol code: the single value 509
  c.positions(b);
  b.Put(0, 32);
  Bytes data = b.Bytes();
  kit::UnitRun p(data);
  lzhf::BitState bits = lzhf::StartInput(*p, static_cast<uint32_t>(data.size()));
  Method::Start(*p, bits);
  typename Method::Local local;
  Method::Bind(*p, local);
  const uint32_t s = Method::Symbol(*p, bits, local);
  if (c.position == lzhf::kCorrupt) {
    EXPECT_EQ(s, lzhf::kCorrupt);
    return;
  }
  ASSERT_EQ(s, 509u);
  EXPECT_EQ(Method::Position(*p, bits, local), c.position);
}

TEST(Lh5, PositionCodesOfEachWindow) {
  auto single = [](int pbits, uint32_t v, int extra, uint32_t extraBits) {
    return [=](kit::BitWriter &b) {
      b.Put(0, pbits).Put(v, pbits);  // count 0: the single value v
      b.Put(extraBits, extra);
    };
  };
  // Lengths (3 bits each, all below 7) of a complete code whose last symbol
  // has the all-ones code; then that code and the extra bits.
  auto full = [](int pbits, std::vector<int> lengths, int extra, uint32_t extraBits) {
    return [=](kit::BitWriter &b) {
      b.Put(static_cast<uint32_t>(lengths.size()), pbits);
      for (int l : lengths) b.Put(static_cast<uint32_t>(l), 3);
      b.Put((1u << lengths.back()) - 1, lengths.back());
      b.Put(extraBits, extra);
    };
  };
  std::vector<int> lengths14(14, 4), lengths16(16, 4), lengths17(17, 4);
  lengths14[0] = lengths14[1] = 3;
  lengths17[15] = lengths17[16] = 5;
  // A count beyond the alphabet, of lengths whose first np make a full code:
  // only the count tells them from a valid header.
  auto beyond = [](std::vector<int> lengths, size_t count) {
    lengths.resize(count, 4);
    return lengths;
  };
  const PositionCase lh5[] = {
      {"-lh5-: farthest single position", 14, 4, single(4, 13, 12, 0xFFF), 8191},
      {"-lh5-: last code of a full code", 14, 4, full(4, lengths14, 12, 0x555), 4096 + 0x555},
      {"-lh5-: single position 14", 14, 4, single(4, 14, 0, 0), lzhf::kCorrupt},
      {"-lh5-: count 15", 14, 4, full(4, beyond(lengths14, 15), 0, 0), lzhf::kCorrupt},
  };
  const PositionCase lh6[] = {
      {"-lh6-: farthest single position", 16, 5, single(5, 15, 14, 0x3FFF), 32767},
      {"-lh6-: last code of a full code", 16, 5, full(5, lengths16, 14, 0x1555), 16384 + 0x1555},
      {"-lh6-: single position 16", 16, 5, single(5, 16, 0, 0), lzhf::kCorrupt},
      {"-lh6-: count 17", 16, 5, full(5, beyond(lengths16, 17), 0, 0), lzhf::kCorrupt},
  };
  const PositionCase lh7[] = {
      {"-lh7-: farthest single position", 17, 5, single(5, 16, 15, 0x7FFF), 65535},
      {"-lh7-: last code of a full code", 17, 5, full(5, lengths17, 15, 0x5555), 32768 + 0x5555},
      {"-lh7-: single position 17", 17, 5, single(5, 17, 0, 0), lzhf::kCorrupt},
      {"-lh7-: count 18", 17, 5, full(5, beyond(lengths17, 18), 0, 0), lzhf::kCorrupt},
      {"-lh7-: count 31", 17, 5, full(5, beyond(lengths17, 31), 0, 0), lzhf::kCorrupt},
  };
  for (const PositionCase &c : lh5) {
    SCOPED_TRACE(c.what);
    CheckPositionCase<13>(c);
  }
  for (const PositionCase &c : lh6) {
    SCOPED_TRACE(c.what);
    CheckPositionCase<15>(c);
  }
  for (const PositionCase &c : lh7) {
    SCOPED_TRACE(c.what);
    CheckPositionCase<16>(c);
  }
}

}  // namespace

namespace {

// The match copy against the byte-by-byte definition, for every kind of
// distance and length, in a window buffer as the driver lays it out (the
// dictionary, then the window): the match is copied, and no other byte of
// the buffer changes but the Chunk - 1 after the match (the copy's last
// piece, which the items after the match overwrite).  Chunk: the copy's
// step, 16 bytes (SSE2) or 8 (the i686 baseline); both are built on every
// target.
template <uint32_t Chunk>
void CheckMatchCopies() {
  std::mt19937 engine(42);
  auto r = [&engine] { return static_cast<uint32_t>(engine()); };
  constexpr uint32_t size = 1u << lzhf::kLh3WindowBits;
  for (int n = 0; n < 4000; ++n) {
    std::vector<uint8_t> buffer(lzhf::WindowBufferBytes(size));
    for (auto &b : buffer) b = static_cast<uint8_t>(r());
    const uint32_t length =
        lzhf::kLh3MinMatch + r() % (lzhf::kLongestMatch - lzhf::kLh3MinMatch + 1);
    // A match may start anywhere in the window, from up to a window back;
    // short distances (overlapping repeats) often.
    const uint32_t pos = size + r() % size;
    const uint32_t dist = 1 + r() % (n % 3 ? 40 : size);
    std::vector<uint8_t> expect = buffer;
    for (uint32_t i = 0; i < length; ++i) expect[pos + i] = expect[pos - dist + i];
    lzhf::CopyBehind<Chunk>(buffer.data() + pos, dist, length);
    const uint32_t slackEnd = pos + length + Chunk - 1;
    for (uint32_t i = pos + length; i < slackEnd; ++i) expect[i] = buffer[i];
    ASSERT_TRUE(buffer == expect) << "pos " << pos << " dist " << dist << " length " << length;
  }
}

// a * b as a 128-bit (high, low) pair, for any 64-bit target.
std::pair<uint64_t, uint64_t> Product(uint64_t a, uint32_t b) {
  const uint64_t low = (a & 0xFFFFFFFFu) * b, high = (a >> 32) * b;
  const uint64_t sum = low + (high << 32);
  return {(high >> 32) + (sum < low ? 1 : 0), sum};
}

// done * 100 / total, truncated, without overflow: the largest k with
// k * total <= done * 100.
uint32_t ExactPercent(uint64_t done, uint64_t total) {
  uint32_t k = 0;
  while (k < 100 && Product(total, k + 1) <= Product(done, 100)) ++k;
  return k;
}

// The progress of members up to the largest sizes a header can give: the
// percentage truncated, within one of the exact one where the sizes are
// scaled down (beyond 2^57), and 100 only at the end.
TEST(Driver, ProgressPercentUpToTheLargestSizes) {
  const uint64_t top = UINT64_MAX, half = uint64_t{1} << 63;
  for (uint64_t total : {uint64_t{1000}, UINT64_MAX / 100, UINT64_MAX / 100 + 1, half - 1, half,
                         half + 1, top - 1, top}) {
    for (uint64_t remaining :
         {total, total - 1, total / 2, total / 3, total / 100, uint64_t{1}, uint64_t{0}}) {
      SCOPED_TRACE(testing::Message() << total << " " << remaining);
      const uint32_t exact = ExactPercent(total - remaining, total);
      const uint32_t got = lzhf::Percent(total, remaining);
      EXPECT_LE(got, 100u);
      EXPECT_LE(got, exact + 1);
      EXPECT_GE(got + 1, exact);
      if (total <= UINT64_MAX / 100) {
        EXPECT_EQ(got, exact);
      }
      if (remaining == 0) {
        EXPECT_EQ(got, 100u);
      }
      if (remaining == total) {
        EXPECT_EQ(got, 0u);
      }
    }
  }
  EXPECT_EQ(lzhf::Percent(0, 0), 100u);
}

TEST(Driver, MatchCopyAgreesWithByteByByteCopies) {
  CheckMatchCopies<16>();
  CheckMatchCopies<8>();
}

}  // namespace
