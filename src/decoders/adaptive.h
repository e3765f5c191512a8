// "-lh1-" and "-lh2-": symbols (literals and match lengths) from the adaptive
// symbol tree; positions from the static "-lh1-" table, or for "-lh2-" from
// an adaptive position tree that gains a leaf for every 64 bytes of output.
#pragma once

#include <cstdint>

#include "decoders/adaptive_tree.h"
#include "decoders/lh3.h"
#include "extract/bit_reader.h"
#include "interface/filter_proc.h"

namespace lzhf {

// Walks a tree from root to a leaf, one bit per level; the leaf's value.
// Marks the member corrupt if the walk does not end within the node count.
inline int WalkTree(FilterProc &proc, const int16_t *child, int root) {
  int node = child[root];
  int depth = 0;
  while (node >= 0) {
    if (++depth > kTreeArray || node >= kTreeArray || node < 1) {
      proc.decoder.corrupt = 1;
      return ~0;
    }
    node = child[node - static_cast<int>(GetBits(proc, 1))];
  }
  return node;
}

void StartLh1(FilterProc &proc);
void StartLh2(FilterProc &proc);

inline uint32_t AdaptiveSymbol(FilterProc &proc) {
  DecoderState &st = proc.decoder;
  int leaf = WalkTree(proc, Buffer<int16_t>(proc, kChild), 0);
  int s = ~leaf;
  if (st.corrupt || s < 0 || s >= st.symbolCount) {
    st.corrupt = 1;
    return 0;
  }
  UpdateSymbol(proc, s);
  if (s == st.escapeSymbol) s += static_cast<int>(GetBits(proc, 8));
  return static_cast<uint32_t>(s);
}

inline uint32_t AdaptivePosition(FilterProc &proc) {
  DecoderState &st = proc.decoder;
  while (st.decodedCount > st.nextGrowth) {
    AddPositionLeaf(proc, static_cast<int>(st.nextGrowth / 64));
    st.nextGrowth += 64;
    if (st.nextGrowth >= static_cast<uint32_t>(st.growthLimit)) st.nextGrowth = 0xFFFFFFFFu;
  }
  int leaf = WalkTree(proc, Buffer<int16_t>(proc, kChild), kPositionRoot);
  int code = ~leaf - kPositionLeafBase;
  if (st.corrupt || code < 0 || code >= kLh3Positions) {
    st.corrupt = 1;
    return 0;
  }
  UpdatePosition(proc, code);
  return static_cast<uint16_t>((static_cast<uint32_t>(code) << 6) + GetBits(proc, 6));
}

struct Lh1Method {
  static constexpr int kWindowBits = 12;
  static constexpr uint32_t kMatchOffset = 253;
  static void Start(FilterProc &proc) { StartLh1(proc); }
  static uint32_t Symbol(FilterProc &proc) { return AdaptiveSymbol(proc); }
  static uint32_t Position(FilterProc &proc) { return FixedPosition(proc); }
};

struct Lh2Method {
  static constexpr int kWindowBits = 13;
  static constexpr uint32_t kMatchOffset = 253;
  static void Start(FilterProc &proc) { StartLh2(proc); }
  static uint32_t Symbol(FilterProc &proc) { return AdaptiveSymbol(proc); }
  static uint32_t Position(FilterProc &proc) { return AdaptivePosition(proc); }
};

}  // namespace lzhf
