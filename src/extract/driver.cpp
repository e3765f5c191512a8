// SPDX-License-Identifier: MIT
#include "extract/driver.h"

#include "core/host_stream.h"

namespace lzhf {

bool FlushWindow(FilterProc &proc, bool pastEnd, const uint8_t *data, uint32_t length,
                 uint64_t total, uint64_t *remaining, bool report) {
  // Data read past its end (or cut short by the stream) is damage, whatever
  // it decoded to.
  if (pastEnd || proc.errorFlag) return Fail(proc);
  proc.currentPosition = HostTell(proc.stream);
  if (!WriteMember(proc, data, length)) return false;
  if (!report) return true;
  *remaining -= length;
  return ReportStep(proc, total, *remaining);
}

bool SeekTo(FilterProc &proc, int32_t offset) {
  return HostSeek(proc.stream, SeekOrigin::kStart, offset);
}

}  // namespace lzhf
