// SPDX-License-Identifier: MIT
#include "extract/output.h"

#include "archive/crc16.h"

namespace lzhf {

bool HandOver(MemberWriter *writer, const uint8_t *data, uint32_t length, bool statusCounts,
              uint16_t *crc, uint32_t *taken) {
  *taken = 0;
  for (uint32_t done = 0; done < length;) {
    // 20000 bytes go out as 8192, 8192 and 3616; a length of 0 makes no call and succeeds.
    const uint32_t piece = length - done < kMaxWrite ? length - done : kMaxWrite;
    uint32_t written = 0;
    const int32_t status = writer->write(writer, data + done, piece, &written);
    // This comes before the checks below, so a piece the writer cuts short still enters the CRC
    // whole.
    if (crc) *crc = UpdateCrc16(*crc, data + done, piece);
    *taken += written < piece ? written : piece;
    if (written != piece || (statusCounts && status != 0)) return false;
    done += piece;
  }
  return true;
}

bool WriteMember(MemberRun &run, const uint8_t *data, uint32_t length) {
  uint32_t taken = 0;
  if (!HandOver(run.writer, data, length, true, &run.crc, &taken)) {
    run.writerFailed = 1;
    return Fail(run);
  }
  run.bytesWritten += length;
  return true;
}

bool WriteSalvaged(MemberRun &run, const uint8_t *data, uint64_t at, uint32_t length) {
  const uint64_t end = at + length;
  // With bytesWritten 10000, at 8192 and length 4096, from is 10000 and end 12288: 2288 bytes go
  // out, starting at data + 1808.
  const uint64_t from = run.bytesWritten > at ? run.bytesWritten : at;
  if (from >= end) return true;
  uint32_t taken = 0;
  const bool whole = HandOver(run.writer, data + (from - at), static_cast<uint32_t>(end - from),
                              false, nullptr, &taken);
  // Set even after a short write, so a later call resumes behind the last byte taken.
  run.bytesWritten = from + taken;
  return whole;
}

bool ReportStep(MemberRun &run, uint64_t total, uint64_t remaining) {
  if (!ReportProgress(run, Percent(total, remaining))) {
    run.stopAsked = 1;
    return Fail(run);
  }
  return true;
}

void FinishMember(MemberRun &run, bool incomplete) {
  if (incomplete || (run.checkCrc && run.crc != run.dataCrc)) Fail(run);
  // The result is ignored: a request to stop no longer changes this member's outcome.
  ReportProgress(run, 100);
}

}  // namespace lzhf
