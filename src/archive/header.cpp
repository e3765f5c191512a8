// SPDX-License-Identifier: MIT
// The member header parser: the base header of each level and its tail;
// the chain of extended headers is ParseChain's (ext_headers.cpp).  It
// works on bytes alone; the framer (header_frame.cpp) reads them.
#include "archive/header.h"

#include <cstring>

#include "archive/ext_headers.h"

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
  const uint64_t offset = record.headerOffset;
  std::memset(&record, 0, kRecordTexts);
  record.unixGroup[0] = record.unixUser[0] = 0;
  record.linkTarget[0] = record.comment[0] = record.storedName[0] = 0;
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
  const uint8_t *t = b + record.nameLength;  // offsets below count from the header's start
  auto at = [t](int offset) { return t + offset; };
  switch (difference) {
    case 20: SetOsName(record, 0); return true;
    case 22:
    case 23:
    case 25:
    case 34: break;
    default:
      if (difference < 34) return false;  // 21, 24 and 26 to 33
      break;
  }
  record.dataCrc = Le16(at(22));
  record.hasCrc = 1;
  if (difference == 22) {
    SetOsName(record, 0);
    return true;
  }
  SetOsName(record, *at(24));
  if (difference == 25) {
    record.extHeaderSize = Le16(at(25));
  } else if (difference == 34) {
    SetOsName(record, 'U');  // the Unix tail names its system whatever the byte says
    record.unixVersion = *at(25);
    record.unixTime = Le32(at(26));
    record.unixMode = Le16(at(30));
    record.unixUid = Le16(at(32));
    record.unixGid = Le16(at(34));
    record.hasUnixTime = 1;
    record.hasUnixMode = 1;
    record.hasUnixOwner = 1;
  } else if (difference > 34 && record.level == 1) {
    record.extHeaderSize = Le16(at(difference));  // bytes S and S + 1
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

namespace {

constexpr char kDirectoryMethod[] = "-lhd-";
// The file type bits of a Unix mode.
constexpr uint16_t kUnixTypeMask = 0xF000;
constexpr uint16_t kUnixDirectory = 0x4000;
constexpr uint16_t kUnixSymlink = 0xA000;

// What the parsed header says the member is.  LHa for UNIX stores a
// symbolic link as a "-lhd-" member whose path is "name|target" (the '|'
// may stand in the directory part): name keeps what comes before the first
// '|', linkTarget what follows.  Only a "-lhd-" member's path is split:
// the listing passes those over, and lists every other name as it stands.
void SetKind(MemberHeader &record) {
  const bool directoryMethod = std::memcmp(record.methodName, kDirectoryMethod, 5) == 0;
  const uint16_t type = record.hasUnixMode ? record.unixMode & kUnixTypeMask : 0;
  char *bar = static_cast<char *>(std::memchr(record.name, '|', strnlen(record.name, kNameSize)));
  if (type == kUnixSymlink || (directoryMethod && bar)) {
    record.kind = kEntrySymlink;
    if (bar && directoryMethod) {
      const size_t n = std::strlen(bar + 1);  // less than the name's size
      std::memcpy(record.linkTarget, bar + 1, n);
      record.linkTarget[n] = 0;
      std::memset(bar, 0, static_cast<size_t>(record.name + kNameSize - bar));
    }
  } else if (directoryMethod || type == kUnixDirectory) {
    record.kind = kEntryDirectory;
  }
}

// Amiga LhA keeps a file's comment in a level-0/1 base name, after a zero
// byte that ends the name.
void TakeNameComment(MemberHeader &record, const uint8_t *name, uint32_t length) {
  const auto *end = static_cast<const uint8_t *>(std::memchr(name, 0, length));
  if (!end) return;
  const uint32_t after = static_cast<uint32_t>(end + 1 - name);
  const uint32_t n =
      static_cast<uint32_t>(strnlen(reinterpret_cast<const char *>(end + 1), length - after));
  std::memcpy(record.comment, end + 1, n);  // at most 254 bytes
  record.comment[n] = 0;
  record.commentLength = static_cast<uint16_t>(n);
}

HeaderParse Result(HeaderStatus status) { return {status, 0, 0}; }

// The answer when the bytes up to need are not all there: more, or, once
// the stream has ended, shortIs.
HeaderParse Short(bool streamEnded, uint32_t need, HeaderStatus shortIs) {
  return streamEnded ? Result(shortIs) : HeaderParse{HeaderStatus::kNeedMore, need, 0};
}

}  // namespace

HeaderParse ParseHeader(const uint8_t *b, uint32_t have, bool streamEnded, ChainBound bound,
                        MemberHeader &record, uint32_t walked) {
  // The record is cleared once the answer is more than "more bytes": the
  // framer asks again with more, and a record of 2.6 KB cleared at every
  // step cost the listing a third of its time.
  auto stop = [&record](HeaderParse p) {
    if (p.status != HeaderStatus::kNeedMore) ClearRecord(record);
    return p;
  };
  constexpr auto kEnd = HeaderStatus::kEnd;
  constexpr auto kDamaged = HeaderStatus::kDamaged;

  // The stream's end, or the end mark as its last byte, is the archive's
  // end; a header cut short within its first two bytes is damage.
  if (have < 2) return stop(Short(streamEnded, 2, have == 0 || b[0] == 0 ? kEnd : kDamaged));
  // At most the 24 bytes that bring a level-2 header to its fixed size are
  // asked for before the level is known, so that no byte past a short
  // level-2 header is taken; levels 0 and 1 then ask for the rest of their
  // S bytes.
  const uint32_t s = b[0];
  const uint32_t first = s == 0 || s > kLevel2FixedSize - 2 ? kLevel2FixedSize - 2 : s;
  if (have < 2 + first) {
    // The end mark with stray bytes after it; or a size that points past
    // the end of the stream.
    return stop(Short(streamEnded, 2 + first, s == 0 ? kEnd : kDamaged));
  }
  if (s == 0 && (!CheckHeaderStart(b) || b[kLevelOffset] != 2)) {
    // Not a level-2 header whose total size is a multiple of 256: the end mark.
    return stop(Result(kEnd));
  }
  if (2 + first <= kLevelOffset) {
    // Too short to hold the level byte: only a level-2 header whose total
    // size has a small low byte, or a level-3 header, can be valid; read on
    // to the fixed part of level 2.
    if (have < kLevel2FixedSize) return stop(Short(streamEnded, kLevel2FixedSize, kDamaged));
    if (b[kLevelOffset] < 2) return stop(Result(kDamaged));
  }
  if (!CheckHeaderStart(b)) return stop(Result(kDamaged));
  const uint8_t level = b[kLevelOffset];
  if (level >= 2) {
    const uint32_t fixed = FixedHeaderSize(level);
    if (have < fixed) return stop(Short(streamEnded, fixed, kDamaged));
  } else {
    if (have < 2 + s) return stop(Short(streamEnded, 2 + s, kDamaged));
    // Byte 1 of a level-0/1 header is the sum of the S bytes after it.
    uint32_t sum = 0;
    for (uint32_t i = 2; i < 2 + s; ++i) sum += b[i];
    if ((sum & 0xFF) != b[1]) return stop(Result(kDamaged));
  }

  ClearRecord(record);
  record.headerSize = b[0];
  record.headerSum = b[1];
  std::memcpy(record.methodName, b + kMethodOffset, 5);
  record.compressedSize = Le32(b + kCompressedOffset);
  record.uncompressedSize = Le32(b + kUncompressedOffset);
  record.decodedSize = record.uncompressedSize;
  record.dosTime = Le16(b + kTimeOffset);
  record.dosDate = Le16(b + kDateOffset);
  record.attribute = b[kAttributeOffset];
  record.level = level;

  if (level >= 2) {
    uint32_t firstSize;
    bool sizesOk;
    if (level == 3) {
      record.totalSize = Le32(b + kLevel3TotalOffset);
      firstSize = Le32(b + kLevel3ExtSizeOffset);
      sizesOk = record.totalSize >= kLevel3FixedSize && record.totalSize <= kMaxLevel3Size &&
                firstSize <= kMaxLevel3Size;
    } else {
      record.totalSize = Le16(b);
      firstSize = Le16(b + kLevel2ExtSizeOffset);
      sizesOk = record.totalSize >= kLevel2FixedSize;
    }
    if (!sizesOk) return Result(kDamaged);
    record.unixTime = Le32(b + kTimeOffset);
    record.hasUnixTime = 1;
    record.dataCrc = Le16(b + kLevel2CrcOffset);
    record.hasCrc = 1;
    SetOsName(record, b[kLevel2OsOffset]);
    record.extHeaderSize = static_cast<uint16_t>(firstSize);
    record.dataSize = record.compressedSize;
  } else {
    // The name's length is byte 21, the first after the level: a header of
    // fewer S bytes has no room for it (nor for the tail), and that byte is
    // not the header's to read.
    if (s < kNameLengthOffset - 1u) return Result(kDamaged);
    record.nameLength = b[kNameLengthOffset];
    // A difference under 20 is a name that runs past the S bytes.
    const int difference = static_cast<int>(s) - static_cast<int>(record.nameLength);
    if (difference < 20) return Result(kDamaged);
    std::memcpy(record.name, b + kNameOffset, record.nameLength);
    if (!ReadTail(record, b, difference)) return Result(kDamaged);
    TakeNameComment(record, b + kNameOffset, record.nameLength);
    record.dataSize = record.compressedSize;
    record.headerLength = 2u + s;
  }
  // The level-2/3 base time stays the listed one whatever 0x54 says.
  const uint32_t baseTime = record.unixTime;
  const HeaderParse chain = ParseChain(b, have, streamEnded, bound, walked, record);
  if (chain.status != HeaderStatus::kParsed) return chain;

  for (char *c = record.name; *c; ++c)
    if (*c == '/') *c = '\\';
  SetKind(record);
  // The date and time listed: a Unix time where the header holds one (a
  // level-0/1 header's Unix tail or 0x54, a level-2/3 header's base time),
  // as the local time of that moment, as the DOS fields of a level-0/1
  // header hold the local time of the machine that wrote it.
  if (record.hasUnixTime) {
    uint32_t packed = 0;
    UnixToDosTime(level >= 2 ? baseTime : record.unixTime, &packed);
    record.dosTime = static_cast<uint16_t>(packed);
    record.dosDate = static_cast<uint16_t>(packed >> 16);
  }
  return chain;
}

}  // namespace lzhf
