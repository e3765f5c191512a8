/* SPDX-License-Identifier: MIT */
// The buffer catalogue: the instance's work buffers in allocation order with
// their sizes, and the sizes of its I/O buffer and member index.
#pragma once

#include <cstdint>

#include "format/format.h"

namespace lzhf {

// The fourteen work buffers, in allocation order.
enum WorkBuffer : int {
  kWindow = 0,
  kChild,
  kParent,
  kBlock,
  kLeader,
  kBlockPool,
  kLeafNode,
  kFreq,
  kLeft,
  kRight,
  kSymbolLengths,
  kSymbolTable,
  kPositionLengths,
  kPositionTable,
  kWorkBufferCount
};

// The window buffer is allocated at open for the 8 KiB window that the
// methods up to "-lh5-" use (2 to 8 KiB of it; WindowBufferBytes gives the
// dictionary and the room after the window).  The listing grows it for the
// 32 or 64 KiB window of "-lh6-" or "-lh7-", or the 1 MiB window of "-lhx-"
// (kLargestWindow), when it meets a member of that method, as it grows the
// member index, so that extraction allocates nothing and an archive without
// them keeps the small buffer.  The other sizes follow from the format's
// tables.
constexpr uint32_t kAdaptiveNodeBytes = kAdaptiveNodes * sizeof(int16_t);
constexpr uint32_t kLongCodeNodeBytes = kLongCodeNodes * sizeof(uint16_t);
constexpr uint32_t kWorkBufferSizes[kWorkBufferCount] = {
    WindowBufferBytes(kOpenWindow),               // window
    kAdaptiveNodeBytes,                           // child
    kAdaptiveNodeBytes,                           // parent
    kAdaptiveNodeBytes,                           // block
    kAdaptiveNodeBytes,                           // leader
    kAdaptiveNodeBytes,                           // blockPool
    kLeafSymbols * sizeof(int16_t),               // leafNode
    kAdaptiveNodeBytes,                           // freq
    kLongCodeNodeBytes,                           // left
    kLongCodeNodeBytes,                           // right
    kLh5Symbols,                                  // symbolLengths
    (1u << kSymbolTableBits) * sizeof(uint16_t),  // symbolTable
    kLh3Positions,                                // positionLengths
    (1u << kSmallTableBits) * sizeof(uint16_t),   // positionTable
};

// The I/O buffer: the bit reader's input and the stored copy's chunks.
constexpr uint32_t kIoBufferSize = 8192;
// The member index's entries at open (each a header's 64-bit offset); the
// listing doubles it as needed.
constexpr uint32_t kIndexEntryBytes = 8;

constexpr uint16_t kInitialIndexCapacity = 64;
// Member numbers and counts are 16 bits: at most 65535 listed members.
constexpr uint32_t kMaxIndexEntries = 0xFFFF;

}  // namespace lzhf
