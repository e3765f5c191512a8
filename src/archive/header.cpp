// SPDX-License-Identifier: MIT
#include "archive/header.h"

#include <cstring>

#include "core/host_stream.h"

namespace lzhf {
namespace {

// Level-0/1 base header: bytes 2 + S, S the value of byte 0.
constexpr uint16_t kMethodOffset = 2;
constexpr uint16_t kCompressedOffset = 7;
constexpr uint16_t kUncompressedOffset = 11;
constexpr uint16_t kTimeOffset = 15;
constexpr uint16_t kDateOffset = 17;
constexpr uint16_t kAttributeOffset = 19;
constexpr uint16_t kLevelOffset = 20;
constexpr uint16_t kNameLengthOffset = 21;
constexpr uint16_t kNameOffset = 22;
// Level 2.
constexpr uint16_t kLevel2CrcOffset = 21;
constexpr uint16_t kLevel2OsOffset = 23;
constexpr uint16_t kLevel2ExtSizeOffset = 24;
// Level 3 (LHa for UNIX): bytes 0-1 hold the word size 4 where the other
// levels keep a size, bytes 2-23 are laid out as in level 2, the total
// header size is the 32-bit value at 24 and the size of the first extended
// header the 32-bit value at 28.
constexpr uint16_t kLevel3WordSize = 4;
constexpr uint16_t kLevel3TotalOffset = 24;
constexpr uint16_t kLevel3ExtSizeOffset = 28;

void SetOsName(MemberHeader &record, uint8_t id) {
  const char *name = id == 'M' ? "MSDOS" : id == 'U' ? "UNIX" : "Unknown";
  record.osId = id;
  std::memset(record.osName, 0, sizeof record.osName);
  std::memcpy(record.osName, name, std::strlen(name));
}

void ClearRecord(MemberHeader &record) {
  uint32_t offset = record.headerOffset;
  std::memset(&record, 0, sizeof record);
  record.headerOffset = offset;
}

// Fills the level-0/1 tail chosen by S - n.  False for an unlisted difference.
//
// Tails longer than the Unix one (difference 34) hold the data CRC and the
// OS identifier, then an extension area of the writer's own: OS-9 LHA
// writes level-0 tails of difference 44 (identifier '9', then the OS-9
// attributes), OS-9/68000 LHA of 38 (identifier 'K').  In a level-1 header
// the last two bytes of such a tail are the size of the first extended
// header, as they are in the tail of difference 25.
bool ReadTail(MemberHeader &record, const uint8_t *b, int difference) {
  uint16_t n = record.nameLength;
  auto at = [n](int offset) { return static_cast<uint16_t>(offset + n); };
  switch (difference) {
    case 20:
      SetOsName(record, 0);
      return true;
    case 22:
    case 23:
    case 25:
    case 34:
      break;
    default:
      if (difference < 34) return false;  // 21, 24 and 26 to 33
      break;
  }
  record.dataCrc = GetU16(b, at(22));
  record.hasCrc = 1;
  if (difference == 22) {
    SetOsName(record, 0);
    return true;
  }
  SetOsName(record, GetU8(b, at(24)));
  if (difference == 25) {
    record.extHeaderSize = GetU16(b, at(25));
  } else if (difference == 34) {
    SetOsName(record, 'U');  // the Unix tail names its system whatever the byte says
    record.unixVersion = GetU8(b, at(25));
    record.unixTime = GetU32(b, at(26));
    record.unixMode = GetU16(b, at(30));
    record.unixUid = GetU16(b, at(32));
    record.unixGid = GetU16(b, at(34));
  } else if (difference > 34 && record.level == 1) {
    record.extHeaderSize = GetU16(b, at(difference));  // bytes S and S + 1
  }
  return true;
}

}  // namespace

bool CheckHeaderStart(const uint8_t *h) {
  // "-l??-" for LHA's methods, "-pm?-" for PMarc's, which lays its headers
  // out as LHA does.
  const bool lha = h[3] == 'l';
  const bool pmarc = h[3] == 'p' && h[4] == 'm';
  if (h[2] != '-' || !(lha || pmarc) || h[6] != '-') return false;
  const uint8_t level = h[kLevelOffset];
  if (level <= 2) return true;
  return level == 3 && GetU16(h, 0) == kLevel3WordSize;
}

HeaderResult ReadMemberHeader(MemberHeader &record, FilterProc &proc, ChainBound bound) {
  ClearRecord(record);
  uint8_t *b = proc.ioBuffer;
  std::memset(b, 0, 2 + 255 + kLevel2FixedSize);

  uint16_t got = 0;
  // A read that fails is not the end of the archive: what follows is not
  // known.
  if (!HostRead(proc.stream, b, 2, &got)) return Fail(proc, kHeaderDamaged);
  if (got == 0 || b[0] == 0) {
    if (got < 2) return kHeaderEnd;  // end of stream, or the end mark as its last byte
  } else if (got < 2) {
    return Fail(proc, kHeaderDamaged);  // a header cut short by the end of the stream
  }
  // Read at most the 24 bytes that bring a level-2 header to its fixed size
  // before knowing the level, so that no byte past a short level-2 header
  // is taken; levels 0 and 1 then read the rest of their S bytes.
  const uint16_t s = b[0];
  const uint16_t first = s == 0 || s > kLevel2FixedSize - 2 ? kLevel2FixedSize - 2 : s;
  const ReadOutcome rest = HostReadAll(proc.stream, b + 2, first);
  if (rest != ReadOutcome::kWhole) {
    if (s == 0 && rest == ReadOutcome::kShort) return kHeaderEnd;  // the end mark, stray bytes after it
    return Fail(proc, kHeaderDamaged);  // the size points past the end of the stream
  }
  uint16_t have = static_cast<uint16_t>(2 + first);
  if (s == 0 && (!CheckHeaderStart(b) || b[kLevelOffset] != 2)) {
    // Not a level-2 header whose total size is a multiple of 256: the end mark.
    return kHeaderEnd;
  }
  if (have <= kLevelOffset) {
    // Too short to hold the level byte: only a level-2 header whose total
    // size has a small low byte, or a level-3 header, can be valid; read on
    // to the fixed part of level 2.
    if (!HostReadExact(proc.stream, b + have, kLevel2FixedSize - have) || b[kLevelOffset] < 2) {
      return Fail(proc, kHeaderDamaged);
    }
    have = kLevel2FixedSize;
  }
  if (!CheckHeaderStart(b)) {
    return Fail(proc, kHeaderDamaged);
  }
  if (b[kLevelOffset] >= 2) {
    const uint16_t fixed = FixedHeaderSize(b[kLevelOffset]);
    if (have < fixed &&
        !HostReadExact(proc.stream, b + have, static_cast<uint16_t>(fixed - have))) {
      return Fail(proc, kHeaderDamaged);
    }
  } else {
    if (s > first && !HostReadExact(proc.stream, b + have, static_cast<uint16_t>(s - first))) {
      return Fail(proc, kHeaderDamaged);
    }
    // Byte 1 of a level-0/1 header is the sum of the S bytes after it.
    uint32_t sum = 0;
    for (uint16_t i = 2; i < 2 + s; ++i) sum += b[i];
    if ((sum & 0xFF) != b[1]) {
      return Fail(proc, kHeaderDamaged);
    }
  }

  record.headerSize = b[0];
  record.headerSum = b[1];
  std::memcpy(record.methodName, b + kMethodOffset, 5);
  record.compressedSize = GetU32(b, kCompressedOffset);
  record.uncompressedSize = GetU32(b, kUncompressedOffset);
  record.decodedSize = record.uncompressedSize;
  record.dosTime = GetU16(b, kTimeOffset);
  record.dosDate = GetU16(b, kDateOffset);
  record.attribute = GetU8(b, kAttributeOffset);
  record.level = GetU8(b, kLevelOffset);

  if (record.level >= 2) {
    uint32_t firstSize;
    bool sizesOk;
    if (record.level == 3) {
      record.totalSize = GetU32(b, kLevel3TotalOffset);
      firstSize = GetU32(b, kLevel3ExtSizeOffset);
      sizesOk = record.totalSize >= kLevel3FixedSize && record.totalSize <= kMaxLevel3Size &&
                firstSize <= kMaxLevel3Size;
    } else {
      record.totalSize = GetU16(b, 0);
      firstSize = GetU16(b, kLevel2ExtSizeOffset);
      sizesOk = record.totalSize >= kLevel2FixedSize;
    }
    if (!sizesOk) {
      return Fail(proc, kHeaderDamaged);
    }
    uint32_t packed = 0;
    UnixToDosTime(GetU32(b, kTimeOffset), &packed);
    record.dosTime = static_cast<uint16_t>(packed);
    record.dosDate = static_cast<uint16_t>(packed >> 16);
    record.dataCrc = GetU16(b, kLevel2CrcOffset);
    record.hasCrc = 1;
    SetOsName(record, GetU8(b, kLevel2OsOffset));
    record.extHeaderSize = static_cast<uint16_t>(firstSize);
    record.dataSize = record.compressedSize;
    if (!ReadExtHeaders(record, proc, bound)) {
      return Fail(proc, kHeaderDamaged);
    }
  } else {
    record.nameLength = GetU8(b, kNameLengthOffset);
    std::memcpy(record.name, b + kNameOffset, record.nameLength);
    int difference = static_cast<int>(s) - static_cast<int>(record.nameLength);
    if (difference < 20 || !ReadTail(record, b, difference)) {
      return Fail(proc, kHeaderDamaged);
    }
    record.dataSize = record.compressedSize;
    record.headerLength = 2u + s;
    if (record.extHeaderSize != 0) {
      if (!ReadExtHeaders(record, proc, bound)) {
        return Fail(proc, kHeaderDamaged);
      }
    }
  }

  for (char *c = record.name; *c; ++c)
    if (*c == '/') *c = '\\';
  return kHeaderRead;
}

}  // namespace lzhf
