// SPDX-License-Identifier: MIT
// The chain of extended headers: each is a type byte, its data, and the size
// of the next one (0 ends the chain): 16 bits at levels 0 to 2, 32 bits at
// level 3.

#include <cstring>

#include "archive/cp932.h"
#include "archive/crc16.h"
#include "archive/header.h"
#include "core/host_stream.h"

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
// A chain longer than any stream offset can reach is damage.
constexpr uint32_t kMaxChain = 0x7FFFFFFF;
// The most that a level-2 header can hold.
constexpr uint32_t kMaxHeaderChain = 0xFFFF;

enum ExtType : uint8_t {
  kHeaderCrc = 0x00,
  kFileName = 0x01,
  kDirectoryName = 0x02,
  kLargeSizes = 0x42,
  kFileNameUtf16 = 0x44,
  kDirectoryNameUtf16 = 0x45,
  kUnixMode = 0x50,
  kUnixOwner = 0x51,
  kUnixTime = 0x54,
};

uint64_t GetU64(const uint8_t *buffer, uint16_t pos) {
  return GetU32(buffer, pos) |
         (static_cast<uint64_t>(GetU32(buffer, static_cast<uint16_t>(pos + 4))) << 32);
}

// Keeps in last[0..3] the last four of the bytes seen so far.
void KeepLast(uint8_t last[4], const uint8_t *bytes, uint32_t count) {
  for (uint32_t i = count > 4 ? count - 4 : 0; i < count; ++i) {
    last[0] = last[1];
    last[1] = last[2];
    last[2] = last[3];
    last[3] = bytes[i];
  }
}

// Reads and drops count bytes, counting them into *crc and keeping the last
// four in last.
bool Skip(FilterProc &proc, uint32_t count, uint8_t last[4], uint16_t *crc) {
  uint8_t *scratch = proc.ioBuffer + kScratchOffset;
  while (count > 0) {
    uint16_t piece = count > kScratchSize ? kScratchSize : static_cast<uint16_t>(count);
    if (!HostReadExact(proc.stream, scratch, piece)) return false;
    *crc = UpdateCrc16(*crc, scratch, piece);
    KeepLast(last, scratch, piece);
    count -= piece;
  }
  return true;
}

// UTF-8 text of at most kMaxName bytes, whole characters only: a character
// that does not fit ends it.
struct Utf8Text {
  char text[kNameSize] = {};
  size_t length = 0;
  bool full = false;

  void Add(uint32_t c) {
    if (full) return;
    uint8_t b[4];
    size_t n;
    if (c < 0x80) {
      b[0] = static_cast<uint8_t>(c);
      n = 1;
    } else if (c < 0x800) {
      b[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
      b[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      n = 2;
    } else if (c < 0x10000) {
      b[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
      b[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      b[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      n = 3;
    } else {
      b[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
      b[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
      b[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      b[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      n = 4;
    }
    if (length + n > kMaxName) {
      full = true;
      return;
    }
    std::memcpy(text + length, b, n);
    length += n;
  }
  void Add(const char *utf8, size_t n) {
    for (size_t i = 0; i < n && !full; ++i) {
      // Whole characters: a lead byte and its continuation bytes together.
      size_t end = i + 1;
      while (end < n && (static_cast<uint8_t>(utf8[end]) & 0xC0) == 0x80) ++end;
      if (length + (end - i) > kMaxName) {
        full = true;
        return;
      }
      std::memcpy(text + length, utf8 + i, end - i);
      length += end - i;
      i = end - 1;
    }
  }
};

// UTF-16LE text (n bytes) as UTF-8: a zero unit ends it; in a directory
// name 0xFFFF ends each component, which becomes '\'; a surrogate that is
// not half of a pair becomes U+FFFD.
void AddUtf16(Utf8Text &out, const uint8_t *data, size_t n, bool directory) {
  const size_t units = n / 2;
  for (size_t i = 0; i < units; ++i) {
    uint32_t u = static_cast<uint32_t>(data[2 * i] | (data[2 * i + 1] << 8));
    if (u == 0) break;
    if (directory && u == 0xFFFF) u = '\\';
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const uint32_t low = static_cast<uint32_t>(data[2 * i + 2] | (data[2 * i + 3] << 8));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
    out.Add(u);
  }
}

// CP932 text as UTF-8; false when some byte is no CP932 character.
bool AddCp932(Utf8Text &out, const char *text) {
  const size_t n = std::strlen(text);
  const auto *bytes = reinterpret_cast<const uint8_t *>(text);
  for (size_t i = 0; i < n;) {
    const uint32_t c = NextCp932(bytes, n, &i);
    if (c == 0) return false;
    out.Add(c);
  }
  return true;
}

bool IsAscii(const char *text) {
  for (; *text; ++text)
    if (static_cast<uint8_t>(*text) >= 0x80) return false;
  return true;
}

// The path as the chain builds it: the directory headers' texts (the one
// read later in front) and the file-name headers' texts, joined at the end;
// the same for the UTF-16 names of extended headers 0x44 and 0x45, as UTF-8.
struct Path {
  char directory[kNameSize] = {};
  char file[kNameSize] = {};
  bool haveFile = false;
  Utf8Text wideDirectory;
  Utf8Text wideFile;
  bool haveWideDirectory = false;
  bool haveWideFile = false;

  void AddWideFile(const uint8_t *text, size_t length) {
    haveWideFile = true;
    AddUtf16(wideFile, text, length, false);
  }

  // As AddDirectory: the text in front of what came before, ending in '\'.
  void AddWideDirectory(const uint8_t *text, size_t length) {
    haveWideDirectory = true;
    Utf8Text joined;
    AddUtf16(joined, text, length, true);
    if (joined.length > 0 && joined.text[joined.length - 1] != '\\') joined.Add('\\');
    joined.Add(wideDirectory.text, wideDirectory.length);
    wideDirectory = joined;
  }

  void AddFile(const uint8_t *text, size_t length) {
    haveFile = true;
    size_t have = std::strlen(file);
    size_t n = strnlen(reinterpret_cast<const char *>(text), length);
    if (have + n > kMaxName) n = kMaxName - have;
    std::memcpy(file + have, text, n);
  }

  // Each 0xFF becomes '\'.  Amiga LhA ends the text without a 0xFF
  // ("subdir" 0xFF "subdir2"), so a separator is added where the text does
  // not end in one.
  void AddDirectory(const uint8_t *text, size_t length) {
    char joined[kNameSize + 1] = {};
    size_t n = length > kMaxName ? kMaxName : length;
    for (size_t i = 0; i < n; ++i) joined[i] = text[i] == 0xFF ? '\\' : static_cast<char>(text[i]);
    size_t dir = std::strlen(joined);  // a zero byte ends the directory text
    if (dir > 0 && joined[dir - 1] != '\\' && joined[dir - 1] != '/') joined[dir++] = '\\';
    if (dir > kMaxName) dir = kMaxName;
    size_t rest = std::strlen(directory);
    if (dir + rest > kMaxName) rest = kMaxName - dir;
    std::memcpy(joined + dir, directory, rest);
    std::memset(directory, 0, sizeof directory);
    std::memcpy(directory, joined, dir + rest);
  }

  // The path from the UTF-16 names, in UTF-8, where they name a part
  // (directory or file name) that the ANSI name holds as plain ASCII and
  // they do not: the writer put '_' for what the ANSI code page could not
  // hold.  A part without a UTF-16 name comes from its CP932 bytes, so
  // that the path is UTF-8 throughout.  False, and nothing stored, where
  // the ANSI name stands: no such part, or bytes that are no CP932.
  bool StoreWide(MemberHeader &record, const char *base) const {
    const bool directoryReplaced = haveWideDirectory && IsAscii(directory) &&
                                   !IsAscii(wideDirectory.text);
    const bool fileReplaced = haveWideFile && IsAscii(base) && !IsAscii(wideFile.text);
    if (!directoryReplaced && !fileReplaced) return false;
    Utf8Text path;
    if (haveWideDirectory) {
      path.Add(wideDirectory.text, wideDirectory.length);
    } else if (!AddCp932(path, directory)) {
      return false;
    }
    if (haveWideFile) {
      path.Add(wideFile.text, wideFile.length);
    } else if (!AddCp932(path, base)) {
      return false;
    }
    std::memset(record.name, 0, sizeof record.name);
    std::memcpy(record.name, path.text, path.length);
    record.nameIsUtf8 = 1;
    return true;
  }

  // The directory, then the file name: the one of the file-name headers if
  // there were any (it replaces a level-0/1 base header's name), else the
  // base header's.
  void Store(MemberHeader &record) const {
    char base[kNameSize] = {};
    std::memcpy(base, haveFile ? file : record.name, kNameSize);
    if ((haveWideDirectory || haveWideFile) && StoreWide(record, base)) return;
    size_t dir = std::strlen(directory);
    size_t name = std::strlen(base);
    if (dir + name > kMaxName) name = kMaxName - dir;
    std::memset(record.name, 0, sizeof record.name);
    std::memcpy(record.name, directory, dir);
    std::memcpy(record.name + dir, base, name);
  }
};

}  // namespace

bool ReadExtHeaders(MemberHeader &record, FilterProc &proc, ChainBound bound) {
  uint8_t *area = proc.ioBuffer + kAreaOffset;
  const bool level3 = record.level == 3;
  const bool withTotal = record.level >= 2;
  const uint16_t fixed = FixedHeaderSize(record.level);
  // The next-size field that ends each extended header.
  const uint32_t sizeWidth = level3 ? 4 : 2;
  // Levels 0 and 1: the compressed size counts the chain too and bounds it.
  // Levels 2 and 3: only the stream bounds it (see the data start below).
  uint32_t room = withTotal ? kMaxChain : record.compressedSize;
  if (bound == kChainInHeader && withTotal) {
    room = record.totalSize + 2u - fixed;  // the total is at least the fixed part
  } else if (bound == kChainInHeader && room > kMaxHeaderChain) {
    room = kMaxHeaderChain;
  }
  uint32_t size = record.extHeaderSize;
  uint32_t total = 0;
  // A level-2/3 header may carry the CRC-16 of all its bytes (the CRC field
  // counted as zero) in an extended header of type 0.
  uint16_t crc = withTotal ? UpdateCrc16(0, proc.ioBuffer, fixed) : 0;
  bool haveCrc = false;
  uint16_t storedCrc = 0;
  bool haveLargeSizes = false;
  uint64_t largeCompressed = 0;
  uint64_t largeUncompressed = 0;
  Path path;
  while (size != 0) {
    // Room for the type and the next size; level-3 sizes bounded as the
    // 16-bit ones are.
    if (size < 1 + sizeWidth || (level3 && size > kMaxLevel3Size)) return false;
    if (size > room - total) return false;
    total += size;
    std::memset(area, 0, kAreaSize);
    uint16_t first = size > kAreaSize ? kAreaSize : static_cast<uint16_t>(size);
    if (!HostReadExact(proc.stream, area, first)) return false;
    uint8_t last[4] = {};
    KeepLast(last, area, first);
    if (area[0] == kHeaderCrc && size >= 3 + sizeWidth && !haveCrc) {
      haveCrc = true;
      storedCrc = GetU16(area, 1);
      area[1] = area[2] = 0;
    }
    crc = UpdateCrc16(crc, area, first);
    if (size > first && !Skip(proc, size - first, last, &crc)) return false;
    // Data bytes held in the area (a longer header's excess is dropped).
    size_t data = size == first ? size - 1u - sizeWidth : first - 1u;
    const uint8_t *body = area + 1;
    switch (area[0]) {
      case kFileName: path.AddFile(body, data); break;
      case kDirectoryName: path.AddDirectory(body, data); break;
      case kFileNameUtf16: path.AddWideFile(body, data); break;
      case kDirectoryNameUtf16: path.AddWideDirectory(body, data); break;
      case kLargeSizes:
        // MorphOS LHA: the 64-bit compressed size, then the 64-bit
        // uncompressed size, for members of 4 GiB and more.
        if (data >= 16) {
          haveLargeSizes = true;
          largeCompressed = GetU64(area, 1);
          largeUncompressed = GetU64(area, 9);
        }
        break;
      case kUnixMode: record.unixMode = GetU16(area, 1); break;
      case kUnixOwner:
        record.unixGid = GetU16(area, 1);
        record.unixUid = GetU16(area, 3);
        break;
      case kUnixTime: record.unixTime = GetU32(area, 1); break;
      default: break;  // passed over by its size
    }
    size = level3 ? GetU32(last, 0) : static_cast<uint32_t>(last[2] | (last[3] << 8));
  }
  path.Store(record);
  if (haveLargeSizes) {
    // Stream offsets are 32 bits: compressed data of 4 GiB or more cannot be
    // read.
    if (largeCompressed > 0xFFFFFFFFu) return false;
    record.compressedSize = static_cast<uint32_t>(largeCompressed);
    record.dataSize = record.compressedSize;
    record.decodedSize = largeUncompressed;
    record.uncompressedSize =
        largeUncompressed > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(largeUncompressed);
  }
  if (withTotal) {
    record.extHeaderSize = 0;
    // Where the data starts.  The total header size and the end of the
    // chain usually agree, but not always: OS-9/68000 LHA writes a total two
    // bytes short of the chain, and other writers count a padding byte
    // after the chain.  Bytes that the total counts past the chain are
    // padding, and the data starts at the total; a chain that runs past the
    // total ends the header itself, as its bytes cannot be data.
    const uint32_t chainEnd = fixed + total;
    record.headerLength = chainEnd;
    if (record.totalSize > chainEnd) {
      uint8_t last[4] = {};
      if (!Skip(proc, record.totalSize - chainEnd, last, &crc)) return false;
      record.headerLength = record.totalSize;
    }
    if (haveCrc && crc != storedCrc) return false;
  } else {
    record.extHeaderSize = static_cast<uint16_t>(total);
    if (total > record.compressedSize) return false;  // a 0x42 size that leaves no room
    record.dataSize = record.compressedSize - total;
    record.headerLength += total;
  }
  return true;
}

}  // namespace lzhf
