/* SPDX-License-Identifier: MIT */
// MacLHA's members (OS id 'm'): a MacBinary header of 128 bytes in front of
// the file's data fork, the resource fork after it.  Such a member is
// listed and extracted as its data fork alone; its CRC still covers every
// byte it stores.  A member without a header that holds together (MacLHA's
// "non-Mac" setting, or any other) stays as stored.
#pragma once

#include <cstdint>

#include "core/filter_proc.h"

namespace lzhf {

constexpr uint32_t kMacBinaryHeader = 128;

// Where the data fork lies in a member of `size` decoded bytes whose first
// 128 bytes are `head`: true, with the bytes before it (*skip: the header
// and a MacBinary II secondary header) and its length, when head is a
// MacBinary header that holds together:
//  - MacBinary II and III: the CRC-16/XMODEM of bytes 0-123 at 124 (big
//    endian);
//  - MacBinary I, which has no CRC: bytes 82 and 99 to 125 zero, and the
//    member no longer than its forks, each padded to 128 bytes;
// both with byte 0 and byte 74 zero, a name length of 1 to 63, and the
// forks within the member.
bool FindDataFork(const uint8_t *head, uint64_t size, uint32_t *skip, uint32_t *length);

// What the listing's look at a member found: the size to list for it, and
// whether the look read the stream (whose position it then leaves
// anywhere) and whether a read or seek of the host's stream reported
// failure on the way (the listing is then damaged, whatever was read; a
// member cut short by the stream's end is no such failure).
struct ListedSize {
  uint32_t size;
  bool streamMoved;
  bool streamFailed;
};

// The look at the member whose header proc.header holds (the I/O and work
// buffers locked, the window grown for its method): the size to list is
// the data fork's length for a MacLHA member with a MacBinary header,
// found by decoding its first 128 bytes in a run of its own (the
// instance's state for the host untouched); else uncompressedSize, and the
// stream is not read.
ListedSize SizeToList(FilterProc &proc);

// A writer in front of the host's for one MacLHA member: it gathers the
// first 128 bytes, then hands on only the data fork when they are a
// MacBinary header, else every byte.  Every byte it is given counts as
// accepted unless the host's writer accepts less.
struct MacBinaryWriter {
  MemberWriter base;  // first member: the run's writer pointer is this object
  MemberWriter *host;
  uint64_t size;    // the member's decoded bytes
  uint64_t offset;  // bytes given so far
  uint8_t head[kMacBinaryHeader];
  bool decided;
  uint32_t skip;    // with a header: the bytes before the data fork
  uint32_t length;  // and its length; without: skip 0, the whole member
  bool whole;
};

// Sets writer up in front of host where the member whose header h holds is
// a MacLHA member of 128 bytes or more (the member's run then writes to
// writer.base); false for any other.
bool WrapMacBinary(const MemberHeader &h, MemberWriter *host, MacBinaryWriter &writer);

// After the member, before the host's writer is put back: a member that
// ended before its 128th byte (it failed: cut short, damaged) shows no
// MacBinary header, and the bytes it gave, held until then, go to the
// host's writer as they are, as from a member of another system.  Its
// status does not count (the member failed already).
void EndMacBinary(MacBinaryWriter &writer);

}  // namespace lzhf
