// Opening and closing an archive; the scan of a self-extracting program.
#pragma once

#include <cstdint>

#include "core/filter_proc.h"

namespace lzhf {

struct FileType {
  uint16_t id;
  uint8_t classNumber;
  char name[LZHF_TYPE_NAME_SIZE];
};

constexpr int kFileTypeCount = 2;
extern const FileType kFileTypes[kFileTypeCount];

// The self-extracting scan examines every start in the first 256 KiB of
// the file (Windows stubs run from 16 to 36 KiB and more).
constexpr uint32_t kSfxScanSize = 256 * 1024;

int16_t StreamOpen(FilterProc &proc, HostStream *stream, uint16_t fileTypeId,
                   const char *fileName, FileInformation *info);
void StreamClose(FilterProc &proc);

// Finds the first header in the first kSfxScanSize bytes of the stream,
// reading them block by block through the I/O buffer (the first block from
// the stream's current position, taken as offset 0).  A start that passes
// CheckHeaderStart is taken only when the header there reads whole and
// holds together; the scan goes on past one that does not.  The I/O buffer
// must be locked.  Returns false when none is found.
bool ScanForArchive(FilterProc &proc, uint32_t *start);

// True when the header at offset reads whole and holds together, by the
// scan's checks; the read takes the I/O buffer and the member-header record
// (its headerOffset kept) and leaves the instance's error flag as it was.
bool HeaderHoldsAt(FilterProc &proc, uint32_t offset);

}  // namespace lzhf
