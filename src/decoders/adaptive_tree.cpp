// SPDX-License-Identifier: MIT
#include "decoders/adaptive_tree.h"

#include <cstring>

namespace lzhf {
namespace {

inline int16_t Complement(int v) { return static_cast<int16_t>(~v); }

// A block number from the run's pool; fails the member (and hands out
// number 0, which nothing else uses) if the pool is exhausted.
int TakePoolBlock(MemberRun &run, const AdaptiveTree &t) {
  int b = 0;
  if (!TakeBlock(t.blockPool, run.decoder.poolIndex, &b)) Fail(run);
  return b;
}

void FreePoolBlock(MemberRun &run, const AdaptiveTree &t, int b) {
  if (!FreeBlock(t.blockPool, run.decoder.poolIndex, b)) Fail(run);
}

}  // namespace

void StartSymbolTree(MemberRun &run) {
  DecoderState &st = run.decoder;
  AdaptiveTree t(run);
  st.symbolCacheValid = 0;
  const int n = st.symbolCount;
  for (int i = 0; i < kPoolEntries; ++i) {
    t.blockPool[i] = static_cast<int16_t>(i);
    t.block[i] = 0;
  }
  for (int j = 0; j < n; ++j) {
    int i = 2 * n - 2 - j;
    t.freq[i] = 1;
    t.child[i] = Complement(j);
    t.leafNode[j] = static_cast<int16_t>(i);
    t.block[i] = 1;
  }
  st.poolIndex = 2;
  t.leader[1] = static_cast<int16_t>(n - 1);
  for (int i = n - 2; i >= 0; --i) {
    int c = 2 * i + 2;
    t.freq[i] = static_cast<uint16_t>(t.freq[c - 1] + t.freq[c]);
    t.child[i] = static_cast<int16_t>(c);
    t.parent[c - 1] = static_cast<int16_t>(i);
    t.parent[c] = static_cast<int16_t>(i);
    if (t.freq[i] == t.freq[i + 1])
      t.block[i] = t.block[i + 1];
    else
      t.block[i] = static_cast<int16_t>(TakePoolBlock(run, t));
    t.leader[t.block[i]] = static_cast<int16_t>(i);
  }
}

void StartPositionTree(MemberRun &run) {
  DecoderState &st = run.decoder;
  AdaptiveTree t(run);
  t.freq[kPositionRoot] = 1;
  t.child[kPositionRoot] = Complement(kPositionLeafBase);
  t.leafNode[kPositionLeafBase] = kPositionRoot;
  int b = TakePoolBlock(run, t);
  t.block[kPositionRoot] = static_cast<int16_t>(b);
  t.leader[b] = kPositionRoot;
  st.lastPositionNode = kPositionRoot;
  st.nextGrowth = kPositionGrowth;
  st.positionTotal = 0;
}

namespace {

// The symbol cache's upkeep.  Node i sits at depth d behind the d-bit
// pattern `bits`.
void CacheNode(const int16_t *child, const SymbolCache &c, intptr_t i, int d, uint32_t bits) {
  c.where[i] = static_cast<uint16_t>((d << 8) | bits);
  const uint32_t first = bits << (kCacheBits - d), n = 1u << (kCacheBits - d);
  if (d > 0) {
    for (uint32_t k = 0; k < n; ++k)
      c.path[(first + k) * kPathRow + d - 1] = static_cast<int16_t>(i);
  }
  const intptr_t v = child[i];
  if (v < 0 || d == kCacheBits || static_cast<uintptr_t>(v - 1) >= kAdaptiveNodes - 1u) {
    // A leaf, the cache's depth, or a value no tree holds (the walk that
    // continues from it stops there): every pattern that starts with bits.
    for (uint32_t k = 0; k < n; ++k) {
      c.value[first + k] = static_cast<int16_t>(v);
      c.used[first + k] = static_cast<uint8_t>(d);
    }
    return;
  }
  CacheNode(child, c, v - 1, d + 1, bits * 2 + 1);  // a 1 bit
  CacheNode(child, c, v, d + 1, bits * 2);
}

// Forgets node i (at depth d) and the cached nodes below it.
void UncacheNode(const int16_t *child, const SymbolCache &c, intptr_t i, int d) {
  c.where[i] = kNotCached;
  const intptr_t v = child[i];
  if (v < 0 || d == kCacheBits || static_cast<uintptr_t>(v - 1) >= kAdaptiveNodes - 1u) return;
  UncacheNode(child, c, v - 1, d + 1);
  UncacheNode(child, c, v, d + 1);
}

// The block pool during one update, its index in a register.
struct Pool {
  int16_t *entries;
  int index;
  bool bad;

  bool Take(int *b) { return TakeBlock(entries, index, b) || (bad = true, false); }
  // Joins node p, alone in its block, to the block above (JoinBlockAbove).
  bool Join(int16_t *block, intptr_t p) {
    return JoinBlockAbove(block, entries, index, p) || (bad = true, false);
  }
};

// Exchanges the subtrees at p and q (equal frequencies), then repairs the
// links to the nodes that now hold them.  (Nodes of equal frequency are
// never above one another in the symbol tree: every frequency there is at
// least 1.)
inline void ExchangeSubtrees(const AdaptiveTree &t, intptr_t p, intptr_t q) {
  const int16_t v = t.child[p];
  t.child[p] = t.child[q];
  t.child[q] = v;
  const intptr_t holders[2] = {q, p};
  for (intptr_t x : holders) {
    const intptr_t c = t.child[x];
    if (c >= 0) {
      t.parent[c - 1] = static_cast<int16_t>(x);
      t.parent[c] = static_cast<int16_t>(x);
    } else {
      t.leafNode[~c] = static_cast<int16_t>(x);
    }
  }
}

// The same where p or q is in the symbol tree's cache (wp, wq: their where
// entries): the cache entries under them are rewritten.  Out of line, with
// the arrays found again from the run, so that the usual exchange
// needs no frame for these calls.
// A node at the cache's last depth holds one pattern, and nothing under it
// is cached: its refill is that pattern's value (CacheNode would write the
// same where, path and depth again), the usual case.
__attribute__((noinline)) void ExchangeCachedSubtrees(MemberRun &run, intptr_t p, intptr_t q,
                                                      uint16_t wp, uint16_t wq) {
  const AdaptiveTree t(run);
  const SymbolCache c(run);
  auto last = [](uint16_t w) { return (w >> 8) == kCacheBits; };  // kNotCached: no
  if (wp != kNotCached && !last(wp)) UncacheNode(t.child, c, p, wp >> 8);
  if (wq != kNotCached && !last(wq)) UncacheNode(t.child, c, q, wq >> 8);
  ExchangeSubtrees(t, p, q);
  if (last(wp))
    c.value[wp & 0xFFu] = t.child[p];
  else if (wp != kNotCached)
    CacheNode(t.child, c, p, wp >> 8, wp & 0xFFu);
  if (last(wq))
    c.value[wq & 0xFFu] = t.child[q];
  else if (wq != kNotCached)
    CacheNode(t.child, c, q, wq >> 8, wq & 0xFFu);
}

// The update of node p when it shares its block with further nodes (or is
// its tree's last node): moves it to the front of its block, counts it and
// returns its parent; Root when the block pool is misused (pool.bad tells).
// Node and block numbers are full-width so that each load addresses the
// next directly.
template <int Root>
inline intptr_t IncrementShared(MemberRun &run, const AdaptiveTree &t, Pool &pool, intptr_t p,
                                intptr_t last, const SymbolCache *cache) {
  const intptr_t b = t.block[p];
  const intptr_t q = t.leader[b];
  if (q != p) {
    if (Root == 0 && cache) {
      const uint16_t wp = cache->where[p];
      const uint16_t wq = cache->where[q];
      if ((wp & wq) != kNotCached)
        ExchangeCachedSubtrees(run, p, q, wp, wq);
      else
        ExchangeSubtrees(t, p, q);
    } else {
      ExchangeSubtrees(t, p, q);
    }
    p = q;
  } else if (p == last || t.block[p + 1] != b) {
    // Alone in its block.
    if (CountAlone(t.freq, p, t.freq[p], t.freq[p - 1]) && !pool.Join(t.block, p)) return Root;
    return t.parent[p];
  }
  // p leads a block with further members: it leaves the block.
  t.leader[b] = static_cast<int16_t>(t.leader[b] + 1);
  const uint16_t f = static_cast<uint16_t>(t.freq[p] + 1);
  t.freq[p] = f;
  if (f == t.freq[p - 1]) {
    t.block[p] = t.block[p - 1];
  } else {
    int c;
    if (!pool.Take(&c)) return Root;
    t.block[p] = static_cast<int16_t>(c);
    t.leader[c] = static_cast<int16_t>(p);
  }
  return t.parent[p];
}

// Moves node p to the front of its block, counts it and returns its parent;
// Root when the block pool is misused (pool.bad tells).
template <int Root>
inline intptr_t IncrementNode(MemberRun &run, const AdaptiveTree &t, Pool &pool, intptr_t p,
                              intptr_t last, const SymbolCache *cache) {
  // The usual case first, told by the frequencies alone.
  const uint16_t own = t.freq[p];
  const uint16_t above = t.freq[p - 1];
  if (AloneInBlock(t.freq, p, own, above)) {
    if (CountAlone(t.freq, p, own, above) && !pool.Join(t.block, p)) return Root;
    return t.parent[p];
  }
  return IncrementShared<Root>(run, t, pool, p, last, cache);
}

// Counts the leaf at node q and every node above it up to the root.  Each
// step climbs one level; a consistent tree ends at the root within maxSteps.
template <int Root>
void CountUp(MemberRun &run, intptr_t q, intptr_t last, intptr_t maxSteps) {
  DecoderState &st = run.decoder;
  const AdaptiveTree t(run);
  Pool pool{t.blockPool, st.poolIndex, false};
  // A stale cache is filled whole before it is used: no upkeep until then.
  const SymbolCache cache(run);
  const SymbolCache *upkeep = Root == 0 && st.symbolCacheValid ? &cache : nullptr;
  if (!Climb(q, Root, maxSteps,
             [&](intptr_t n) { return IncrementNode<Root>(run, t, pool, n, last, upkeep); }))
    Fail(run);
  if (pool.bad) Fail(run);
  st.poolIndex = pool.index;
}

}  // namespace

intptr_t IncrementSharedSymbol(MemberRun &run, intptr_t p) {
  DecoderState &st = run.decoder;
  const AdaptiveTree t(run);
  Pool pool{t.blockPool, st.poolIndex, false};
  const SymbolCache cache(run);
  const intptr_t last = 2 * st.symbolCount - 2;
  const intptr_t q =
      IncrementShared<0>(run, t, pool, p, last, st.symbolCacheValid ? &cache : nullptr);
  st.poolIndex = pool.index;
  if (pool.bad) {
    Fail(run);
    return 0;
  }
  return q;
}

void UpdateSymbol(MemberRun &run, int s) { CountSymbol(run, SymbolUpdate(run), s, nullptr, 0); }

void UpdatePosition(MemberRun &run, int code) {
  DecoderState &st = run.decoder;
  AdaptiveTree t(run);
  if (st.positionTotal == kRebuildTotal) {
    RebuildTree(run, kPositionRoot, st.lastPositionNode + 1);
    st.positionTotal = t.freq[kPositionRoot];
    t.freq[kPositionRoot] = 0xFFFF;
  }
  if (run.failed) return;
  CountUp<kPositionRoot>(run, t.leafNode[kPositionLeafBase + code], st.lastPositionNode,
                         kAdaptiveNodes);
  if (run.failed) return;
  st.positionTotal = static_cast<uint16_t>(st.positionTotal + 1);
}

void FillSymbolCache(MemberRun &run) {
  const SymbolCache c(run);
  std::memset(c.where, 0xFF, kAdaptiveNodes * sizeof(uint16_t));
  CacheNode(Buffer<int16_t>(run, kChild), c, 0, 0, 0);
  run.decoder.symbolCacheValid = 1;
}

void AddPositionLeaf(MemberRun &run, int code) {
  DecoderState &st = run.decoder;
  AdaptiveTree t(run);
  const int m = st.lastPositionNode;
  if (m + 2 >= kAdaptiveNodes) {
    Fail(run);
    return;
  }
  t.child[m + 1] = t.child[m];
  t.leafNode[~t.child[m + 1]] = static_cast<int16_t>(m + 1);
  t.child[m + 2] = Complement(kPositionLeafBase + code);
  t.child[m] = static_cast<int16_t>(m + 2);
  t.freq[m + 1] = t.freq[m];
  t.freq[m + 2] = 0;
  t.block[m + 1] = t.block[m];
  if (m == kPositionRoot) {
    t.freq[kPositionRoot] = 0xFFFF;
    t.leader[t.block[kPositionRoot]] = static_cast<int16_t>(t.leader[t.block[kPositionRoot]] + 1);
  }
  t.parent[m + 2] = static_cast<int16_t>(m);
  t.parent[m + 1] = static_cast<int16_t>(m);
  int c = TakePoolBlock(run, t);
  t.block[m + 2] = static_cast<int16_t>(c);
  st.lastPositionNode = m + 2;
  t.leafNode[kPositionLeafBase + code] = static_cast<int16_t>(m + 2);
  t.leader[c] = static_cast<int16_t>(m + 2);
  UpdatePosition(run, code);
}

void RebuildTree(MemberRun &run, int first, int end) {
  AdaptiveTree t(run);
  if (first == 0) run.decoder.symbolCacheValid = 0;
  // Pass 1: collect the leaves with halved counts; free every block.
  int j = first;
  for (int i = first; i < end; ++i) {
    if (t.child[i] < 0) {
      t.freq[j] = static_cast<uint16_t>((t.freq[i] + 1) / 2);
      t.child[j] = t.child[i];
      ++j;
    }
    if (t.leader[t.block[i]] == i) FreePoolBlock(run, t, t.block[i]);
  }
  // Pass 2: rebuild the internal nodes from the far end.  The leaves not yet
  // placed (first to j) keep their non-increasing frequencies, and the sums f
  // of the pairs do not decrease from one pair to the next (the placed nodes
  // stay sorted), so the first of those leaves whose frequency is at most f
  // only moves towards first: its search goes on from where the last one
  // ended instead of starting at first each time.
  j = j - 1;
  int i = end - 1;
  int k = end - 2;
  int l = j + 1;
  while (i >= first) {
    while (i >= k) {
      t.freq[i] = t.freq[j];
      t.child[i] = t.child[j];
      --i;
      --j;
    }
    uint32_t f = static_cast<uint32_t>(t.freq[k]) + t.freq[k + 1];
    if (l > j + 1) l = j + 1;
    while (l > first && t.freq[l - 1] <= f) --l;
    if (l <= j && t.freq[l] > f) {
      // (A sum below the one before, which sorted nodes never give: the
      // search starts again at first.)
      l = first;
      while (l <= j && t.freq[l] > f) ++l;
    }
    while (j >= l) {
      t.freq[i] = t.freq[j];
      t.child[i] = t.child[j];
      --i;
      --j;
    }
    t.freq[i] = static_cast<uint16_t>(f);
    t.child[i] = static_cast<int16_t>(k + 1);
    --i;
    k -= 2;
  }
  // Pass 3: relink and rebuild the blocks.
  uint32_t previous = 0;
  int current = 0;
  for (i = first; i < end; ++i) {
    int c = t.child[i];
    if (c < 0) {
      t.leafNode[~c] = static_cast<int16_t>(i);
    } else {
      t.parent[c - 1] = static_cast<int16_t>(i);
      t.parent[c] = static_cast<int16_t>(i);
    }
    if (t.freq[i] == previous) {
      t.block[i] = static_cast<int16_t>(current);
    } else {
      current = TakePoolBlock(run, t);
      t.block[i] = static_cast<int16_t>(current);
      t.leader[current] = static_cast<int16_t>(i);
      previous = t.freq[i];
    }
  }
}

}  // namespace lzhf
