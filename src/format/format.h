/* SPDX-License-Identifier: MIT */
// The numbers of the LZH format that more than one part of the filter needs,
// named once: the fixed header sizes, each method's window, matches and
// alphabets, the window that "-lz5-" starts from, and the sizes of the
// decoding tables that follow from them.  The buffer sizes and the driver's
// margin are derived from these.
#pragma once

#include <cstdint>

namespace lzhf {

// ---------------------------------------------------------------- headers

// The fixed parts of level-2 and level-3 headers, which their chains of
// extended headers follow.  Level-3 sizes are 32 bits wide; a header or an
// extended header of more than 64 KiB is damage, as it cannot be at levels
// 0 to 2.
constexpr uint16_t kLevel2FixedSize = 26;
constexpr uint16_t kLevel3FixedSize = 32;
constexpr uint32_t kMaxLevel3Size = 0xFFFF;

// The fixed part of a level-2 or level-3 header.
constexpr uint16_t FixedHeaderSize(uint8_t level) {
  return level == 3 ? kLevel3FixedSize : kLevel2FixedSize;
}

// ---------------------------------------------------------------- matches

// A symbol s of 256 or more is a match of s - MatchOffset(minimum) bytes,
// the method's shortest match having the first match symbol, 256.
constexpr uint32_t MatchOffset(uint32_t minMatch) { return 256 - minMatch; }

// "-lh1-": a 4 KiB window, an adaptive code of 314 symbols (256 literals,
// matches of 3 to 60 bytes), 64 static position codes.
constexpr int kLh1WindowBits = 12;
constexpr uint32_t kLh1MinMatch = 3;
constexpr uint32_t kLh1MaxMatch = 60;
constexpr int kLh1Symbols = 256 + static_cast<int>(kLh1MaxMatch - kLh1MinMatch + 1);
constexpr int kLh1Positions = 64;

// "-lh2-" and "-lh3-": an 8 KiB window, 286 symbols (256 literals, matches
// of 3 to 31 bytes, and an escape whose 8 extra bits give 32 to 287), 128
// position codes.  A position code c and kPositionLowBits more bits give
// the position (c << kPositionLowBits) + those bits.
constexpr int kLh2WindowBits = 13;
constexpr int kLh3WindowBits = 13;
constexpr uint32_t kLh3MinMatch = 3;
constexpr int kLh3Symbols = 286;
constexpr int kLh3Escape = kLh3Symbols - 1;
constexpr int kEscapeBits = 8;
constexpr uint32_t kLh3MaxMatch =
    kLh3Escape + ((1u << kEscapeBits) - 1) - MatchOffset(kLh3MinMatch);  // 287
constexpr int kLh3Positions = 128;
constexpr int kPositionLowBits = 6;

// The adaptive symbol tree's escape: "-lh2-" shares the escape of "-lh3-";
// "-lh1-" has none, its escape a value that no symbol has.
constexpr int kLh1Escape = 512;
constexpr int kLh2Escape = kLh3Escape;
// An adaptive tree is rebuilt with halved counts when the update of its
// total finds it here.
constexpr uint32_t kRebuildTotal = 0x8000;

// "-lh4-" to "-lh7-": 4, 8, 32 and 64 KiB windows, 510 symbols (256
// literals, matches of 3 to 256 bytes), a 19-symbol code for the symbol
// code's lengths, and position codes (the bit length of a distance) that
// reach the window: codes 0 to np - 1 reach distances up to 2^(np - 1), so
// "-lh6-" has 16 and "-lh7-" 17, while "-lh4-" keeps the 14 of "-lh5-".
// Those 14 reach 8 KiB back, so "-lh4-" is decoded with the window of
// "-lh5-": a match of its stream that reaches past 4 KiB takes the bytes
// the stream names, as other readers take them.
// Their count in a block header is 4 bits wide for 14 codes, else 5.
//
// "-lhx-" (UNLHA32) is the same block format with dictionaries of 128 to
// 512 KiB, chosen by the writer and stored nowhere.  It is decoded with a
// 1 MiB window and 21 position codes, the largest that the 5-bit count
// describes as "-lh6-" and "-lh7-" do it: a block of a smaller dictionary
// sends fewer position codes, and its distances lie within the window.
constexpr int kLh5WindowBits = 13;
constexpr int kLh6WindowBits = 15;
constexpr int kLh7WindowBits = 16;
constexpr int kLhxWindowBits = 20;
constexpr uint32_t kLh5MinMatch = 3;
constexpr uint32_t kLh5MaxMatch = 256;
constexpr int kLh5Symbols = 256 + static_cast<int>(kLh5MaxMatch - kLh5MinMatch + 1);
constexpr int kLengthCodeSymbols = 19;
constexpr int kLh5Positions = 14;
constexpr int PositionCodes(int windowBits) {
  return windowBits <= kLh5WindowBits ? kLh5Positions : windowBits + 1;
}
constexpr int PositionCountBits(int positions) { return positions <= kLh5Positions ? 4 : 5; }

// "-lzs-": a 2 KiB window, matches of 2 to 17 bytes.  A stored position is
// an index of the encoder's ring, whose writing began 17 bytes before its
// end: the match copies from d + 1 bytes back, d = window position - stored
// position - 18, modulo the window.
constexpr int kLzsWindowBits = 11;
constexpr uint32_t kLzsMinMatch = 2;
constexpr uint32_t kLzsMaxMatch = 17;
constexpr uint32_t kLzsPositionBias = 18;

// "-lz5-": a 4 KiB window, matches of 3 to 18 bytes; the ring's writing
// began 18 bytes before its end, so d = window position - stored position
// - 19, modulo the window.
constexpr int kLz5WindowBits = 12;
constexpr uint32_t kLz5MinMatch = 3;
constexpr uint32_t kLz5MaxMatch = 18;
constexpr uint32_t kLz5PositionBias = 19;

// The longest match of any method.
constexpr uint32_t kLongestMatch = kLh3MaxMatch;
static_assert(kLongestMatch >= kLh5MaxMatch && kLongestMatch >= kLh1MaxMatch);

// The window that "-lz5-" starts from: bytes 0 to 17 zero (LArc's, where
// other writers put spaces), then a run of 13 of every byte value, the byte
// values ascending and descending, 128 zeros, and spaces to the end.
constexpr uint32_t kLz5ZeroStart = 18;
constexpr uint32_t kLz5RunLength = 13;
constexpr uint32_t kLz5Runs = kLz5ZeroStart;                        // 18
constexpr uint32_t kLz5Ascending = kLz5Runs + 256 * kLz5RunLength;  // 3346
constexpr uint32_t kLz5Descending = kLz5Ascending + 256;            // 3602
constexpr uint32_t kLz5Zeros = kLz5Descending + 256;                // 3858
constexpr uint32_t kLz5ZeroLength = 128;
constexpr uint32_t kLz5Spaces = kLz5Zeros + kLz5ZeroLength;  // 3986
static_assert(kLz5Spaces < (1u << kLz5WindowBits));

// ---------------------------------------------------------------- tables

// The adaptive trees of "-lh1-" and "-lh2-" share one set of node arrays:
// the symbol tree in nodes 0 to 2 * symbols - 2 (at most 626), the position
// tree from node 628, twice the largest symbol count, up to 628 + 2 * 127.
// Position codes are leaf symbols from 314 on.  kAdaptiveNodes: the entries
// of each node array.
constexpr int kPositionRoot = 2 * kLh1Symbols;                     // 628
constexpr int kPositionLeafBase = kLh1Symbols;                     // 314
constexpr int kAdaptiveNodes = kPositionRoot + 2 * kLh3Positions;  // 884
constexpr int kLeafSymbols = kPositionLeafBase + kLh3Positions;    // 442
// Block numbers 0 to 883, one for each entry of the node arrays.  A block is
// a run of nodes of one tree, so the blocks in use never outnumber the
// nodes of both trees (at most 571 + 255 for "-lh2-", 627 for "-lh1-"), and
// number 0 is never handed out: a valid stream cannot exhaust the pool.
constexpr int kPoolEntries = kAdaptiveNodes;
// The position tree gains a leaf for every 64 bytes of output, until the
// "-lh2-" window is covered: its last code, 127, comes once more than 8128
// bytes are out.
constexpr uint32_t kPositionGrowth = 1u << kPositionLowBits;
constexpr uint32_t kPositionGrowthEnd = 1u << kLh2WindowBits;

// The static codes' tables: a direct table of 2^12 entries for the symbol
// codes, one of 2^8 for the small codes (the length code and the position
// codes), and for longer codes a tree of at most 2 * 510 - 1 two-way nodes
// (kLongCodeNodes).
constexpr int kSymbolTableBits = 12;
constexpr int kSmallTableBits = 8;
constexpr int kLongCodeNodes = 2 * kLh5Symbols - 1;  // 1019
constexpr int kMaxCodeLength = 16;

// The largest window, and the window the buffer allocated at open holds: the
// 8 KiB of the methods up to "-lh5-" (the listing grows it for "-lh6-",
// "-lh7-" and "-lhx-").
constexpr uint32_t kLargestWindow = 1u << kLhxWindowBits;
constexpr uint32_t kOpenWindow = 1u << kLh5WindowBits;

// A match copy moves whole pieces of up to 16 bytes: it may store up to 15
// bytes past the match's end.
constexpr uint32_t kCopySlack = 16;
// The window buffer for a window of `window` bytes: the dictionary (the
// window before the one being filled), the window being filled, and after it
// room for the item that crosses its end, the longest match and its copy's
// slack.  No match source lies before the buffer's start and no match ends
// past its end, so matches need neither a wrap nor a bound of their own.
constexpr uint32_t WindowBufferBytes(uint32_t window) {
  return 2 * window + kLongestMatch + kCopySlack;
}

}  // namespace lzhf
