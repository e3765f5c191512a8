/* SPDX-License-Identifier: MIT */
// Builds member headers of levels 0, 1, 2 and 3 byte by byte, for header
// edge cases the encoders never write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kit {

using Bytes = std::vector<uint8_t>;

struct ExtHeader {
  uint8_t type;
  Bytes data;
};

struct Member {
  int level = 0;
  std::string method = "-lh0-";
  std::string name = "FILE.TXT";  // levels 0/1: in the base header
  Bytes data;                     // the member's data as stored
  int64_t uncompressedSize = -1;  // -1: data.size()
  int crc = -1;                   // -1: CRC-16 of data
  uint16_t dosTime = 0x6000;      // 12:00:00
  uint16_t dosDate = 0x5021;      // 2020-01-01
  uint32_t unixTime = 1600000000;
  uint8_t attribute = 0x20;
  uint8_t os = 'M';
  // Level 0/1 tail by the difference S - n: 20, 22, 23, 25 or 34, or a
  // longer one: the CRC, the OS identifier and an extension area of
  // tail - 23 bytes of tailFill, whose last two at level 1 are the size of
  // the first extended header.
  int tail = 22;
  uint8_t tailFill = 0;
  // The Unix tail's (34) permission bits, user id and group id.
  uint16_t unixMode = 0644;
  uint16_t unixUid = 1000;
  uint16_t unixGid = 100;
  // Level 1 (tail 25 or longer than 34), levels 2 and 3: the extended
  // headers.  Levels 2 and 3 put a file-name header for `name` first unless
  // noLevel2Name.
  std::vector<ExtHeader> ext;
  bool noLevel2Name = false;
  // The compressed-size field: -1 for the data's size (at level 1 with the
  // extended headers added).
  int64_t compressedSize = -1;
  // Levels 2 and 3: bytes after the chain that the total size counts, and
  // an amount added to the total (negative: a total short of the chain).
  Bytes padding;
  int totalDelta = 0;
  // Levels 2 and 3: an extended header 0 first, holding the CRC-16 of the
  // whole header.
  bool headerCrc = false;
};

// Extended headers of the facts a header can hold: a comment (0x3F), the
// Windows times (0x41: creation, modification, access), the Unix mode
// (0x50), group and user ids (0x51), group name (0x52), user name (0x53)
// and time (0x54).
ExtHeader Comment(const std::string &text);
ExtHeader WindowsTimes(uint64_t created, uint64_t modified, uint64_t accessed);
ExtHeader UnixMode(uint16_t mode);
ExtHeader UnixOwner(uint16_t gid, uint16_t uid);
ExtHeader UnixGroupName(const std::string &name);
ExtHeader UnixUserName(const std::string &name);
ExtHeader UnixTime(uint32_t t);
// A directory header (0x02) of a path with '/' between its components:
// each component followed by 0xFF.
ExtHeader Directory(const std::string &path);

uint16_t Crc16(const Bytes &data);
Bytes Header(const Member &m);
// Header then data of each member, then the end mark (unless endMark false).
Bytes Build(const std::vector<Member> &members, bool endMark = true);
// A stored member of the given name and content.
Member Stored(const std::string &name, const std::string &content, int level = 0);
// A member of the given method whose data is packed and decodes to original.
Member Compressed(const std::string &method, const Bytes &packed, const Bytes &original,
                  int level = 2, const std::string &name = "C");
// The compressed data of the first member of a level-2 archive (its total
// header size in bytes 0-1, its compressed size in bytes 7-10): the member
// text.txt of the jLHA fixtures jlha/<method>-level2.lzh.
Bytes FirstMemberData(const Bytes &archive);
Bytes ToBytes(const std::string &s);
// A symbolic link as LHa for UNIX stores it: a "-lhd-" member without data
// whose path is "name|target", with the Unix mode of a link (0120777): at
// levels 2 and 3 the path up to its last '/' in a directory header, the
// rest in the file name; at level 0 the path in the base header with a
// Unix tail; at level 1 there with an extended header 0x50.
Member Symlink(const std::string &name, const std::string &target, int level = 2);
// A file as MacLHA stores it: a MacBinary header of 128 bytes (version 1:
// MacBinary I, no CRC; 2: MacBinary II; 3: MacBinary III, with the CRC-16/
// XMODEM of bytes 0-123 at 124), then the data fork and the resource fork,
// each padded with zeros to a multiple of 128 bytes.  Versions 2 and 3 may
// have a secondary header of `secondary` bytes (padded too) before the data.
Bytes MacBinary(const std::string &name, const Bytes &data, const Bytes &resource, int version,
                uint16_t secondary = 0);
// A self-extracting program laid out as LhASFX's Amiga stub: a hunk
// executable (HUNK_HEADER 0x3F3, one code hunk of codeBytes, HUNK_END), then
// a HUNK_OVERLAY block (0x3F5) whose table holds the payload's file offset,
// then the stub's own archive (its usage text), then the payload archive.
Bytes AmigaHunkSfx(const Bytes &usageArchive, const Bytes &payload, size_t codeBytes = 5000);
// Sets byte 1 of the level-0/1 header at offset to the sum of its S bytes
// (after a test has changed one of them).
void FixChecksum(Bytes &archive, size_t offset);

}  // namespace kit
