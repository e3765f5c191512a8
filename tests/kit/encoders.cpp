// SPDX-License-Identifier: MIT
#include "encoders.h"

#include <algorithm>
#include <string>

#include "bit_writer.h"
#include "decoders/adaptive.h"
#include "decoders/adaptive_tree.h"
#include "decoders/lh3.h"
#include "unit_proc.h"

namespace kit {

// Writes the literals and matches of a parse as "-lh3-" or "-lh2-" bit streams. The static coder
// cuts the items into blocks, each led by its own code lengths; the adaptive one runs the
// decoder's trees alongside and reads each code off them as a path from the root. Both split a
// match alike: lengths 3 to 31 are symbols 256 to 284, longer ones symbol 285 plus 8 bits, and a
// distance is a code for its upper bits followed by its low 6 bits.
Bytes EncodeLh3(const Bytes &data, uint32_t blockSymbols) {
  std::vector<Item> items = Parse(data, 8192, 3, 287);
  BitWriter out;
  std::vector<int> symbolLengths(286, 9);
  std::vector<uint32_t> symbolCodes = CanonicalCodes(symbolLengths);
  std::vector<int> fixed(128), explicitLengths(128, 7);
  {
    UnitRun p;
    lzhf::LoadFixedPositionLengths(*p, 1);
    for (int k = 0; k < 128; ++k)
      fixed[static_cast<size_t>(k)] = lzhf::Buffer<uint8_t>(*p, lzhf::kPositionLengths)[k];
  }
  size_t at = 0;
  for (int block = 0; at < items.size(); ++block) {
    // The count goes out in 16 bits, so blockSymbols has to lie in 1 to 65535; at 0 the loop would
    // never advance.
    size_t count = std::min<size_t>(blockSymbols, items.size() - at);
    out.Put(static_cast<uint32_t>(count), 16);
    for (int s = 0; s < 286; ++s) out.Put(1, 1).Put(9 - 1, 4);
    const std::vector<int> &positions = block % 2 == 0 ? fixed : explicitLengths;
    if (block % 2 == 0) {
      out.Put(0, 1);
    } else {
      out.Put(1, 1);
      for (int k = 0; k < 128; ++k) out.Put(7, 4);
    }
    std::vector<uint32_t> positionCodes = CanonicalCodes(positions);
    for (size_t k = 0; k < count; ++k) {
      const Item &it = items[at + k];
      if (it.length == 0) {
        out.Put(symbolCodes[it.literal], 9);
        continue;
      }
      if (it.length <= 31) {
        out.Put(symbolCodes[253 + it.length], 9);
      } else {
        // Length 40 becomes symbol 285 and the value 8; 8 bits reach 255, hence the limit of 287
        // given to Parse.
        out.Put(symbolCodes[285], 9).Put(it.length - 32, 8);
      }
      // Distance 1000 gives code 15 and low bits 40 (15 * 64 + 40).
      uint32_t code = it.distance >> 6;
      out.Put(positionCodes[code], positions[code]).Put(it.distance & 63, 6);
    }
    at += count;
  }
  return out.Bytes();
}

namespace {

// The bits that lead from root to the leaf of leafSymbol (1: to child - 1).
void PutPath(BitWriter &out, lzhf::MemberRun &proc, int leafSymbol, int root) {
  lzhf::AdaptiveTree t(proc);
  std::string path;
  // The walk climbs from the leaf, so each bit goes in at the front to come out root first.
  for (int node = t.leafNode[leafSymbol]; node != root; node = t.parent[node])
    path.insert(path.begin(), node == t.child[t.parent[node]] - 1 ? '1' : '0');
  for (char c : path) out.Put(c == '1' ? 1 : 0, 1);
}

}  // namespace

Bytes EncodeLh2(const Bytes &data) { return EncodeLh2Items(Parse(data, 8192, 3, 287)); }

Bytes EncodeLh2Items(const std::vector<Item> &items, int *mostBlocks) {
  UnitRun p;
  lzhf::DecoderState &st = p->decoder;
  lzhf::BitState bits = lzhf::StartInput(*p, 0);
  lzhf::StartLh2(*p, bits);
  BitWriter out;
  uint32_t decoded = 0;
  // The pool hands out its entries in order from 1 (number 0 is never
  // taken): the numbers in use are poolIndex - 1.
  int most = 0;
  auto count = [&] { most = std::max(most, st.poolIndex - 1); };
  for (const Item &it : items) {
    count();
    if (it.length == 0) {
      // The path is written before the update, because the decoder reads a code from the tree as
      // the previous items left it.
      PutPath(out, *p, it.literal, 0);
      lzhf::UpdateSymbol(*p, it.literal);
      ++decoded;
      continue;
    }
    int symbol = it.length <= 31 ? static_cast<int>(253 + it.length) : 285;
    PutPath(out, *p, symbol, 0);
    lzhf::UpdateSymbol(*p, symbol);
    if (symbol == 285) out.Put(it.length - 32, 8);
    // Growth depends on the bytes decoded before this match, whose own length is added only at the
    // end. The loop catches up on several steps after a long match or run of literals; the limit
    // 0xFFFFFFFF then ends growth.
    while (decoded > st.nextGrowth) {
      lzhf::AddPositionLeaf(*p, static_cast<int>(st.nextGrowth / lzhf::kPositionGrowth));
      st.nextGrowth += lzhf::kPositionGrowth;
      if (st.nextGrowth >= lzhf::kPositionGrowthEnd) st.nextGrowth = 0xFFFFFFFFu;
    }
    int code = static_cast<int>(it.distance >> 6);
    PutPath(out, *p, lzhf::kPositionLeafBase + code, lzhf::kPositionRoot);
    lzhf::UpdatePosition(*p, code);
    out.Put(it.distance & 63, 6);
    decoded += it.length;
  }
  count();
  if (mostBlocks) *mostBlocks = most;
  return out.Bytes();
}

}  // namespace kit
