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
bool SeekToMember(FilterProc &proc, uint32_t offset) {
  if (proc.currentPosition == static_cast<int32_t>(offset)) return true;
  if (!HostSeek(proc.stream, SeekOrigin::kStart, static_cast<int32_t>(offset))) Fail(proc);
  proc.currentPosition = static_cast<int32_t>(offset);
  return !proc.errorFlag;
}

// Reads up to length bytes into the I/O buffer; *exhausted is set once a
// read delivers nothing (the stream's end).  A failed read, or a short one
// that is not the end, fails the member.
uint16_t ReadChunk(FilterProc &proc, uint16_t length, bool *exhausted) {
  uint16_t got = 0;
  const bool failed = !HostRead(proc.stream, proc.ioBuffer, length, &got);
  if (got == 0) *exhausted = true;
  proc.currentPosition = HostTell(proc.stream);
  if (failed || (got != length && !*exhausted)) Fail(proc);
  return got;
}

// Copies a stored member through the I/O buffer in chunks.  Its data is
// its compressedSize bytes: a stored member whose two sizes differ is
// damaged, and nothing of it (or of the member after it) is read.
void CopyStored(FilterProc &proc) {
  if (proc.header.dataSize != proc.header.decodedSize) {
    Fail(proc);
    return;
  }
  const uint32_t total = proc.header.dataSize;
  uint32_t remaining = total;
  bool exhausted = false;
  proc.decoder.crc = 0;
  while (remaining >= kChunkSize) {
    uint16_t got = ReadChunk(proc, kChunkSize, &exhausted);
    WriteMember(proc, proc.ioBuffer, got);
    if (proc.errorFlag) return;
    if (got == 0) break;
    if (!ReportStep(proc, total, remaining)) break;
    remaining -= got;
  }
  if (!exhausted && remaining > 0 && remaining < kChunkSize) {
    uint16_t got = ReadChunk(proc, static_cast<uint16_t>(remaining), &exhausted);
    WriteMember(proc, proc.ioBuffer, got);
    remaining -= got;
  }
  FinishMember(proc, remaining != 0);
}

// Re-reads the header of the member the stream stands at and copies or
// decodes the member to the writer; false when it failed or was refused.
bool ExtractMember(FilterProc &proc) {
  MemberHeader &h = proc.header;
  // The listing framed this header, and grew the room for it if it had to.
  if (ReadMemberHeader(h, proc, kChainToStream, kRoomAsItIs) != kHeaderRead) return false;
  proc.currentPosition = HostTell(proc.stream);
  uint16_t id = LookUpMethod(h.methodName);
  // Refused, nothing written and no report: a method that is listed only
  // (of no known name, or one the module has no decoder for).
  if (!IsExtractable(id)) return false;
  h.methodId = id;
  // A MacLHA member goes out as its data fork where it has a MacBinary
  // header; the copy and the decoders see the whole member.
  MacBinaryWriter mac;
  const bool wrapped = WrapMacBinary(proc, mac);
  if (IsStored(id))
    CopyStored(proc);
  else
    DecodeMember(proc);
  if (wrapped) {
    EndMacBinary(mac);
    proc.writer = mac.host;
  }
  return !proc.errorFlag;
}

}  // namespace

int32_t DoExtract(FilterProc &proc, HostStream *stream, LzhMemHandle request,
                  ProgressRoutine progress, uintptr_t progressUser, int16_t *errorOut) {
  // A request refused (no request block, no open archive, no such member
  // listed) says so through the error word too, not only to routine 20.
  *errorOut = 1;
  auto *req = request ? static_cast<ExtractRequest *>(LzhMemLock(request)) : nullptr;
  if (!req) return CallRoutine<LZHF_SO_FAILURE>(proc, 0);
  if (!LockBuffers(proc)) {
    LzhMemUnlock(request);
    return CallRoutine<LZHF_SO_FAILURE>(proc, 0);
  }
  proc.progressRoutine = progress;
  proc.progressUser = progressUser;
  proc.errorFlag = 0;
  proc.stream = stream;
  proc.writer = req->writer;
  uint32_t member = req->memberNumber;
  if (member >= proc.indexCount) {
    LzhMemUnlock(request);
    UnlockBuffers(proc);
    return CallRoutine<LZHF_SO_FAILURE>(proc, 0);
  }
  auto *index = static_cast<const uint32_t *>(LzhMemLock(proc.memberIndexHandle));
  uint32_t offset = index ? index[member] : 0;
  if (index) LzhMemUnlock(proc.memberIndexHandle);
  const bool failed = !index || !SeekToMember(proc, offset) || !ExtractMember(proc);
  *errorOut = failed ? 1 : 0;
  LzhMemUnlock(request);
  UnlockBuffers(proc);
  return 0;
}

}  // namespace lzhf
