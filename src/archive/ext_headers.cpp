// The chain of extended headers: each is a type byte, its data, and the
// 16-bit size of the next one (0 ends the chain).

#include <cstring>

#include "archive/crc16.h"
#include "archive/header.h"
#include "interface/host_stream.h"

namespace lzhf {
namespace {

// Where extended headers are read in the I/O buffer: after the base header
// (at most 257 bytes), the first kAreaSize bytes of each in the area, the
// rest of a longer one through the scratch space.
constexpr uint16_t kAreaOffset = 512;
constexpr uint16_t kAreaSize = 512;
constexpr uint16_t kScratchOffset = 1024;
constexpr uint16_t kScratchSize = 4096;
constexpr size_t kMaxName = kNameSize - 1;

enum ExtType : uint8_t {
  kHeaderCrc = 0x00,
  kFileName = 0x01,
  kDirectoryName = 0x02,
  kUnixMode = 0x50,
  kUnixOwner = 0x51,
  kUnixTime = 0x54,
};

bool ReadExact(FilterProc &proc, uint8_t *into, uint16_t count) {
  return HostReadExact(proc.stream, into, count);
}

// Reads and drops count bytes, counting them into *crc and keeping the last
// two in last[0..1] (count >= 2 or last already holding what came before).
bool Skip(FilterProc &proc, uint32_t count, uint8_t last[2], uint16_t *crc) {
  uint8_t *scratch = proc.ioBuffer + kScratchOffset;
  while (count > 0) {
    uint16_t piece = count > kScratchSize ? kScratchSize : static_cast<uint16_t>(count);
    if (!ReadExact(proc, scratch, piece)) return false;
    *crc = UpdateCrc16(*crc, scratch, piece);
    if (piece >= 2) {
      last[0] = scratch[piece - 2];
      last[1] = scratch[piece - 1];
    } else {
      last[0] = last[1];
      last[1] = scratch[0];
    }
    count -= piece;
  }
  return true;
}

void AppendName(MemberHeader &record, const uint8_t *text, size_t length) {
  size_t have = std::strlen(record.name);
  size_t n = strnlen(reinterpret_cast<const char *>(text), length);
  if (have + n > kMaxName) n = kMaxName - have;
  std::memcpy(record.name + have, text, n);
}

void PrependDirectory(MemberHeader &record, const uint8_t *text, size_t length) {
  char joined[kNameSize] = {};
  size_t n = length > kMaxName ? kMaxName : length;
  for (size_t i = 0; i < n; ++i) joined[i] = text[i] == 0xFF ? '\\' : static_cast<char>(text[i]);
  size_t dir = std::strlen(joined);  // a zero byte ends the directory text
  size_t name = std::strlen(record.name);
  if (dir + name > kMaxName) name = kMaxName - dir;
  std::memcpy(joined + dir, record.name, name);
  std::memset(record.name, 0, sizeof record.name);
  std::memcpy(record.name, joined, dir + name);
}

}  // namespace

bool ReadExtHeaders(MemberHeader &record, FilterProc &proc) {
  uint8_t *area = proc.ioBuffer + kAreaOffset;
  const bool level2 = record.level == 2;
  // The room the chain may take: the rest of a level-2 header's total size;
  // for levels 0 and 1 the compressed size, which counts the chain too.
  const uint32_t room = level2 ? record.totalSize - 26u : record.compressedSize;
  uint32_t size = record.extHeaderSize;
  uint32_t total = 0;
  // A level-2 header may carry the CRC-16 of all its bytes (the CRC field
  // counted as zero) in an extended header of type 0.
  uint16_t crc = level2 ? UpdateCrc16(0, proc.ioBuffer, 26) : 0;
  bool haveCrc = false;
  uint16_t storedCrc = 0;
  while (size != 0) {
    if (size < 3) return false;  // no room for the type and the next size
    total += size;
    if (total > room) return false;
    std::memset(area, 0, kAreaSize);
    uint16_t first = size > kAreaSize ? kAreaSize : static_cast<uint16_t>(size);
    if (!ReadExact(proc, area, first)) return false;
    uint8_t last[2] = {area[first - 2], area[first - 1]};
    if (area[0] == kHeaderCrc && size >= 5 && !haveCrc) {
      haveCrc = true;
      storedCrc = GetU16(area, 1);
      area[1] = area[2] = 0;
    }
    crc = UpdateCrc16(crc, area, first);
    if (size > first && !Skip(proc, size - first, last, &crc)) return false;
    // Data bytes held in the area (a longer header's excess is dropped).
    size_t data = size == first ? size - 3u : first - 1u;
    const uint8_t *body = area + 1;
    switch (area[0]) {
      case kFileName: AppendName(record, body, data); break;
      case kDirectoryName: PrependDirectory(record, body, data); break;
      case kUnixMode: record.unixMode = GetU16(area, 1); break;
      case kUnixOwner:
        record.unixGid = GetU16(area, 1);
        record.unixUid = GetU16(area, 3);
        break;
      case kUnixTime: record.unixTime = GetU32(area, 1); break;
      default: break;  // passed over by its size
    }
    size = static_cast<uint32_t>(last[0] | (last[1] << 8));
  }
  if (level2) {
    record.extHeaderSize = 0;
    // Bytes of the total size that the chain did not use.
    uint8_t last[2] = {0, 0};
    if (room > total && !Skip(proc, room - total, last, &crc)) return false;
    if (haveCrc && crc != storedCrc) return false;
  } else {
    record.extHeaderSize = static_cast<uint16_t>(total);
    record.dataSize = record.compressedSize - total;
  }
  return true;
}

}  // namespace lzhf
