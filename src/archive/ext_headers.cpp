// SPDX-License-Identifier: MIT
// The chain of extended headers: each is a type byte, its data, and the size
// of the next one (0 ends the chain): 16 bits at levels 0 to 2, 32 bits at
// level 3.  Parsed from the framed header's bytes.
#include "archive/ext_headers.h"

#include <cstring>

#include "archive/cp932.h"
#include "archive/crc16.h"

namespace lzhf {
namespace {

constexpr size_t kMaxName = kNameSize - 1;

enum ExtType : uint8_t {
  kHeaderCrc = 0x00,
  kFileName = 0x01,
  kDirectoryName = 0x02,
  kComment = 0x3F,
  kWindowsTimes = 0x41,
  kLargeSizes = 0x42,
  kFileNameUtf16 = 0x44,
  kDirectoryNameUtf16 = 0x45,
  kUnixMode = 0x50,
  kUnixOwner = 0x51,
  kUnixGroupName = 0x52,
  kUnixUserName = 0x53,
  kUnixTime = 0x54,
};

// Text of at most length bytes, ending at its first zero byte, into a field
// of `size` bytes: truncated, zero-terminated, the rest zero.  Returns the
// length stored.
size_t SetText(char *field, size_t size, const uint8_t *text, size_t length) {
  size_t n = strnlen(reinterpret_cast<const char *>(text), length);
  if (n > size - 1) n = size - 1;
  std::memset(field, 0, size);
  std::memcpy(field, text, n);
  return n;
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
  // The directory as stored: 0xFF where directory has '\\'.
  char storedDirectory[kNameSize] = {};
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

  // Each 0xFF becomes '\\'.  Amiga LhA ends the text without a 0xFF
  // ("subdir" 0xFF "subdir2"), so a separator is added where the text does
  // not end in one (0xFF in the stored directory).
  void AddDirectory(const uint8_t *text, size_t length) {
    char stored[kNameSize + 1] = {};
    size_t n = length > kMaxName ? kMaxName : length;
    std::memcpy(stored, text, n);
    size_t dir = std::strlen(stored);  // a zero byte ends the directory text
    const char last = dir > 0 ? stored[dir - 1] : '\\';
    if (last != '\\' && last != '/' && last != '\xFF') stored[dir++] = '\xFF';
    if (dir > kMaxName) dir = kMaxName;
    Prepend(directory, stored, dir, true);
    Prepend(storedDirectory, stored, dir, false);
  }

  // Puts the dir bytes of text in front of field (truncated to kMaxName),
  // each 0xFF as '\\' where separators.
  static void Prepend(char *field, const char *text, size_t dir, bool separators) {
    char joined[kNameSize] = {};
    for (size_t i = 0; i < dir; ++i) joined[i] = separators && text[i] == '\xFF' ? '\\' : text[i];
    size_t rest = std::strlen(field);
    if (dir + rest > kMaxName) rest = kMaxName - dir;
    std::memcpy(joined + dir, field, rest);
    std::memcpy(field, joined, kNameSize);
  }

  // The path from the UTF-16 names, in UTF-8, where they name a part
  // (directory or file name) that the ANSI name holds as plain ASCII and
  // they do not: the writer put '_' for what the ANSI code page could not
  // hold.  A part without a UTF-16 name comes from its CP932 bytes, so
  // that the path is UTF-8 throughout.  False, and nothing stored, where
  // the ANSI name stands: no such part, or bytes that are no CP932.
  bool StoreWide(MemberHeader &record, const char *base) const {
    const bool directoryReplaced =
        haveWideDirectory && IsAscii(directory) && !IsAscii(wideDirectory.text);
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
  // base header's.  The same of the stored directory in storedName.
  void Store(MemberHeader &record) const {
    char base[kNameSize] = {};
    std::memcpy(base, haveFile ? file : record.name, kNameSize);
    const size_t name = Join(record.storedName, storedDirectory, base);
    record.storedNameLength = static_cast<uint8_t>(std::strlen(storedDirectory) + name);
    if ((haveWideDirectory || haveWideFile) && StoreWide(record, base)) return;
    Join(record.name, directory, base);
  }

  // dir then base into field, base truncated to what fits; returns the
  // bytes of base stored.
  static size_t Join(char *field, const char *dir, const char *base) {
    const size_t d = std::strlen(dir);
    size_t name = std::strlen(base);
    if (d + name > kMaxName) name = kMaxName - d;
    std::memset(field, 0, kNameSize);
    std::memcpy(field, dir, d);
    std::memcpy(field + d, base, name);
    return name;
  }
};

// The facts of one extended header's data (n bytes at body) that go into
// the record or the path; a field that the data is too short for is not
// there.
struct Facts {
  Path path;
  bool haveLargeSizes = false;
  uint64_t largeCompressed = 0;
  uint64_t largeUncompressed = 0;

  void Take(MemberHeader &record, uint8_t type, const uint8_t *body, size_t n) {
    switch (type) {
      case kFileName: path.AddFile(body, n); break;
      case kDirectoryName: path.AddDirectory(body, n); break;
      case kFileNameUtf16: path.AddWideFile(body, n); break;
      case kDirectoryNameUtf16: path.AddWideDirectory(body, n); break;
      case kComment:
        record.commentLength =
            static_cast<uint16_t>(SetText(record.comment, sizeof record.comment, body, n));
        break;
      case kWindowsTimes:
        if (n >= 24) {
          record.windowsCreated = Le64(body);
          record.windowsModified = Le64(body + 8);
          record.windowsAccessed = Le64(body + 16);
          record.hasWindowsTimes = 1;
        }
        break;
      case kLargeSizes:
        // MorphOS LHA: the 64-bit compressed size, then the 64-bit
        // uncompressed size, for members of 4 GiB and more.
        if (n >= 16) {
          haveLargeSizes = true;
          largeCompressed = Le64(body);
          largeUncompressed = Le64(body + 8);
        }
        break;
      case kUnixMode:
        if (n >= 2) {
          record.unixMode = Le16(body);
          record.hasUnixMode = 1;
        }
        break;
      case kUnixOwner:
        if (n >= 4) {
          record.unixGid = Le16(body);
          record.unixUid = Le16(body + 2);
          record.hasUnixOwner = 1;
        }
        break;
      case kUnixGroupName: SetText(record.unixGroup, sizeof record.unixGroup, body, n); break;
      case kUnixUserName: SetText(record.unixUser, sizeof record.unixUser, body, n); break;
      case kUnixTime:
        if (n >= 4) {
          record.unixTime = Le32(body);
          record.hasUnixTime = 1;
        }
        break;
      default: break;  // passed over by its size (0x00 is the header CRC)
    }
  }
};

HeaderParse Damaged() { return {HeaderStatus::kDamaged, 0, 0}; }
HeaderParse NeedMore(uint32_t need, uint32_t walked) {
  return {HeaderStatus::kNeedMore, need, walked};
}

}  // namespace

HeaderParse ParseChain(const uint8_t *bytes, uint32_t have, bool streamEnded, ChainBound bound,
                       uint32_t walked, MemberHeader &record) {
  const bool level3 = record.level == 3;
  const bool withTotal = record.level >= 2;
  const uint32_t start = withTotal ? FixedHeaderSize(record.level) : record.headerLength;
  // The next-size field that ends each extended header.
  const uint32_t sizeWidth = level3 ? 4 : 2;
  auto nextSize = [&](uint32_t end) {  // the size field that ends at end
    return level3 ? Le32(bytes + end - 4) : Le16(bytes + end - 2);
  };
  // Levels 0 and 1: the compressed size counts the chain too and bounds it.
  // Levels 2 and 3: kMaxChain, or the total size for the scan.
  uint32_t room = kMaxChain;
  if (!withTotal && record.compressedSize < room) room = record.compressedSize;
  if (bound == kChainInHeader && withTotal) {
    room = record.totalSize + 2u - start;  // the total is at least the fixed part
  }

  // The chain's extent: each size checked before its bytes are asked for.
  uint32_t at = start;
  uint32_t size = record.extHeaderSize;
  if (walked > start && walked <= have) {
    at = walked;
    size = nextSize(at);
  }
  while (size != 0) {
    // Room for the type and the next size; level-3 sizes bounded as the
    // 16-bit ones are.
    if (size < 1 + sizeWidth || (level3 && size > kMaxLevel3Size)) return Damaged();
    if (size > room - (at - start)) return Damaged();
    if (size > have - at) return streamEnded ? Damaged() : NeedMore(at + size, at);
    at += size;
    size = nextSize(at);
  }
  const uint32_t chainEnd = at;

  // A level-2/3 header may carry the CRC-16 of all its bytes (the CRC field
  // counted as zero) in an extended header of type 0: the first one whose
  // data holds it.
  uint32_t crcAt = 0;
  record.packedSize = record.compressedSize;
  if (chainEnd == start) {
    // No extended headers (most level-0/1 headers): the base header's name
    // is the path, as stored.
    const size_t n = strnlen(record.name, kMaxName);
    std::memcpy(record.storedName, record.name, n);
    record.storedName[n] = 0;
    record.storedNameLength = static_cast<uint8_t>(n);
  } else {
    Facts facts;
    for (uint32_t p = start; p < chainEnd;) {
      const uint32_t extSize = p == start ? record.extHeaderSize : nextSize(p);
      const uint8_t type = bytes[p];
      if (type == kHeaderCrc && extSize >= 3 + sizeWidth && crcAt == 0) crcAt = p + 1;
      facts.Take(record, type, bytes + p + 1, extSize - 1 - sizeWidth);
      p += extSize;
    }
    facts.path.Store(record);
    if (facts.haveLargeSizes) {
      // Data of 4 GiB and more: the 32-bit field holds as much as it can.
      record.packedSize = facts.largeCompressed;
      record.compressedSize = facts.largeCompressed > 0xFFFFFFFFu
                                  ? 0xFFFFFFFFu
                                  : static_cast<uint32_t>(facts.largeCompressed);
      record.dataSize = record.packedSize;
      record.decodedSize = facts.largeUncompressed;
      record.uncompressedSize = facts.largeUncompressed > 0xFFFFFFFFu
                                    ? 0xFFFFFFFFu
                                    : static_cast<uint32_t>(facts.largeUncompressed);
    }
  }
  const uint32_t total = chainEnd - start;
  if (withTotal) {
    record.extHeaderSize = 0;
    // Where the data starts.  The total header size and the end of the
    // chain usually agree, but not always: OS-9/68000 LHA writes a total two
    // bytes short of the chain, and other writers count a padding byte
    // after the chain.  Bytes that the total counts past the chain are
    // padding, and the data starts at the total; a chain that runs past the
    // total ends the header itself, as its bytes cannot be data.
    record.headerLength = chainEnd;
    if (record.totalSize > chainEnd) {
      if (record.totalSize > have) {
        return streamEnded ? Damaged() : NeedMore(record.totalSize, chainEnd);
      }
      record.headerLength = record.totalSize;
    }
    if (crcAt != 0) {
      static const uint8_t kZeros[2] = {};
      uint16_t crc = UpdateCrc16(0, bytes, crcAt);
      crc = UpdateCrc16(crc, kZeros, 2);
      crc = UpdateCrc16(crc, bytes + crcAt + 2, record.headerLength - crcAt - 2);
      if (crc != Le16(bytes + crcAt)) return Damaged();
    }
  } else {
    record.extHeaderSize = static_cast<uint16_t>(total);
    if (total > record.packedSize) return Damaged();  // a 0x42 size that leaves no room
    record.dataSize = record.packedSize - total;
    record.packedSize = record.dataSize;  // the compressed size counts the extended headers
    record.headerLength += total;
  }
  return {HeaderStatus::kParsed, 0, 0};
}

}  // namespace lzhf
