// The adaptive Huffman trees of "-lh1-" and "-lh2-".  Both trees live in one
// set of node arrays: the symbol tree in nodes 0 to 2*symbolCount-2 (root 0),
// the position tree of "-lh2-" in nodes 628 up to lastPositionNode (root
// 628).  An internal node's child value c names its children c-1 (reached by
// a 1 bit) and c (a 0 bit); a leaf holds the complement of its leaf symbol.
// Nodes of equal frequency form blocks, whose lowest node is their leader;
// block numbers come from a pool of 627.
#pragma once

#include <cstdint>

#include "interface/filter_proc.h"

namespace lzhf {

constexpr int kPositionRoot = 628;
constexpr int kPositionLeafBase = 314;
constexpr int kTreeArray = 884;
constexpr int kPoolEntries = 628;

// The symbol tree's top kCacheBits levels as a table, kept in the symbol
// table buffer (which the adaptive methods do not use otherwise): for each
// pattern of kCacheBits bits, the child value the walk reaches and the bits
// it took (fewer when a leaf comes first).  where[i] gives, for each node at
// depth kCacheBits or less, its depth and the bits that lead to it (depth <<
// 8 | bits), kNotCached for the others.  An exchange of two such nodes'
// subtrees refills the entries under them; a rebuild makes the table stale
// (symbolCacheValid 0), and the next walk fills it again.
constexpr int kCacheBits = 8;
constexpr uint16_t kNotCached = 0xFFFF;
struct SymbolCache {
  int16_t *value;   // 2^kCacheBits entries
  uint8_t *used;    // 2^kCacheBits entries
  uint16_t *where;  // kTreeArray entries

  explicit SymbolCache(FilterProc &proc)
      : value(Buffer<int16_t>(proc, kSymbolTable)),
        used(Buffer<uint8_t>(proc, kSymbolTable) + 512),
        where(Buffer<uint16_t>(proc, kSymbolTable) + 512) {}
};
static_assert((2 << kCacheBits) <= 512 && (1 << kCacheBits) <= 512 && 1024 + 2 * 884 <= 8192);

// Fills the cache from the symbol tree (and marks it valid).
void FillSymbolCache(FilterProc &proc);

struct AdaptiveTree {
  int16_t *child;
  int16_t *parent;
  uint16_t *freq;
  int16_t *block;
  int16_t *leader;
  int16_t *blockPool;
  int16_t *leafNode;

  explicit AdaptiveTree(FilterProc &proc)
      : child(Buffer<int16_t>(proc, kChild)),
        parent(Buffer<int16_t>(proc, kParent)),
        freq(Buffer<uint16_t>(proc, kFreq)),
        block(Buffer<int16_t>(proc, kBlock)),
        leader(Buffer<int16_t>(proc, kLeader)),
        blockPool(Buffer<int16_t>(proc, kBlockPool)),
        leafNode(Buffer<int16_t>(proc, kLeafNode)) {}
};

void StartSymbolTree(FilterProc &proc);
void StartPositionTree(FilterProc &proc);
void UpdateSymbol(FilterProc &proc, int symbol);
void UpdatePosition(FilterProc &proc, int code);
void AddPositionLeaf(FilterProc &proc, int code);
void RebuildTree(FilterProc &proc, int first, int end);

}  // namespace lzhf
