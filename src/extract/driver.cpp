// SPDX-License-Identifier: MIT
#include "extract/driver.h"

#include "core/host_stream.h"

namespace lzhf {

bool FlushWindow(MemberRun &run, bool pastEnd, const uint8_t *data, uint32_t length, uint64_t total,
                 uint64_t *remaining, bool report) {
  // Data read past its end (or cut short by the stream) is damage, whatever
  // it decoded to.
  if (pastEnd || run.failed) return Fail(run);
  run.position = HostTell(run.stream);
  if (!WriteMember(run, data, length)) return false;
  if (!report) return true;
  *remaining -= length;
  return ReportStep(run, total, *remaining);
}

bool SeekTo(MemberRun &run, int64_t offset) {
  if (HostSeek(run.stream, SeekOrigin::kStart, offset)) return true;
  run.streamFailed = 1;
  return false;
}

bool PrepareWindow(FilterProc &proc, uint32_t size) {
  if (WindowBufferBytes(size) > proc.windowBufferSize) return false;
  if (proc.windowUnknown) {
    std::memset(proc.blocks[kWindow], ' ', proc.windowBufferSize);
    proc.windowUnknown = 0;
  }
  return true;
}

void PutBackSpaces(FilterProc &proc, uint32_t size, uint64_t total, bool ownDictionary) {
  // A buffer too small for the window was refused: the pass wrote nothing.
  if (WindowBufferBytes(size) > proc.windowBufferSize) return;
  uint32_t from = 0, to = WindowBufferBytes(size);
  if (total < size) {
    // Items start before the member's end; the last may run a match past it
    // (its copy's stores end within kLongestMatch + 1 bytes of its start).
    from = ownDictionary ? 0 : size;
    to = size + static_cast<uint32_t>(total) + kLongestMatch;
  }
  std::memset(proc.blocks[kWindow] + from, ' ', to - from);
}

}  // namespace lzhf
