/* SPDX-License-Identifier: MIT */
// The parsed member header: one record in the instance, refilled by every
// header read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lzhf {

constexpr int kNameSize = 256;  // the member's path with its terminator
constexpr int kOsNameSize = 8;  // "MSDOS", "UNIX" or "Unknown", zero-filled
constexpr int kMethodNameSize = 6;
constexpr int kOwnerNameSize = 64;  // a Unix user or group name with its terminator
constexpr int kCommentSize = 1024;  // a member's comment with its terminator

// What a member is: a file, a directory or a symbolic link.
enum EntryKind : uint8_t { kEntryFile = 0, kEntryDirectory = 1, kEntrySymlink = 2 };

struct MemberHeader {
  uint8_t headerSize;  // byte 0 (level 2: low byte of the total size)
  uint8_t headerSum;   // byte 1 (level 2: high byte of the total size)
  char methodName[kMethodNameSize];
  uint16_t methodId;
  uint32_t compressedSize;
  uint32_t uncompressedSize;
  uint16_t dosTime;
  uint16_t dosDate;
  uint8_t attribute;
  uint8_t level;
  uint8_t nameLength;
  char name[kNameSize];
  uint16_t dataCrc;
  char osName[kOsNameSize];
  uint8_t osId;  // the OS identifier byte as stored (0: none)
  uint16_t extHeaderSize;
  uint8_t unixVersion;
  uint32_t unixTime;
  uint16_t unixMode;
  uint16_t unixUid;
  uint16_t unixGid;
  // Set when the header carries a data CRC (level 2 always; levels 0 and 1
  // when the tail has the field), so extraction can check the member's bytes.
  uint8_t hasCrc;
  // Level 2: the 16-bit total header size of bytes 0-1 (headers of 256 bytes
  // and more are read whole); level 3: the 32-bit total at bytes 24-27.
  uint32_t totalSize;
  // Bytes of compressed data that follow the header: compressedSize less the
  // extended headers that a level-0/1 compressed size counts too.
  uint64_t dataSize;
  // Bytes from the header's first byte to the first byte of its data, the
  // extended headers (and a level-2/3 header's padding) included.
  uint32_t headerLength;
  // The whole uncompressed size: uncompressedSize, or the 64-bit size of an
  // extended header 0x42, of which uncompressedSize then holds at most
  // 0xFFFFFFFF.
  uint64_t decodedSize;
  uint64_t headerOffset;  // written by the caller, never by the reader
  // Set when name is UTF-8, taken from the UTF-16 names of extended headers
  // 0x44 and 0x45; else name holds the bytes as stored (often CP932).
  uint8_t nameIsUtf8;

  // The facts a header holds beyond what the listing reports.
  //
  // Set when the header holds a Unix time (the level-2/3 base header, the
  // level-0/1 Unix tail, extended header 0x54): unixTime is then that time
  // (the one of 0x54 where there is one).
  uint8_t hasUnixTime;
  // The compressed size as stored: the 64 bits of extended header 0x42
  // where it has them, else compressedSize.
  uint64_t packedSize;
  // Set when unixMode (0x50, the level-0/1 Unix tail) and unixUid and
  // unixGid (0x51, the Unix tail) come from the header.
  uint8_t hasUnixMode;
  uint8_t hasUnixOwner;
  // Extended header 0x41: the creation, modification and access times as
  // Windows FILETIMEs (100 ns since 1601-01-01 UTC).
  uint64_t windowsCreated;
  uint64_t windowsModified;
  uint64_t windowsAccessed;
  uint8_t hasWindowsTimes;
  // An EntryKind: a directory is a "-lhd-" member or one whose Unix mode
  // says so; a symbolic link a "-lhd-" member whose path holds '|'
  // ("name|target", name then being the part before it) or one whose Unix
  // mode says so (the name of one of another method stays whole).
  uint8_t kind;
  uint16_t commentLength;
  uint8_t storedNameLength;

  // The texts, last: a record is cleared up to here and these are only
  // emptied, as each writer of one fills it whole with its terminator.
  // The Unix group name (0x52) and user name (0x53), truncated, each
  // zero-terminated.
  char unixGroup[kOwnerNameSize];
  char unixUser[kOwnerNameSize];
  // A link's target: the part of its path after the first '|', with '\'
  // between components as in name.
  char linkTarget[kNameSize];
  // The member's comment: the text of extended header 0x3F, or what Amiga
  // LhA stores after a zero byte in a level-0/1 name; zero-terminated,
  // truncated, commentLength bytes long.
  char comment[kCommentSize];
  // The path as stored: the directory (its 0xFF separators kept, and a
  // 0xFF where the join adds one) then the file name, before '/' becomes
  // '\' and before a UTF-16 name replaces it; storedNameLength bytes.
  char storedName[kNameSize];
};

// Where the texts that a cleared record only empties begin.
constexpr size_t kRecordTexts = offsetof(MemberHeader, unixGroup);

}  // namespace lzhf
