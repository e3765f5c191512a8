/* SPDX-License-Identifier: MIT */
// "-lh1-" and "-lh2-": symbols (literals and match lengths) from the adaptive
// symbol tree; positions from the static "-lh1-" table, or for "-lh2-" from
// an adaptive position tree that gains a leaf for every 64 bytes of output.
#pragma once

#include <cstdint>

#include "core/filter_proc.h"
#include "decoders/adaptive_tree.h"
#include "decoders/bit_reader.h"
#include "decoders/corrupt.h"
#include "decoders/lh3.h"

namespace lzhf {

// Walks a tree from node to a leaf, one bit per level (a 1 bit to child - 1,
// a 0 bit to child); the leaf's symbol, or kCorrupt (the member failed) if
// the walk leaves the node arrays or does not end within the node count.
// The levels walked are added to levels.
inline uint32_t WalkFrom(FilterProc &proc, BitState &bits, const int16_t *child, intptr_t node,
                         intptr_t &levels) {
  // Node numbers in full-width registers: each level is one subtraction and
  // one load.
  int depth = 0;
  while (node >= 0) {
    // Up to 16 levels from one look at the next 16 bits.
    if ((depth += 16) > kAdaptiveNodes + 16) return Fail(proc, kCorrupt);
    uint32_t look = Peek(proc, bits, 16);
    int used = 0;
    while (node >= 0 && used < 16) {
      if (static_cast<uintptr_t>(node - 1) >= static_cast<uintptr_t>(kAdaptiveNodes - 1))
        return Fail(proc, kCorrupt);
      node = child[node - static_cast<intptr_t>((look >> (15 - used)) & 1)];
      ++used;
    }
    Consume(bits, used);
    levels += used;
  }
  return static_cast<uint32_t>(~node);
}

inline uint32_t WalkAdaptiveTree(FilterProc &proc, BitState &bits, const int16_t *child, int root) {
  intptr_t levels = 0;
  return WalkFrom(proc, bits, child, child[root], levels);
}

void StartLh1(FilterProc &proc, BitState &bits);
void StartLh2(FilterProc &proc, BitState &bits);

// A symbol from the symbol tree, counted: the walk's top levels from the
// cache, the rest as above.  In the decoding loop (which the compiler would
// otherwise call for each symbol).
__attribute__((always_inline)) inline uint32_t AdaptiveSymbol(FilterProc &proc, BitState &bits,
                                                              const SymbolUpdate &update) {
  DecoderState &st = proc.decoder;
  if (!st.symbolCacheValid) FillSymbolCache(proc);
  const SymbolCache c(proc);
  const uint32_t x = Peek(proc, bits, 16) >> (16 - kCacheBits);
  const intptr_t node = c.value[x];
  intptr_t depth = c.used[x];
  const int16_t *const path = c.path + x * kPathRow;
  Consume(bits, static_cast<int>(depth));
  uint32_t s;
  if (node < 0) {
    s = static_cast<uint32_t>(~node);
    if (s >= static_cast<uint32_t>(st.symbolCount)) return Fail(proc, kCorrupt);
    CountCachedSymbol(proc, update, static_cast<int>(s), path, depth);
  } else {
    s = WalkFrom(proc, bits, Buffer<int16_t>(proc, kChild), node, depth);
    if (s >= static_cast<uint32_t>(st.symbolCount)) return Fail(proc, kCorrupt);
    CountSymbol(proc, update, static_cast<int>(s), path, depth);
  }
  if (proc.errorFlag) return kCorrupt;
  if (s == static_cast<uint32_t>(st.escapeSymbol)) s += Get(proc, bits, kEscapeBits);
  return s;
}

inline uint32_t AdaptiveSymbol(FilterProc &proc, BitState &bits) {
  return AdaptiveSymbol(proc, bits, SymbolUpdate(proc));
}

inline uint32_t AdaptivePosition(FilterProc &proc, BitState &bits) {
  DecoderState &st = proc.decoder;
  while (st.decodedCount > st.nextGrowth) {
    AddPositionLeaf(proc, static_cast<int>(st.nextGrowth / kPositionGrowth));
    st.nextGrowth += kPositionGrowth;
    if (st.nextGrowth >= kPositionGrowthEnd) st.nextGrowth = 0xFFFFFFFFu;
  }
  const int16_t *const child = Buffer<int16_t>(proc, kChild);
  const uint32_t code = WalkAdaptiveTree(proc, bits, child, kPositionRoot) - kPositionLeafBase;
  if (proc.errorFlag || code >= static_cast<uint32_t>(kLh3Positions)) return Fail(proc, kCorrupt);
  UpdatePosition(proc, static_cast<int>(code));
  if (proc.errorFlag) return kCorrupt;
  return static_cast<uint16_t>((code << kPositionLowBits) + Get(proc, bits, kPositionLowBits));
}

// What "-lh1-" and "-lh2-" share as methods of the driver: the adaptive
// symbol tree, whose arrays live in the loop's registers (Local).
struct AdaptiveSymbols {
  using Local = SymbolUpdate;
  static void Bind(FilterProc &proc, Local &local) { local = SymbolUpdate(proc); }
  __attribute__((always_inline)) static uint32_t Symbol(FilterProc &proc, BitState &bits,
                                                        Local &local) {
    return AdaptiveSymbol(proc, bits, local);
  }
};

struct Lh1Method : AdaptiveSymbols {
  static constexpr int kWindowBits = kLh1WindowBits;
  static constexpr uint32_t kMatchOffset = MatchOffset(kLh1MinMatch);
  static constexpr bool kReadsPosition = false;
  static void Start(FilterProc &proc, BitState &bits) { StartLh1(proc, bits); }
  static uint32_t Position(FilterProc &proc, BitState &bits, Local &) {
    return FixedPosition(proc, bits, kLh1Positions);
  }
};

struct Lh2Method : AdaptiveSymbols {
  static constexpr int kWindowBits = kLh2WindowBits;
  static constexpr uint32_t kMatchOffset = MatchOffset(kLh3MinMatch);
  static constexpr bool kReadsPosition = true;
  static void Start(FilterProc &proc, BitState &bits) { StartLh2(proc, bits); }
  static uint32_t Position(FilterProc &proc, BitState &bits, Local &) {
    return AdaptivePosition(proc, bits);
  }
};

}  // namespace lzhf
