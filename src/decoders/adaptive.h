// "-lh1-" and "-lh2-": symbols (literals and match lengths) from the adaptive
// symbol tree; positions from the static "-lh1-" table, or for "-lh2-" from
// an adaptive position tree that gains a leaf for every 64 bytes of output.
#pragma once

#include <cstdint>

#include "decoders/adaptive_tree.h"
#include "decoders/lh3.h"
#include "extract/bit_reader.h"
#include "extract/driver.h"
#include "interface/filter_proc.h"

namespace lzhf {

// Walks a tree from root to a leaf, one bit per level (a 1 bit to child - 1,
// a 0 bit to child); the leaf's value, or 0 (no leaf) if the walk leaves the
// node arrays or does not end within the node count.
inline int WalkFrom(FilterProc &proc, BitState &bits, const int16_t *child, intptr_t node) {
  // Node numbers in full-width registers: each level is one subtraction and
  // one load.
  int depth = 0;
  while (node >= 0) {
    // Up to 16 levels from one look at the next 16 bits.
    if ((depth += 16) > kTreeArray + 16) return 0;
    uint32_t look = Peek(proc, bits, 16);
    int used = 0;
    while (node >= 0 && used < 16) {
      if (static_cast<uintptr_t>(node - 1) >= static_cast<uintptr_t>(kTreeArray - 1)) return 0;
      node = child[node - static_cast<intptr_t>((look >> (15 - used)) & 1)];
      ++used;
    }
    Consume(bits, used);
  }
  return static_cast<int>(node);
}

inline int WalkAdaptiveTree(FilterProc &proc, BitState &bits, const int16_t *child, int root) {
  return WalkFrom(proc, bits, child, child[root]);
}

// The symbol tree's walk: its top levels from the cache, the rest as above.
inline int WalkSymbolTree(FilterProc &proc, BitState &bits) {
  if (!proc.decoder.symbolCacheValid) FillSymbolCache(proc);
  const SymbolCache c(proc);
  const uint32_t x = Peek(proc, bits, 16) >> (16 - kCacheBits);
  const intptr_t node = c.value[x];
  Consume(bits, c.used[x]);
  if (node < 0) return static_cast<int>(node);
  return WalkFrom(proc, bits, Buffer<int16_t>(proc, kChild), node);
}

void StartLh1(FilterProc &proc);
void StartLh2(FilterProc &proc);

inline uint32_t AdaptiveSymbol(FilterProc &proc, BitState &bits, const SymbolUpdate &update) {
  DecoderState &st = proc.decoder;
  int s = ~WalkSymbolTree(proc, bits);
  if (s < 0 || s >= st.symbolCount) return kCorrupt;
  CountSymbol(proc, update, s);
  if (st.corrupt) return kCorrupt;
  if (s == st.escapeSymbol) s += static_cast<int>(Get(proc, bits, 8));
  return static_cast<uint32_t>(s);
}

inline uint32_t AdaptiveSymbol(FilterProc &proc, BitState &bits) {
  return AdaptiveSymbol(proc, bits, SymbolUpdate(proc));
}

inline uint32_t AdaptivePosition(FilterProc &proc, BitState &bits) {
  DecoderState &st = proc.decoder;
  while (st.decodedCount > st.nextGrowth) {
    AddPositionLeaf(proc, static_cast<int>(st.nextGrowth / 64));
    st.nextGrowth += 64;
    if (st.nextGrowth >= static_cast<uint32_t>(st.growthLimit)) st.nextGrowth = 0xFFFFFFFFu;
  }
  int code = ~WalkAdaptiveTree(proc, bits, Buffer<int16_t>(proc, kChild), kPositionRoot) -
             kPositionLeafBase;
  if (st.corrupt || code < 0 || code >= kLh3Positions) return kCorrupt;
  UpdatePosition(proc, code);
  if (st.corrupt) return kCorrupt;
  return static_cast<uint16_t>((static_cast<uint32_t>(code) << 6) + Get(proc, bits, 6));
}

// The symbol tree's arrays live in the loop's registers (Local).
struct Lh1Method {
  static constexpr int kWindowBits = 12;
  static constexpr uint32_t kMatchOffset = 253;
  static constexpr uint32_t kMaxMatch = 60;
  static constexpr bool kReadsPosition = false;
  using Local = SymbolUpdate;
  static void Start(FilterProc &proc) { StartLh1(proc); }
  static void Bind(FilterProc &proc, Local &local) { local = SymbolUpdate(proc); }
  static uint32_t Symbol(FilterProc &proc, BitState &bits, Local &local) {
    return AdaptiveSymbol(proc, bits, local);
  }
  static uint32_t Position(FilterProc &proc, BitState &bits, Local &) {
    return FixedPosition(proc, bits);
  }
};

struct Lh2Method {
  static constexpr int kWindowBits = 13;
  static constexpr uint32_t kMatchOffset = 253;
  static constexpr bool kReadsPosition = true;
  using Local = SymbolUpdate;
  static void Start(FilterProc &proc) { StartLh2(proc); }
  static void Bind(FilterProc &proc, Local &local) { local = SymbolUpdate(proc); }
  static uint32_t Symbol(FilterProc &proc, BitState &bits, Local &local) {
    return AdaptiveSymbol(proc, bits, local);
  }
  static uint32_t Position(FilterProc &proc, BitState &bits, Local &) {
    return AdaptivePosition(proc, bits);
  }
};

}  // namespace lzhf
