/* SPDX-License-Identifier: MIT */
// Test-only encoders for the methods no independent encoder confirms:
// "-lh3-" (static codes, simple lengths) and "-lh2-" (the adaptive trees of
// the decoder, mirrored), over the kit's greedy parse (parse.h).  Their
// output only has to be valid, not small.
#pragma once

#include <cstdint>
#include <vector>

#include "parse.h"

namespace kit {

// "-lh3-" blocks of at most blockSymbols symbols; every symbol code 9 bits.
// Positions alternate between the built-in table (even blocks) and explicit
// lengths of 7 bits (odd blocks).
Bytes EncodeLh3(const Bytes &data, uint32_t blockSymbols = 4000);

// "-lh2-" with the adaptive symbol and position trees.
Bytes EncodeLh2(const Bytes &data);
// The same for a parse of one's own (lengths 3 to 287, distances below
// 8192, a position code only once its leaf has grown).  With mostBlocks,
// the most block numbers the two trees held at once goes there.
Bytes EncodeLh2Items(const std::vector<Item> &items, int *mostBlocks = nullptr);

// "-lz5-" (LArc) with the longest match of 3 to 18 bytes at each step, the
// first found from window index 0 up; matches reach into the window LArc
// starts from (bytes 0 to 17 zero, then its runs and ramps of every byte
// value, zeros and spaces).  Brute force: for small inputs only.  In
// lz5_encoder.cpp, which needs nothing of the module.
Bytes EncodeLz5(const Bytes &data);

// The "-lh5-" block format with a window of 2^windowBits bytes (13: "-lh5-",
// 16: "-lh7-", 19 or 20: "-lhx-"): a greedy parse that takes, of the longest
// matches, the farthest back, up to the window's far end (a distance of the
// whole window), coded with fixed complete codes.  In lh5_encoder.cpp, which
// needs nothing of the module.
Bytes EncodeLh5Family(const Bytes &data, int windowBits);

}  // namespace kit
