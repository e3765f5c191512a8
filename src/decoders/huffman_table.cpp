// SPDX-License-Identifier: MIT
#include "decoders/huffman_table.h"

#include <cstring>

namespace lzhf {

void FillSingleSymbol(uint16_t *table, int entries, int v) {
  for (int k = 0; k < entries; ++k) table[k] = TableEntry(v, 0);
}

namespace {

// The largest alphabet of the format's codes.
constexpr int kMaxSymbols = kLh5Symbols;
static_assert(kLh3Symbols <= kMaxSymbols && kLengthCodeSymbols <= kMaxSymbols);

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

  if (nsym > kMaxSymbols) return false;
  // The symbols that have codes, ascending, and the count of each length.
  uint16_t coded[kMaxSymbols];
  int codedCount = 0;
  uint32_t count[kMaxCodeLength + 1] = {};
  for (int i = SkipZeros(lengths, 0, nsym); i < nsym; i = SkipZeros(lengths, i + 1, nsym)) {
    if (lengths[i] > kMaxCodeLength) return false;
    ++count[lengths[i]];
    coded[codedCount++] = static_cast<uint16_t>(i);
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

  // The symbols in the order of their codes: those of each short length
  // (ascending symbol by symbol, as the canonical code gives them out), and
  // the long ones in symbol order.  Filled length by length, a code's run
  // of entries has the same size as the one before, so the stores' branches
  // follow the data no longer.
  uint16_t order[kMaxSymbols];
  uint32_t slot[kMaxCodeLength + 2];
  slot[1] = 0;
  for (int n = 1; n <= tbits; ++n) slot[n + 1] = slot[n] + count[n];
  const uint32_t shortCodes = slot[tbits + 1];
  uint32_t longCodes = shortCodes;
  for (int m = 0; m < codedCount; ++m) {
    const int len = lengths[coded[m]];
    order[len <= tbits ? slot[len]++ : longCodes++] = coded[m];
  }
  uint32_t k = 0;
  for (int len = 1; len <= tbits; ++len) {
    // A code's entries are a run of 2^(tbits - len) that starts at a
    // multiple of its length: stores of 1, 2 or 4 entries at a time.
    const uint32_t span = weight[len];
    uint16_t *p = table + start[len];
    const uint32_t last = k + count[len];
    if (span >= 4) {
      for (; k < last; ++k, p += span) {
        const uint64_t four = TableEntry(order[k], len) * 0x0001000100010001ull;
        for (uint32_t q = 0; q < span; q += 4) std::memcpy(p + q, &four, 8);
      }
    } else if (span == 2) {
      for (; k < last; ++k, p += 2) {
        const uint32_t two = TableEntry(order[k], len) * 0x00010001u;
        std::memcpy(p, &two, 4);
      }
    } else {
      for (; k < last; ++k) *p++ = TableEntry(order[k], len);
    }
  }

  uint32_t nextNode = static_cast<uint32_t>(nsym);
  const uint32_t nodeLimit = static_cast<uint32_t>(code.nodeLimit);
  for (; k < longCodes; ++k) {
    const int ch = order[k];
    const int len = lengths[ch];
    const uint32_t c = start[len];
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
      uint16_t *q = ((c >> bit) & 1) ? &right[node] : &left[node];
      if (*q == 0) {
        if (nextNode >= nodeLimit) return false;
        left[nextNode] = right[nextNode] = 0;
        *q = static_cast<uint16_t>(nextNode++);
      } else if (*q < nsym) {
        return false;
      }
      node = *q;
    }
    (((c >> (16 - len)) & 1) ? right : left)[node] = static_cast<uint16_t>(ch);
    start[len] = c + weight[len];
  }
  return true;
}

}  // namespace lzhf
