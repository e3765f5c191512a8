// SPDX-License-Identifier: MIT
#include "extract/request.h"

#include <cstring>

#include "archive/header.h"
#include "core/buffers.h"
#include "core/host_stream.h"
#include "core/routines.h"
#include "extract/macbinary.h"
#include "extract/output.h"
#include "platform/global_memory.h"

namespace lzhf {

namespace {

// A stored member is read a full I/O buffer at a time.
constexpr uint16_t kChunkSize = kIoBufferSize;

// Puts the stream at a member's header; false (the member failed) when the
// host's seek fails.
bool SeekToMember(FilterProc &proc, uint64_t offset) {
  if (proc.currentPosition == static_cast<int64_t>(offset)) return true;
  if (!HostSeek(proc.stream, SeekOrigin::kStart, static_cast<int64_t>(offset))) Fail(proc);
  proc.currentPosition = static_cast<int64_t>(offset);
  return !proc.errorFlag;
}

// Reads up to length bytes into the I/O buffer; *exhausted is set once a
// read delivers nothing (the stream's end).  A failed read, or a short one
// that is not the end, fails the member.
uint16_t ReadChunk(MemberRun &run, uint16_t length, bool *exhausted) {
  uint16_t got = 0;
  const bool failed = !HostRead(run.stream, run.ioBuffer, length, &got);
  if (got == 0) *exhausted = true;
  run.position = HostTell(run.stream);
  if (failed) run.streamFailed = 1;
  if (failed || (got != length && !*exhausted)) Fail(run);
  return got;
}

// Copies a stored member through the I/O buffer in chunks.  Its data is
// its compressedSize bytes: a stored member whose two sizes differ is
// damaged, and nothing of it (or of the member after it) is read.
void CopyStored(MemberRun &run) {
  if (run.dataSize != run.size) {
    Fail(run);
    return;
  }
  const uint64_t total = run.dataSize;
  uint64_t remaining = total;
  bool exhausted = false;
  run.crc = 0;
  while (remaining >= kChunkSize) {
    uint16_t got = ReadChunk(run, kChunkSize, &exhausted);
    WriteMember(run, run.ioBuffer, got);
    if (run.failed) return;
    if (got == 0) break;
    if (!ReportStep(run, total, remaining)) break;
    remaining -= got;
  }
  if (!exhausted && remaining > 0 && remaining < kChunkSize) {
    uint16_t got = ReadChunk(run, static_cast<uint16_t>(remaining), &exhausted);
    WriteMember(run, run.ioBuffer, got);
    remaining -= got;
  }
  FinishMember(run, remaining != 0);
}

// Re-reads the header of the member the stream stands at and copies or
// decodes the member to writer in a run of its own; false when it failed
// (the instance's errorFlag then says so) or was refused.
bool ExtractMember(FilterProc &proc, MemberWriter *writer, ProgressRoutine progress,
                   uintptr_t progressUser) {
  MemberHeader &h = proc.header;
  // The listing framed this header, and grew the room for it if it had to.
  if (ReadMemberHeader(h, proc, kChainToStream, kRoomAsItIs) != kHeaderRead) return false;
  proc.currentPosition = HostTell(proc.stream);
  uint16_t id = LookUpMethod(h.methodName);
  // Refused, nothing written and no report: a method that is listed only
  // (of no known name, or one the module has no decoder for).
  if (!IsExtractable(id)) {
    NameCause(proc, LZHX_E_METHOD);
    return false;
  }
  h.methodId = id;
  MemberRun run(proc, h, proc.currentPosition, writer);
  run.progressRoutine = progress;
  run.progressUser = progressUser;
  // A MacLHA member goes out as its data fork where it has a MacBinary
  // header; the copy and the decoders see the whole member.
  MacBinaryWriter mac;
  const bool wrapped = WrapMacBinary(h, writer, mac);
  if (wrapped) run.writer = &mac.base;
  if (IsStored(id))
    CopyStored(run);
  else
    DecodeMember(run);
  if (wrapped) EndMacBinary(mac);
  proc.currentPosition = run.position;
  if (run.failed) {
    // What failed it, where that was not the member's data.
    if (proc.port.outOfReach) NameCause(proc, LZHX_E_OUT_OF_REACH);
    if (run.streamFailed) NameCause(proc, LZHX_E_STREAM);
    if (run.writerFailed) NameCause(proc, LZHX_E_WRITER);
    if (run.stopAsked) NameCause(proc, LZHX_E_STOPPED);
    Fail(proc);
  }
  return !run.failed;
}

}  // namespace

int32_t DoExtract(FilterProc &proc, StreamPort *stream, LzhMemHandle request,
                  ProgressRoutine progress, uintptr_t progressUser, int16_t *errorOut) {
  // A request refused (no request block, no open archive, no such member
  // listed) says so through the error word too, not only to routine 20.
  *errorOut = 1;
  auto *req = request ? static_cast<ExtractRequest *>(LzhMemLock(request)) : nullptr;
  NameCause(proc, LZHX_E_REFUSED);
  if (!req) return CallRoutine<LZHF_SO_FAILURE>(proc, 0);
  if (!LockBuffers(proc)) {
    LzhMemUnlock(request);
    return CallRoutine<LZHF_SO_FAILURE>(proc, 0);
  }
  proc.errorFlag = 0;
  proc.stream = stream;
  MemberWriter *const writer = req->writer;
  uint32_t member = req->memberNumber;
  if (member >= proc.indexCount) {
    LzhMemUnlock(request);
    UnlockBuffers(proc);
    return CallRoutine<LZHF_SO_FAILURE>(proc, 0);
  }
  proc.failureCause = LZHX_OK;  // the request is taken: what fails now is the member
  auto *index = static_cast<const uint64_t *>(LzhMemLock(proc.memberIndexHandle));
  uint64_t offset = index ? index[member] : 0;
  if (index) LzhMemUnlock(proc.memberIndexHandle);
  const bool failed =
      !index || !SeekToMember(proc, offset) || !ExtractMember(proc, writer, progress, progressUser);
  *errorOut = failed ? 1 : 0;
  LzhMemUnlock(request);
  UnlockBuffers(proc);
  return 0;
}

}  // namespace lzhf
