#include "extract/driver.h"

#include "archive/crc16.h"
#include "extract/request.h"
#include "interface/host_stream.h"
#include "platform/global_memory.h"

namespace lzhf {

namespace {
// The most bytes one call of the writer is given.
constexpr uint32_t kMaxWrite = 8192;
}  // namespace

bool FlushWindow(FilterProc &proc, uint32_t length, uint64_t total, uint64_t *remaining,
                 bool report) {
  DecoderState &st = proc.decoder;
  // Data read past its end (or cut short by the stream) is damage, whatever
  // it decoded to.
  if (st.corrupt || ConsumedPastEnd(proc)) {
    proc.errorFlag = 1;
    return false;
  }
  proc.currentPosition = HostTell(proc.stream);
  const uint8_t *window = proc.blocks[kWindow];
  for (uint32_t done = 0; done < length;) {
    const uint32_t piece = length - done < kMaxWrite ? length - done : kMaxWrite;
    uint32_t written = 0;
    proc.writer->write(proc.writer, window + done, piece, &written);
    st.crc = UpdateCrc16(st.crc, window + done, piece);
    if (written != piece) {
      proc.errorFlag = 1;
      return false;
    }
    done += piece;
  }
  if (!report) return true;
  *remaining -= length;
  if (ReportProgress(proc, Percent(total, *remaining)) != 0) {
    proc.errorFlag = 1;
    return false;
  }
  return true;
}

#if defined(LZHF_SSE2_DRIVER)
// Read on each member: the module keeps no state of its own.
bool HaveSse2() {
#if defined(LZHF_TEST_CONTROLS)
  if (LzhMemTestBaselineCode()) return false;
#endif
  return __builtin_cpu_supports("sse2");
}
#endif

void FinishMember(FilterProc &proc) {
  const MemberHeader &h = proc.header;
  if (ConsumedPastEnd(proc) || (h.hasCrc && proc.decoder.crc != h.dataCrc)) proc.errorFlag = 1;
  ReportProgress(proc, 100);
}

}  // namespace lzhf
