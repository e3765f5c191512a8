// SPDX-License-Identifier: MIT
#include "extract/output.h"

#include "archive/crc16.h"

namespace lzhf {

// Carries a member's bytes to its writer and settles whether the member failed. WriteMember and
// WriteSalvaged share HandOver and bytesWritten, which tells the salvage where to resume.
// FinishMember belongs last, since it compares the CRC that the WriteMember calls built up.
bool HandOver(MemberWriter *writer, const uint8_t *data, uint32_t length, bool statusCounts,
              uint16_t *crc, uint32_t *taken) {
  *taken = 0;
  for (uint32_t done = 0; done < length;) {
    // 20000 bytes go out as 8192, 8192 and 3616.
    const uint32_t piece = length - done < kMaxWrite ? length - done : kMaxWrite;
    uint32_t written = 0;
    const int32_t status = writer->write(writer, data + done, piece, &written);
    if (crc) *crc = UpdateCrc16(*crc, data + done, piece);
    *taken += written < piece ? written : piece;
    if (written != piece || (statusCounts && status != 0)) return false;
    done += piece;
  }
  return true;
}

bool WriteMember(FilterProc &proc, const uint8_t *data, uint32_t length) {
  DecoderState &st = proc.decoder;
  uint32_t taken = 0;
  if (!HandOver(proc.writer, data, length, true, &st.crc, &taken)) return Fail(proc);
  st.bytesWritten += length;
  return true;
}

bool WriteSalvaged(FilterProc &proc, const uint8_t *data, uint64_t at, uint32_t length) {
  DecoderState &st = proc.decoder;
  const uint64_t end = at + length;
  // With at 8192, length 100 and bytesWritten 8200, the first 8 bytes are skipped and 92 go out.
  const uint64_t from = st.bytesWritten > at ? st.bytesWritten : at;
  if (from >= end) return true;
  uint32_t taken = 0;
  const bool whole = HandOver(proc.writer, data + (from - at), static_cast<uint32_t>(end - from),
                              false, nullptr, &taken);
  // Counts only what was taken, so a later call neither repeats nor skips bytes after a short
  // write.
  st.bytesWritten = from + taken;
  return whole;
}

bool ReportStep(FilterProc &proc, uint64_t total, uint64_t remaining) {
  if (!ReportProgress(proc, Percent(total, remaining))) return Fail(proc);
  return true;
}

void FinishMember(FilterProc &proc, bool incomplete) {
  const MemberHeader &h = proc.header;
  if (incomplete || (h.hasCrc && proc.decoder.crc != h.dataCrc)) Fail(proc);
  // The result is ignored: a stop request at 100 no longer fails the member.
  ReportProgress(proc, 100);
}

}  // namespace lzhf
