// SPDX-License-Identifier: MIT
#include "decoders/huffman_table.h"

#include <cstring>

namespace lzhf {

void FillSingleSymbol(uint16_t *table, int entries, int v) {
  for (int k = 0; k < entries; ++k) table[k] = TableEntry(v, 0);
}

namespace {

// The index of the first non-zero length at or after i (n if none).  Most of
// the 510 symbol lengths of a block are zero, in long runs: they are passed
// over eight at a time.
inline int SkipZeros(const uint8_t *lengths, int i, int n) {
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, lengths + i, 8);
    if (w != 0) break;
  }
  while (i < n && lengths[i] == 0) ++i;
  return i;
}

}  // namespace

bool BuildLookupTable(MemberRun &run, const HuffmanCode &code) {
  const int nsym = code.nsym, tbits = code.tbits;
  const uint8_t *lengths = code.lengths;
  uint16_t *table = code.table;
  uint16_t *left = Buffer<uint16_t>(run, kLeft);
  uint16_t *right = Buffer<uint16_t>(run, kRight);

  uint32_t count[kMaxCodeLength + 1] = {};
  for (int i = SkipZeros(lengths, 0, nsym); i < nsym; i = SkipZeros(lengths, i + 1, nsym)) {
    if (lengths[i] > kMaxCodeLength) return false;
    ++count[lengths[i]];
  }
  // start[n]: the first 16-bit left-aligned code of length n.  A sum above
  // 65536 over-subscribes the code space.
  uint32_t start[kMaxCodeLength + 2];
  uint32_t weight[kMaxCodeLength + 1];
  start[1] = 0;
  for (int n = 1; n <= kMaxCodeLength; ++n) {
    weight[n] = 1u << (kMaxCodeLength - n);
    start[n + 1] = start[n] + count[n] * weight[n];
  }
  if (start[kMaxCodeLength + 1] > 0x10000u) return false;

  const int shift = 16 - tbits;
  for (int n = 1; n <= tbits; ++n) {
    start[n] >>= shift;
    weight[n] >>= shift;
  }
  // Entries no short code covers must read 0 so that long codes can tell an
  // entry without a tree yet.  (A code of long codes only, or of no codes at
  // all, clears the whole table: nothing from an earlier build, or from
  // another use of the buffer, may stay reachable; an entry of another
  // format would consume bits the reader does not hold.)
  const uint32_t size = 1u << tbits;
  uint32_t i = (start[tbits + 1] >> shift) & 0xFFFFu;
  if (start[tbits + 1] == 0x10000u) i = size;
  if (i < size) std::memset(table + i, 0, (size - i) * sizeof(uint16_t));

  uint32_t nextNode = static_cast<uint32_t>(nsym);
  const uint32_t nodeLimit = static_cast<uint32_t>(code.nodeLimit);
  for (int ch = SkipZeros(lengths, 0, nsym); ch < nsym; ch = SkipZeros(lengths, ch + 1, nsym)) {
    const int len = lengths[ch];
    const uint32_t c = start[len];
    const uint32_t next = c + weight[len];
    if (len <= tbits) {
      // A code's entries are a run of 2^(tbits - len) that starts at a
      // multiple of its length: whole stores of 1, 2, 4, 8 or 16 entries.
      const uint16_t entry = TableEntry(ch, len);
      uint16_t *p = table + c;
      const uint32_t entries = next - c;
      const uint64_t four = entry * 0x0001000100010001ull;
      if (entries >= 16) {
        for (uint32_t k = 0; k < entries; k += 16) {
          for (int q = 0; q < 16; q += 4) std::memcpy(p + k + q, &four, 8);
        }
      } else if (entries == 8) {
        std::memcpy(p, &four, 8);
        std::memcpy(p + 4, &four, 8);
      } else if (entries == 4) {
        std::memcpy(p, &four, 8);
      } else if (entries == 2) {
        std::memcpy(p, &four, 4);
      } else {
        *p = entry;
      }
    } else {
      // The table entry names the tree's first node; in the tree, values
      // below nsym are symbols and the others nodes.
      uint16_t *root = &table[c >> shift];
      if (*root == 0) {
        if (nextNode >= nodeLimit) return false;
        left[nextNode] = right[nextNode] = 0;
        *root = static_cast<uint16_t>(kTreeEntry | nextNode++);
      } else if (*root < kTreeEntry) {
        return false;  // a short code's entry: cannot happen unless over-full
      }
      uint32_t node = *root & 0x7FFFu;
      for (int bit = 15 - tbits; bit > 16 - len; --bit) {
        uint16_t *p = ((c >> bit) & 1) ? &right[node] : &left[node];
        if (*p == 0) {
          if (nextNode >= nodeLimit) return false;
          left[nextNode] = right[nextNode] = 0;
          *p = static_cast<uint16_t>(nextNode++);
        } else if (*p < nsym) {
          return false;
        }
        node = *p;
      }
      (((c >> (16 - len)) & 1) ? right : left)[node] = static_cast<uint16_t>(ch);
    }
    start[len] = next;
  }
  return true;
}

}  // namespace lzhf
