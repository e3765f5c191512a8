/* SPDX-License-Identifier: MIT */
// The decoding fields of a member's run (core/member_run.h): the adaptive
// trees' counters (which their updates out of line reach through the run),
// the bit reader's input counts and what it met at the data's end, and the
// driver's window position and output count.  Everything here is set up
// again at the start of every member.  Each method's other state is its own
// (the Local of its decoder, which the driver keeps for the member).
#pragma once

#include <cstdint>

namespace lzhf {

struct DecoderState {
  // Adaptive Huffman trees ("-lh1-", "-lh2-").
  int32_t symbolCount;
  uint16_t positionTotal;
  int32_t poolIndex;
  int32_t escapeSymbol;
  int32_t lastPositionNode;
  // Whether the table of the symbol tree's top levels matches the tree.
  uint8_t symbolCacheValid;
  // Bit reader: compressed bytes of the member not yet fetched from the
  // stream.
  uint64_t compressedLeft;
  // Driver.
  uint32_t decodedCount;
  uint32_t nextGrowth;
  uint16_t windowPos;
  // Bit reader (its bits and the I/O buffer's position are the loop's
  // BitState): zero bytes supplied past the member's compressed data.
  uint32_t overrun;
  // The stream ended (or failed) inside the member's data; and whether the
  // driver is decoding the member again to hand over what that data held
  // (the bit reader then does not fail the member at the cut).
  uint8_t inputCut;
  uint8_t salvaging;
};

}  // namespace lzhf
