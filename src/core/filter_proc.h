// The instance block: everything the filter knows about one archive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/decoder_state.h"
#include "core/member_header.h"
#include "format/format.h"
#include "lzhfilter/lzhfilter.h"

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
// (kLargestWindow), when it meets a member of that method, as it grows the member index, so that extraction
// allocates nothing and an archive without them keeps the small buffer.  The
// other sizes follow from the format's tables.
constexpr uint32_t kAdaptiveNodeBytes = kAdaptiveNodes * sizeof(int16_t);
constexpr uint32_t kLongCodeNodeBytes = kLongCodeNodes * sizeof(uint16_t);
constexpr uint32_t kWorkBufferSizes[kWorkBufferCount] = {
    WindowBufferBytes(kOpenWindow),                // window
    kAdaptiveNodeBytes,                               // child
    kAdaptiveNodeBytes,                               // parent
    kAdaptiveNodeBytes,                               // block
    kAdaptiveNodeBytes,                               // leader
    kAdaptiveNodeBytes,                               // blockPool
    kLeafSymbols * sizeof(int16_t),                // leafNode
    kAdaptiveNodeBytes,                               // freq
    kLongCodeNodeBytes,                                // left
    kLongCodeNodeBytes,                                // right
    kLh5Symbols,                                   // symbolLengths
    (1u << kSymbolTableBits) * sizeof(uint16_t),   // symbolTable
    kLh3Positions,                                 // positionLengths
    (1u << kSmallTableBits) * sizeof(uint16_t),    // positionTable
};

constexpr uint32_t kIoBufferSize = 8192;
constexpr uint16_t kInitialIndexCapacity = 64;
// Member numbers and counts are 16 bits: at most 65535 listed members.
constexpr uint32_t kMaxIndexEntries = 0xFFFF;

}  // namespace lzhf

struct FilterProc {
  uint32_t nextHeaderOffset;
  uint16_t memberNumber;
  ProgressRoutine progressRoutine;
  uintptr_t progressUser;
  int16_t errorFlag;
  LzhMemHandle ioBufferHandle;
  LzhMemHandle memberIndexHandle;
  uint16_t indexCapacity;
  uint16_t indexCount;
  int32_t currentPosition;
  uint32_t archiveStart;
  lzhf::MemberHeader header;
  uint8_t *ioBuffer;
  MemberWriter *writer;
  HostStream *stream;
  lzhf::DecoderState decoder;
  LzhMemHandle blockHandles[lzhf::kWorkBufferCount];
  uint8_t *blocks[lzhf::kWorkBufferCount];
  // Bytes the window buffer holds: WindowBufferBytes(kOpenWindow) from the
  // open, more once the listing grew it; 0 without buffers.
  uint32_t windowBufferSize;
  SoRoutine routines[LZHF_SO_COUNT];
  uintptr_t userWord1;
  uintptr_t userWord2;
  LzhMemHandle ownHandle;
  // Set while a working call runs (from its start until it returns), so
  // that a host routine calling back into the same instance (closing the
  // stream from the writer, listing from the status routine) is refused
  // rather than pulling the buffers from under the call.
  uint8_t insideCall;
};

namespace lzhf {

template <class T>
inline T *Buffer(FilterProc &proc, WorkBuffer which) {
  return reinterpret_cast<T *>(proc.blocks[which]);
}

// The one way to say that the call's work fails and stops: damaged data, a
// stream or writer that failed, or a stop asked for.  Sets the instance's
// errorFlag, which the host learns of through the call's result, and
// returns result, so that `return Fail(proc, kHeaderDamaged);` ends a step.
template <class T = bool>
inline T Fail(FilterProc &proc, T result = T{}) {
  proc.errorFlag = 1;
  return result;
}

}  // namespace lzhf
