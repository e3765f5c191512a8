/* SPDX-License-Identifier: MIT */
// "-lh1-" and "-lh2-": symbols (literals and match lengths) from the adaptive
// symbol tree; positions from the static "-lh1-" table, or for "-lh2-" from
// an adaptive position tree that gains a leaf for every 64 bytes of output.
#pragma once

#include <cstdint>

#include "core/member_run.h"
#include "decoders/adaptive_tree.h"
#include "decoders/bit_reader.h"
#include "decoders/corrupt.h"
#include "decoders/lh3.h"

namespace lzhf {

// Walks a tree from node to a leaf, one bit per level (a 1 bit to child - 1,
// a 0 bit to child); the leaf's symbol, or kCorrupt (the member failed) if
// the walk leaves the node arrays or does not end within the node count.
// The levels walked are added to levels.
inline uint32_t WalkFrom(MemberRun &run, BitState &bits, const int16_t *child, intptr_t node,
                         intptr_t &levels) {
  // Node numbers in full-width registers: each level is one subtraction and
  // one load.
  int depth = 0;
  while (node >= 0) {
    // Up to 16 levels from one look at the next 16 bits.
    if ((depth += 16) > kAdaptiveNodes + 16) return Fail(run, kCorrupt);
    uint32_t look = Peek(run, bits, 16);
    int used = 0;
    while (node >= 0 && used < 16) {
      if (static_cast<uintptr_t>(node - 1) >= static_cast<uintptr_t>(kAdaptiveNodes - 1))
        return Fail(run, kCorrupt);
      node = child[node - static_cast<intptr_t>((look >> (15 - used)) & 1)];
      ++used;
    }
    Consume(bits, used);
    levels += used;
  }
  return static_cast<uint32_t>(~node);
}

inline uint32_t WalkAdaptiveTree(MemberRun &run, BitState &bits, const int16_t *child, int root) {
  intptr_t levels = 0;
  return WalkFrom(run, bits, child, child[root], levels);
}

void StartLh1(MemberRun &run, BitState &bits);
void StartLh2(MemberRun &run, BitState &bits);

// A symbol from the symbol tree, counted: the walk's top levels from the
// cache, the rest as above.  In the decoding loop (which the compiler would
// otherwise call for each symbol).
__attribute__((always_inline)) inline uint32_t AdaptiveSymbol(MemberRun &run, BitState &bits,
                                                              const SymbolUpdate &update) {
  DecoderState &st = run.decoder;
  if (!st.symbolCacheValid) FillSymbolCache(run);
  const SymbolCache c(run);
  const uint32_t x = Peek(run, bits, 16) >> (16 - kCacheBits);
  const intptr_t node = c.value[x];
  intptr_t depth = c.used[x];
  const int16_t *const path = c.path + x * kPathRow;
  Consume(bits, static_cast<int>(depth));
  uint32_t s;
  if (node < 0) {
    s = static_cast<uint32_t>(~node);
    if (s >= static_cast<uint32_t>(st.symbolCount)) return Fail(run, kCorrupt);
    CountCachedSymbol(run, update, static_cast<int>(s), path, depth);
  } else {
    s = WalkFrom(run, bits, Buffer<int16_t>(run, kChild), node, depth);
    if (s >= static_cast<uint32_t>(st.symbolCount)) return Fail(run, kCorrupt);
    CountSymbol(run, update, static_cast<int>(s), path, depth);
  }
  if (run.failed) return kCorrupt;
  if (s == static_cast<uint32_t>(st.escapeSymbol)) s += Get(run, bits, kEscapeBits);
  return s;
}

inline uint32_t AdaptiveSymbol(MemberRun &run, BitState &bits) {
  return AdaptiveSymbol(run, bits, SymbolUpdate(run));
}

inline uint32_t AdaptivePosition(MemberRun &run, BitState &bits) {
  DecoderState &st = run.decoder;
  while (st.decodedCount > st.nextGrowth) {
    AddPositionLeaf(run, static_cast<int>(st.nextGrowth / kPositionGrowth));
    st.nextGrowth += kPositionGrowth;
    if (st.nextGrowth >= kPositionGrowthEnd) st.nextGrowth = 0xFFFFFFFFu;
  }
  const int16_t *const child = Buffer<int16_t>(run, kChild);
  const uint32_t code = WalkAdaptiveTree(run, bits, child, kPositionRoot) - kPositionLeafBase;
  if (run.failed || code >= static_cast<uint32_t>(kLh3Positions)) return Fail(run, kCorrupt);
  UpdatePosition(run, static_cast<int>(code));
  if (run.failed) return kCorrupt;
  return static_cast<uint16_t>((code << kPositionLowBits) + Get(run, bits, kPositionLowBits));
}

// What "-lh1-" and "-lh2-" share as methods of the driver: the adaptive
// symbol tree, whose arrays live in the loop's registers (Local).
struct AdaptiveSymbols {
  using Local = SymbolUpdate;
  static void Bind(MemberRun &run, Local &local) { local = SymbolUpdate(run); }
  __attribute__((always_inline)) static uint32_t Symbol(MemberRun &run, BitState &bits,
                                                        Local &local) {
    return AdaptiveSymbol(run, bits, local);
  }
};

struct Lh1Method : AdaptiveSymbols {
  static constexpr int kWindowBits = kLh1WindowBits;
  static constexpr uint32_t kMatchOffset = MatchOffset(kLh1MinMatch);
  static constexpr bool kReadsPosition = false;
  static void Start(MemberRun &run, BitState &bits) { StartLh1(run, bits); }
  static uint32_t Position(MemberRun &run, BitState &bits, Local &) {
    return FixedPosition(run, bits, kLh1Positions);
  }
};

struct Lh2Method : AdaptiveSymbols {
  static constexpr int kWindowBits = kLh2WindowBits;
  static constexpr uint32_t kMatchOffset = MatchOffset(kLh3MinMatch);
  static constexpr bool kReadsPosition = true;
  static void Start(MemberRun &run, BitState &bits) { StartLh2(run, bits); }
  static uint32_t Position(MemberRun &run, BitState &bits, Local &) {
    return AdaptivePosition(run, bits);
  }
};

}  // namespace lzhf
