// SPDX-License-Identifier: MIT
#include "listing/entries.h"

#include <cstring>

#include "format/methods.h"
#include "lzhfilter/lzhfilter_ext.h"

namespace lzhf {
namespace {

// A text that fills its array without a terminator counts as capacity bytes, so the scan never
// leaves the array.
uint32_t Length(const char *text, size_t capacity) {
  return static_cast<uint32_t>(strnlen(text, capacity));
}

}  // namespace

void ReportEntry(FilterProc &proc, uint32_t kind, uint32_t memberNumber, uint32_t listedSize) {
  if (!proc.entryRoutine) return;
  const MemberHeader &h = proc.header;
  LzhxEntry e;
  // Cleared first, so that a value whose LZHX_HAS_ flag stays unset below reads as zero.
  std::memset(&e, 0, sizeof e);
  e.size = sizeof e;
  e.kind = kind;
  e.headerOffset = h.headerOffset;
  e.packedSize = h.packedSize;
  e.originalSize = h.decodedSize;
  e.memberNumber = memberNumber;
  e.listedSize = listedSize;
  // Date in the high half, time in the low: 0x2122 and 0x3801 give 0x21223801. A zero stays zero
  // here, whereas EmitMember puts a default date in its place.
  e.dosDateTime = (static_cast<uint32_t>(h.dosDate) << 16) | h.dosTime;
  e.headerLevel = h.level;
  e.osId = h.osId;
  e.attribute = h.attribute;
  std::memcpy(e.method, h.methodName, 5);
  uint32_t flags = 0;
  if (h.hasCrc) {
    flags |= LZHX_HAS_CRC;
    e.crc = h.dataCrc;
  }
  if (h.hasUnixTime) {
    flags |= LZHX_HAS_UNIX_TIME;
    e.unixTime = h.unixTime;
  }
  if (h.hasUnixMode) {
    flags |= LZHX_HAS_UNIX_MODE;
    e.unixMode = h.unixMode;
  }
  if (h.hasUnixOwner) {
    flags |= LZHX_HAS_UNIX_OWNER;
    e.uid = h.unixUid;
    e.gid = h.unixGid;
  }
  if (h.unixUser[0]) flags |= LZHX_HAS_USER;
  if (h.unixGroup[0]) flags |= LZHX_HAS_GROUP;
  if (h.hasWindowsTimes) {
    flags |= LZHX_HAS_WINDOWS_TIMES;
    e.windowsCreated = h.windowsCreated;
    e.windowsModified = h.windowsModified;
    e.windowsAccessed = h.windowsAccessed;
  }
  if (h.nameIsUtf8) flags |= LZHX_NAME_FROM_UTF16;
  // Directories and symbolic links don't get this flag, whatever their method.
  if (kind == LZHX_KIND_FILE && IsExtractable(LookUpMethod(h.methodName))) flags |= LZHX_DECODES;
  e.flags = flags;
  // The path and link target point into proc.header, so they hold only until the next header
  // overwrites it.
  e.path = h.name;
  e.pathLength = Length(h.name, sizeof h.name);
  e.storedName = h.storedName;
  e.storedNameLength = h.storedNameLength;
  e.linkTarget = h.linkTarget;
  e.linkTargetLength = Length(h.linkTarget, sizeof h.linkTarget);
  e.comment = h.comment;
  e.commentLength = h.commentLength;
  e.user = h.unixUser;
  e.group = h.unixGroup;
  // The record lives on this stack frame: the routine must copy whatever it keeps.
  proc.entryRoutine(&e, proc.entryUser);
}

}  // namespace lzhf
