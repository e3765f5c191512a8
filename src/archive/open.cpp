// SPDX-License-Identifier: MIT
#include "archive/open.h"

#include <cstring>

#include "archive/header.h"
#include "core/buffers.h"
#include "core/host_stream.h"

namespace lzhf {

namespace {

// The self-extracting scan examines every start in the first
// LZHF_SFX_SCAN_BYTES of the file (Windows stubs run from 16 to 36 KiB and
// more).
constexpr uint32_t kSfxScanSize = LZHF_SFX_SCAN_BYTES;

// The listing starts at offset and seeks there itself (and fails if it
// cannot): a seek that fails here does not move the archive's start to
// wherever the stream stands.
void PositionAt(FilterProc &proc, uint32_t offset) {
  HostSeek(proc.stream, SeekOrigin::kStart, static_cast<int32_t>(offset));
  proc.nextHeaderOffset = offset;
  proc.currentPosition = HostTell(proc.stream);
}

}  // namespace

namespace {

// The bytes CheckHeaderStart looks at.
constexpr uint32_t kStartBytes = 21;

// A level-0/1 candidate whose S bytes lie in the block, with a checksum that
// does not match: turned away without reading it again.
bool ChecksumFails(const uint8_t *h, uint32_t available) {
  if (h[20] > 1) return false;
  const uint32_t s = h[0];
  if (2 + s > available) return false;
  uint32_t sum = 0;
  for (uint32_t i = 2; i < 2 + s; ++i) sum += h[i];
  return (sum & 0xFF) != h[1];
}

// Fresh buffers, locked for the open (those of an earlier open without a
// close are released first); false, with none left, when they cannot be had.
bool AllocateAndLock(FilterProc &proc);

}  // namespace

// Holding together: a level-0/1 header with its checksum, a level-2/3
// header whose chain fits its total size (give or take the two bytes that
// OS-9/68000 LHA leaves out of it), with its header CRC where it has one.
bool HeaderHoldsAt(FilterProc &proc, uint32_t offset) {
  if (!HostSeek(proc.stream, SeekOrigin::kStart, static_cast<int32_t>(offset))) return false;
  const int16_t errorFlag = proc.errorFlag;
  const MemberHeader &h = proc.header;
  bool ok = ReadMemberHeader(proc.header, proc, kChainInHeader) == kHeaderRead;
  proc.errorFlag = errorFlag;
  if (ok && h.level >= 2) ok = h.headerLength <= h.totalSize + 2u;
  return ok;
}

namespace {

bool AllocateAndLock(FilterProc &proc) {
  ReleaseBuffers(proc);
  if (!AllocateBuffers(proc)) return false;
  if (LockBuffers(proc)) return true;
  ReleaseBuffers(proc);
  return false;
}

// Finds the first header in the first kSfxScanSize bytes of the stream,
// reading them block by block through the I/O buffer (the first block from
// the stream's current position, taken as offset 0).  A start that passes
// CheckHeaderStart is taken only when the header there reads whole and
// holds together; the scan goes on past one that does not.  The I/O buffer
// must be locked.  Returns false when none is found.
bool ScanForArchive(FilterProc &proc, uint32_t *start) {
  uint32_t base = 0;  // the file offset of the block's first byte
  bool first = true;
  while (base < kSfxScanSize) {
    std::memset(proc.ioBuffer, 0, kIoBufferSize);
    if (!first && !HostSeek(proc.stream, SeekOrigin::kStart, static_cast<int32_t>(base)))
      return false;
    first = false;
    uint16_t n = 0;
    if (!HostRead(proc.stream, proc.ioBuffer, kIoBufferSize, &n)) return false;
    if (n < kStartBytes) return false;
    // Starts p with their 21 bytes in the block; the next block begins at
    // the first start not examined.
    uint32_t p = 0;
    for (; p + kStartBytes <= n && base + p < kSfxScanSize; ++p) {
      const uint8_t *h = proc.ioBuffer + p;
      if (!CheckHeaderStart(h) || ChecksumFails(h, n - p)) continue;
      if (HeaderHoldsAt(proc, base + p)) {
        *start = base + p;
        return true;
      }
      ++p;  // the header read took the buffer: read on after this start
      break;
    }
    base += p;
  }
  return false;
}

}  // namespace

int16_t StreamOpen(FilterProc &proc, HostStream *stream, uint16_t fileTypeId) {
  proc.errorFlag = 0;
  proc.stream = stream;
  if (fileTypeId == LZHF_TYPE_LZH) {
    proc.archiveStart = 0;
    PositionAt(proc, 0);
    if (!AllocateAndLock(proc)) return LZHF_E_NO_MEMORY;
  } else if (fileTypeId == LZHF_TYPE_LZH_SFX) {
    if (!AllocateAndLock(proc)) return LZHF_E_NO_MEMORY;
    uint32_t start = 0;
    if (!ScanForArchive(proc, &start)) {
      UnlockBuffers(proc);
      return LZHF_E_NO_ARCHIVE;
    }
    proc.archiveStart = start;
    PositionAt(proc, start);
  } else {
    return LZHF_E_BAD_FILE_TYPE;
  }
  proc.header.headerOffset = 0;

  UnlockBuffers(proc);
  return LZHF_OK;
}

void StreamClose(FilterProc &proc) { ReleaseBuffers(proc); }

}  // namespace lzhf
