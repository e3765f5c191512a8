// SPDX-License-Identifier: MIT
#include "archive/open.h"

#include <cstring>

#include "archive/amiga_sfx.h"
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
void PositionAt(FilterProc &proc, uint64_t offset) {
  HostSeek(proc.stream, SeekOrigin::kStart, static_cast<int64_t>(offset));
  proc.nextHeaderOffset = offset;
  proc.positionUnknown = 0;
  proc.currentPosition = HostTell(proc.stream);
}

}  // namespace

namespace {

// The bytes CheckHeaderStart looks at.
constexpr uint32_t kStartBytes = 21;

// Holding together, beyond parsing whole: a level-2/3 header whose chain
// fits its total size (give or take the two bytes that OS-9/68000 LHA
// leaves out of it).  The parse checked a level-0/1 header's checksum and
// a header CRC where there is one.
bool HoldsTogether(const MemberHeader &h) {
  return h.level < 2 || h.headerLength <= h.totalSize + 2u;
}

// Fresh buffers, locked for the open (those of an earlier open without a
// close are released first); false, with none left, when they cannot be had.
bool AllocateAndLock(FilterProc &proc) {
  ReleaseBuffers(proc);
  if (!AllocateBuffers(proc)) return false;
  if (LockBuffers(proc)) return true;
  ReleaseBuffers(proc);
  return false;
}

}  // namespace

Holding HeaderHoldsAt(FilterProc &proc, uint64_t offset) {
  if (!HostSeek(proc.stream, SeekOrigin::kStart, static_cast<int64_t>(offset)))
    return Holding::kDoesNot;
  const int16_t errorFlag = proc.errorFlag;
  const HeaderResult r = ReadMemberHeader(proc.header, proc, kChainInHeader);
  proc.errorFlag = errorFlag;
  if (r == kHeaderNoMemory) return Holding::kNoMemory;
  return r == kHeaderRead && HoldsTogether(proc.header) ? Holding::kHolds : Holding::kDoesNot;
}

namespace {

enum class Scan : uint8_t { kFound, kNone, kNoMemory };

// Finds the first header in the first kSfxScanSize bytes of the stream,
// reading them block by block through the I/O buffer (the first block from
// the stream's current position, taken as offset 0).  A start that passes
// CheckHeaderStart is taken only when the header there parses whole and
// holds together; the scan goes on past one that does not.  A header is
// parsed from the block; only one that runs past the block's end is framed
// from the stream, which takes the I/O buffer, and the next block then
// begins after its start.  The I/O buffer must be locked.
Scan ScanForArchive(FilterProc &proc, uint32_t *start) {
  uint32_t base = 0;  // the file offset of the block's first byte
  bool first = true;
  while (base < kSfxScanSize) {
    if (!first && !HostSeek(proc.stream, SeekOrigin::kStart, base)) return Scan::kNone;
    first = false;
    uint16_t n = 0;
    if (!HostRead(proc.stream, proc.ioBuffer, kIoBufferSize, &n)) return Scan::kNone;
    if (n < kStartBytes) return Scan::kNone;
    // LhASFX's Amiga stub says where its payload starts: the archive is
    // there when a header holds together there (and the archive of the
    // stub's usage text before it is not the payload's).  Else the scan.
    if (base == 0) {
      const uint32_t payload = AmigaSfxPayload(proc.ioBuffer, n);
      if (payload != 0) {
        const Holding held = HeaderHoldsAt(proc, payload);
        if (held == Holding::kHolds) {
          *start = payload;
          return Scan::kFound;
        }
        if (held == Holding::kNoMemory) return Scan::kNoMemory;
        if (!HostSeek(proc.stream, SeekOrigin::kStart, 0) ||
            !HostRead(proc.stream, proc.ioBuffer, kIoBufferSize, &n) || n < kStartBytes)
          return Scan::kNone;
      }
    }
    // A block shorter than the buffer ends where the stream does.
    const bool ended = n < kIoBufferSize;
    // Starts p with their 21 bytes in the block; the next block begins at
    // the first start not examined.
    uint32_t p = 0;
    for (; p + kStartBytes <= n && base + p < kSfxScanSize; ++p) {
      const uint8_t *h = proc.ioBuffer + p;
      if (!CheckHeaderStart(h)) continue;
      const HeaderParse r = ParseHeader(h, n - p, ended, kChainInHeader, proc.header);
      if (r.status != HeaderStatus::kNeedMore) {
        if (r.status != HeaderStatus::kParsed || !HoldsTogether(proc.header)) continue;
        // The listing reads the archive from here: a stream that cannot be
        // put here (a pipe) has no archive to give.
        if (!HostSeek(proc.stream, SeekOrigin::kStart, base + p)) return Scan::kNone;
        *start = base + p;
        return Scan::kFound;
      }
      const Holding held = HeaderHoldsAt(proc, base + p);
      if (held == Holding::kHolds) {
        *start = base + p;
        return Scan::kFound;
      }
      if (held == Holding::kNoMemory) return Scan::kNoMemory;
      ++p;  // the header read took the buffer: read on after this start
      break;
    }
    base += p;
  }
  return Scan::kNone;
}

}  // namespace

int16_t StreamOpen(FilterProc &proc, StreamPort *stream, uint16_t fileTypeId) {
  proc.errorFlag = 0;
  proc.stream = stream;
  if (fileTypeId == LZHF_TYPE_LZH) {
    proc.archiveStart = 0;
    PositionAt(proc, 0);
    if (!AllocateAndLock(proc)) return LZHF_E_NO_MEMORY;
  } else if (fileTypeId == LZHF_TYPE_LZH_SFX) {
    if (!AllocateAndLock(proc)) return LZHF_E_NO_MEMORY;
    uint32_t start = 0;
    const Scan scan = ScanForArchive(proc, &start);
    if (scan == Scan::kNoMemory) {
      UnlockBuffers(proc);
      ReleaseBuffers(proc);
      return LZHF_E_NO_MEMORY;
    }
    if (scan == Scan::kNone) {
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
