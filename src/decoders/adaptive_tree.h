/* SPDX-License-Identifier: MIT */
// The adaptive Huffman trees of "-lh1-" and "-lh2-".  Both trees live in one
// set of node arrays: the symbol tree in nodes 0 to 2*symbolCount-2 (root 0),
// the position tree of "-lh2-" in nodes 628 up to lastPositionNode (root
// 628).  An internal node's child value c names its children c-1 (reached by
// a 1 bit) and c (a 0 bit); a leaf holds the complement of its leaf symbol.
// Nodes of equal frequency form blocks, whose lowest node is their leader;
// block numbers come from a pool of kPoolEntries (884, one per node entry:
// more than both trees can ever use at once).
#pragma once

#include <cstdint>

#include "core/member_run.h"
#include "format/format.h"

namespace lzhf {

// The symbol tree's top kCacheBits levels as a table, kept in the symbol
// table buffer (which the adaptive methods do not use otherwise): for each
// pattern of kCacheBits bits, the child value the walk reaches, the bits it
// took (fewer when a leaf comes first) and the nodes it passed (path: a row
// of kPathRow per pattern, the node at depth d in entry d - 1, up to the
// depth the walk reached), which the update climbs back through without
// following parent links.  where[i] gives, for each node at depth
// kCacheBits or less, its depth and the bits that lead to it (depth << 8 |
// bits), kNotCached for the others.  An exchange of two such nodes' subtrees
// refills the entries under them (the nodes on the way to them stay); a
// rebuild makes the table stale (symbolCacheValid 0), and the next walk
// fills it again.
constexpr int kCacheBits = 7;
constexpr int kPathRow = 8;
constexpr uint16_t kNotCached = 0xFFFF;
// Where the four arrays lie in the buffer, in bytes.
constexpr uint32_t kCacheUsedAt = 512;
constexpr uint32_t kCacheWhereAt = 1024;
constexpr uint32_t kCachePathAt = 4096;
struct SymbolCache {
  int16_t *value;   // 2^kCacheBits entries
  uint8_t *used;    // 2^kCacheBits entries
  uint16_t *where;  // kAdaptiveNodes entries
  int16_t *path;    // 2^kCacheBits rows of kPathRow entries

  explicit SymbolCache(MemberRun &run)
      : value(Buffer<int16_t>(run, kSymbolTable)),
        used(Buffer<uint8_t>(run, kSymbolTable) + kCacheUsedAt),
        where(Buffer<uint16_t>(run, kSymbolTable) + kCacheWhereAt / sizeof(uint16_t)),
        path(Buffer<int16_t>(run, kSymbolTable) + kCachePathAt / sizeof(int16_t)) {}
};
static_assert(kCacheBits <= kPathRow);
static_assert((1u << kCacheBits) * sizeof(int16_t) <= kCacheUsedAt &&
              kCacheUsedAt + (1u << kCacheBits) <= kCacheWhereAt &&
              kCacheWhereAt + kAdaptiveNodes * sizeof(uint16_t) <= kCachePathAt &&
              kCachePathAt + (1u << kCacheBits) * kPathRow * sizeof(int16_t) <=
                  kWorkBufferSizes[kSymbolTable]);

// Fills the cache from the symbol tree (and marks it valid).
void FillSymbolCache(MemberRun &run);

struct AdaptiveTree {
  int16_t *child;
  int16_t *parent;
  uint16_t *freq;
  int16_t *block;
  int16_t *leader;
  int16_t *blockPool;
  int16_t *leafNode;

  explicit AdaptiveTree(MemberRun &run)
      : child(Buffer<int16_t>(run, kChild)),
        parent(Buffer<int16_t>(run, kParent)),
        freq(Buffer<uint16_t>(run, kFreq)),
        block(Buffer<int16_t>(run, kBlock)),
        leader(Buffer<int16_t>(run, kLeader)),
        blockPool(Buffer<int16_t>(run, kBlockPool)),
        leafNode(Buffer<int16_t>(run, kLeafNode)) {}
};

void StartSymbolTree(MemberRun &run);
void StartPositionTree(MemberRun &run);
void RebuildTree(MemberRun &run, int first, int end);

// The symbol tree's update with its usual level in line: a node alone in
// its block (told by its neighbours' frequencies) is counted where it is.
// The arrays it touches stay in the decoding loop's registers; the other
// levels go out of line.
struct SymbolUpdate {
  uint16_t *freq;
  const int16_t *parent;
  const int16_t *leafNode;
  intptr_t last;  // the tree's last node

  SymbolUpdate() = default;
  explicit SymbolUpdate(MemberRun &run)
      : freq(Buffer<uint16_t>(run, kFreq)),
        parent(Buffer<int16_t>(run, kParent)),
        leafNode(Buffer<int16_t>(run, kLeafNode)),
        last(2 * run.decoder.symbolCount - 2) {}
};

// The block pool: entries[index] to the pool's end are the free block
// numbers.  index is the run's poolIndex, or a copy of it that an
// update keeps in a register.  Both are false when the pool is misused (the
// member fails).
static_assert(kPoolEntries * sizeof(int16_t) <= kWorkBufferSizes[kBlockPool] &&
              kPoolEntries * sizeof(int16_t) <= kWorkBufferSizes[kLeader]);
inline bool TakeBlock(const int16_t *entries, int &index, int *b) {
  if (index < 0 || index >= kPoolEntries) return false;
  *b = entries[index++];
  return true;
}
inline bool FreeBlock(int16_t *entries, int &index, int b) {
  if (index <= 0) return false;
  entries[--index] = static_cast<int16_t>(b);
  return true;
}

// Node p, alone in its block, has reached the frequency of the node above
// it: its block is freed and it joins that one.
inline bool JoinBlockAbove(int16_t *block, int16_t *pool, int &index, intptr_t p) {
  if (!FreeBlock(pool, index, block[p])) return false;
  block[p] = block[p - 1];
  return true;
}

// Nodes of one block have equal frequencies: a node whose neighbours both
// differ from it (own, above: its frequency and that of the node before it)
// is alone in its block, and its leader.
inline bool AloneInBlock(const uint16_t *freq, intptr_t p, uint16_t own, uint16_t above) {
  return own != above && own != freq[p + 1];
}

// Counts node p, alone in its block (own, above as for AloneInBlock).  True
// when the count has reached above: p then joins the block above
// (JoinBlockAbove).
inline bool CountAlone(uint16_t *freq, intptr_t p, uint16_t own, uint16_t above) {
  const uint16_t f = static_cast<uint16_t>(own + 1);
  freq[p] = f;
  return f == above;
}

// The climb of an update: step(p) counts node p and returns the node above
// it, until the root.  A consistent tree ends there within maxSteps steps;
// false when it did not (p is left where the climb stopped).
template <class Step>
__attribute__((always_inline)) inline bool Climb(intptr_t &p, intptr_t root, intptr_t maxSteps,
                                                 Step step) {
  intptr_t left = maxSteps + 1;
  while (p != root) {
    if (--left < 0) return false;
    p = step(p);
  }
  return true;
}

// A level whose node shares its block: the node moves to the block's front
// (exchanging subtrees) and is counted there.  The node to go on with, or 0
// (the root) when the block pool is misused (the member failed).
intptr_t IncrementSharedSymbol(MemberRun &run, intptr_t p);
// JoinBlockAbove with the run's pool, whose arrays the decoding loop
// does not keep in registers.  False, the member failed, when the pool is
// misused.
inline bool JoinSymbolBlockAbove(MemberRun &run, intptr_t p) {
  if (!JoinBlockAbove(Buffer<int16_t>(run, kBlock), Buffer<int16_t>(run, kBlockPool),
                      run.decoder.poolIndex, p))
    return Fail(run);
  return true;
}

// One level of the climb: counts node p and returns the node above it (0,
// the root, when the member failed).
inline intptr_t CountLevel(MemberRun &run, const SymbolUpdate &u, intptr_t p) {
  const uint16_t own = u.freq[p];
  const uint16_t above = u.freq[p - 1];
  if (AloneInBlock(u.freq, p, own, above)) {
    if (CountAlone(u.freq, p, own, above) && !JoinSymbolBlockAbove(run, p)) return 0;
    return u.parent[p];
  }
  return IncrementSharedSymbol(run, p);
}

// Counts node p and the nodes above it by the parent links.  A consistent
// tree ends at the root within last steps.
inline void CountByLinks(MemberRun &run, const SymbolUpdate &u, intptr_t p) {
  if (!Climb(p, 0, u.last, [&](intptr_t q) { return CountLevel(run, u, q); })) Fail(run);
}

// Counts node p, the node at `depth` on the path a walk took through the
// symbol cache (path: the cache's row of it), and the nodes above it,
// reading each from the row (at most kCacheBits levels), so that no level
// waits for the parent link of the one before.  An exchange that moves the
// count off the row (to a node elsewhere) ends it: the node to go on with by
// the links, 0 when the root was reached (or the member failed).
inline intptr_t CountOnPath(MemberRun &run, const SymbolUpdate &u, intptr_t p, const int16_t *path,
                            intptr_t depth) {
  for (;;) {
    const uint16_t own = u.freq[p];
    const uint16_t above = u.freq[p - 1];
    if (AloneInBlock(u.freq, p, own, above)) {
      if (CountAlone(u.freq, p, own, above) && !JoinSymbolBlockAbove(run, p)) return 0;
      if (--depth == 0) return 0;
      p = path[depth - 1];
    } else {
      const intptr_t q = IncrementSharedSymbol(run, p);
      --depth;
      const intptr_t on = depth > 0 ? path[depth - 1] : 0;
      if (q != on || depth == 0) return q;
      p = q;
    }
  }
}

void UpdateSymbol(MemberRun &run, int symbol);

// Counts symbol s, whose walk went through the symbol cache's row path to
// the leaf's depth (path null when unknown): the levels below the cache by
// the parent links, then, if the node reached is the one the walk passed
// there, the cached levels by the row, the rest by the links.
__attribute__((always_inline)) inline void CountSymbol(MemberRun &run, const SymbolUpdate &u, int s,
                                                       const int16_t *path, intptr_t depth) {
  if (u.freq[0] == kRebuildTotal) {
    RebuildTree(run, 0, static_cast<int>(u.last + 1));
    path = nullptr;  // the cache is stale
  }
  u.freq[0] = static_cast<uint16_t>(u.freq[0] + 1);
  if (run.failed) return;
  intptr_t p = u.leafNode[s];
  if (path) {
    // The walk is bounded: so are these levels.
    for (; depth > kCacheBits && p != 0; --depth) p = CountLevel(run, u, p);
    if (p != 0 && depth > 0 && p == path[depth - 1]) p = CountOnPath(run, u, p, path, depth);
  }
  CountByLinks(run, u, p);
}

// The same for a walk that ended at a leaf inside the cache: the leaf is
// the row's node at depth (at least 1: the root is never a leaf).  A
// rebuild, which leaves the row stale, goes by the links.
__attribute__((always_inline)) inline void CountCachedSymbol(MemberRun &run, const SymbolUpdate &u,
                                                             int s, const int16_t *path,
                                                             intptr_t depth) {
  if (u.freq[0] == kRebuildTotal) return UpdateSymbol(run, s);
  u.freq[0] = static_cast<uint16_t>(u.freq[0] + 1);
  if (run.failed) return;
  CountByLinks(run, u, CountOnPath(run, u, path[depth - 1], path, depth));
}

void UpdatePosition(MemberRun &run, int code);
void AddPositionLeaf(MemberRun &run, int code);

}  // namespace lzhf
