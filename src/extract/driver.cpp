#include "extract/driver.h"

#include "archive/crc16.h"
#include "core/host_stream.h"
#include "extract/request.h"

namespace lzhf {

namespace {
// The most bytes one call of the writer is given.
constexpr uint32_t kMaxWrite = 8192;
}  // namespace

bool FlushWindow(FilterProc &proc, bool pastEnd, const uint8_t *data, uint32_t length,
                 uint64_t total, uint64_t *remaining, bool report) {
  DecoderState &st = proc.decoder;
  // Data read past its end (or cut short by the stream) is damage, whatever
  // it decoded to.
  if (pastEnd || proc.errorFlag) return Fail(proc);
  proc.currentPosition = HostTell(proc.stream);
  for (uint32_t done = 0; done < length;) {
    const uint32_t piece = length - done < kMaxWrite ? length - done : kMaxWrite;
    uint32_t written = 0;
    const int32_t status = proc.writer->write(proc.writer, data + done, piece, &written);
    st.crc = UpdateCrc16(st.crc, data + done, piece);
    // A writer that says it failed has failed, however many bytes it took.
    if (status != 0 || written != piece) return Fail(proc);
    done += piece;
  }
  st.bytesWritten += length;
  if (!report) return true;
  *remaining -= length;
  if (ReportProgress(proc, Percent(total, *remaining)) != 0) return Fail(proc);
  return true;
}

bool SeekTo(FilterProc &proc, int32_t offset) { return HostSeek(proc.stream, offset, 0) == 0; }

bool WriteSalvaged(FilterProc &proc, const uint8_t *data, uint64_t at, uint32_t length) {
  DecoderState &st = proc.decoder;
  const uint64_t end = at + length;
  uint64_t from = st.bytesWritten > at ? st.bytesWritten : at;
  while (from < end) {
    const uint64_t left = end - from;
    const uint32_t piece = left < kMaxWrite ? static_cast<uint32_t>(left) : kMaxWrite;
    uint32_t written = 0;
    proc.writer->write(proc.writer, data + (from - at), piece, &written);
    if (written > piece) written = piece;
    from += written;
    st.bytesWritten = from;
    if (written != piece) return false;
  }
  return true;
}

void FinishMember(FilterProc &proc, bool pastEnd) {
  const MemberHeader &h = proc.header;
  if (pastEnd || (h.hasCrc && proc.decoder.crc != h.dataCrc)) Fail(proc);
  ReportProgress(proc, 100);
}

}  // namespace lzhf
