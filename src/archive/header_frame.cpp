// SPDX-License-Identifier: MIT
// The header framer: reads a member header's bytes from the host's stream,
// as many as ParseHeader asks for and no byte past the header, and hands
// them to it.
#include <cstring>

#include "archive/header.h"
#include "core/buffers.h"
#include "core/host_stream.h"

namespace lzhf {
namespace {

// Reads count bytes to at, in pieces no larger than the I/O buffer (a
// host's read is never asked for more); *got gets the bytes delivered.
ReadOutcome ReadPieces(HostStream *stream, uint8_t *at, uint32_t count, uint32_t *got) {
  *got = 0;
  while (*got < count) {
    const uint32_t left = count - *got;
    const uint16_t piece = static_cast<uint16_t>(left > kIoBufferSize ? kIoBufferSize : left);
    uint16_t n = 0;
    const bool ok = HostRead(stream, at + *got, piece, &n);
    *got += n;
    if (!ok) return ReadOutcome::kFailed;
    if (n < piece) return ReadOutcome::kShort;
  }
  return ReadOutcome::kWhole;
}

}  // namespace

HeaderResult ReadMemberHeader(MemberHeader &record, FilterProc &proc, ChainBound bound,
                              HeaderRoom room) {
  // Every real header fits the I/O buffer.  A longer one moves to the window
  // buffer, which the listing and the open grow (once, to the longest header
  // there can be) for it; the extraction finds it grown, as the listing
  // framed every header it re-reads.
  uint8_t *frame = proc.ioBuffer;
  uint32_t size = kIoBufferSize;
  uint32_t have = 0;
  bool ended = false;
  HeaderParse r{HeaderStatus::kNeedMore, 0, 0};
  for (;;) {
    r = ParseHeader(frame, have, ended, bound, record, r.walked);
    if (r.status != HeaderStatus::kNeedMore) break;
    if (r.need > size) {
      if (frame == proc.ioBuffer && room == kRoomToGrow &&
          proc.windowBufferSize < kMaxHeaderBytes && !GrowWindowBytes(proc, kMaxHeaderBytes)) {
        return Fail(proc, kHeaderNoMemory);
      }
      if (r.need > proc.windowBufferSize) return Fail(proc, kHeaderDamaged);
      uint8_t *window = proc.blocks[kWindow];
      if (frame != window) std::memcpy(window, frame, have);
      frame = window;
      size = proc.windowBufferSize;
    }
    uint32_t got = 0;
    const ReadOutcome outcome = ReadPieces(proc.stream, frame + have, r.need - have, &got);
    have += got;
    // A read that fails is not the end of the archive: what follows is not
    // known.
    if (outcome == ReadOutcome::kFailed) return Fail(proc, kHeaderDamaged);
    ended = outcome == ReadOutcome::kShort;
  }
  switch (r.status) {
    case HeaderStatus::kParsed: return kHeaderRead;
    case HeaderStatus::kEnd: return kHeaderEnd;
    default: return Fail(proc, kHeaderDamaged);
  }
}

}  // namespace lzhf
