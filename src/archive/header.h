/* SPDX-License-Identifier: MIT */
// The member header reader: levels 0 to 3, their tails and extended
// headers.
#pragma once

#include <cstdint>

#include "core/filter_proc.h"
#include "format/format.h"
#include "platform/local_time.h"

namespace lzhf {

enum HeaderResult : int16_t {
  kHeaderRead = 0,      // parsed; the stream stands at the member's data
  kHeaderDamaged = 1,   // errorFlag set
  kHeaderEnd = 2,       // no header here: end mark, end of stream, or cut short
  kHeaderNoMemory = 3,  // errorFlag set: no room could be had for a long header
};

// Little-endian readers; positions are 16-bit and wrap in 16 bits.
inline uint8_t GetU8(const uint8_t *buffer, uint16_t pos) { return buffer[pos]; }
inline uint16_t GetU16(const uint8_t *buffer, uint16_t pos) {
  return static_cast<uint16_t>(buffer[pos] | (buffer[static_cast<uint16_t>(pos + 1)] << 8));
}
inline uint32_t GetU32(const uint8_t *buffer, uint16_t pos) {
  return static_cast<uint32_t>(GetU16(buffer, pos)) |
         (static_cast<uint32_t>(GetU16(buffer, static_cast<uint16_t>(pos + 2))) << 16);
}

// The same at a pointer, for the bytes of a framed header, whose positions
// run past 16 bits.
inline uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t *p) {
  return static_cast<uint32_t>(Le16(p)) | (static_cast<uint32_t>(Le16(p + 2)) << 16);
}
inline uint64_t Le64(const uint8_t *p) {
  return static_cast<uint64_t>(Le32(p)) | (static_cast<uint64_t>(Le32(p + 4)) << 32);
}

// True when the 21 bytes at header can start a header ("-l" or "-pm" at 2,
// '-' at 6, level 0 to 2 at 20, or level 3 with the word size 4 at 0).
bool CheckHeaderStart(const uint8_t *header);

// How far a header's chain of extended headers may run.  Under either
// bound a chain holds at most kMaxChain bytes.
enum ChainBound : uint8_t {
  // As far as kMaxChain at levels 2 and 3 (past the total size: a chain
  // that runs on ends the header), and as far as a level-0/1 compressed
  // size lets it: the listing and the extraction.
  kChainToStream = 0,
  // Within the header's total size (and the two bytes OS-9/68000 LHA leaves
  // out of it) at levels 2 and 3: the self-extracting scan, which tries a
  // header at every start that looks like one and must not read each false
  // one's chain far past it.
  kChainInHeader = 1,
};

// The most bytes a chain of extended headers holds: as much as a level-2
// header can hold in all.
constexpr uint32_t kMaxChain = 0xFFFF;
// The longest header: a level-0/1 base header of 2 + 255 bytes and the
// longest chain (a level-2/3 header, with its chain or its total size, is
// shorter).
constexpr uint32_t kMaxHeaderBytes = 2 + 255 + kMaxChain;

// What the parser makes of the bytes it has been given.
enum class HeaderStatus : uint8_t {
  kParsed,    // the record is filled; headerLength is the header's length
  kNeedMore,  // `need` bytes in all are needed to go on
  kEnd,       // no header here (end mark, end of stream)
  kDamaged,   // not a header, or one that does not hold together
};

struct HeaderParse {
  HeaderStatus status;
  // kNeedMore: the bytes from the header's first one that the parser needs
  // to go on, more than it had; never a byte past the header.
  uint32_t need;
  // kNeedMore: how far the chain of extended headers was checked, to be
  // handed to the next call on the same bytes (and more), so that a long
  // chain is walked once rather than once per call.  0 otherwise.
  uint32_t walked;
};

// Parses the header whose first `have` bytes are at bytes into out (every
// field but headerOffset cleared first).  Reads no byte at or past `have`
// and touches nothing but out.  streamEnded: no byte follows the `have`
// ones, so that a header cut short is told from the archive's end instead
// of asking for more.  walked: 0, or the `walked` of the previous call's
// kNeedMore on the same header.
HeaderParse ParseHeader(const uint8_t *bytes, uint32_t have, bool streamEnded, ChainBound bound,
                        MemberHeader &out, uint32_t walked = 0);

// Whether the framer may grow the window buffer for a header longer than
// the I/O buffer: the listing and the open may, while the extraction
// allocates nothing and re-reads only headers that the listing framed.
enum HeaderRoom : uint8_t { kRoomAsItIs = 0, kRoomToGrow = 1 };

// Reads the header at the stream's position into record: its bytes go into
// the I/O buffer (into the window buffer, which no decode uses while a
// header is read, for one longer than the I/O buffer), exactly as many as
// ParseHeader asks for, and ParseHeader fills the record.  Leaves the
// stream at the member's data on kHeaderRead.  A read that fails is damage.
// The buffers must be locked.
HeaderResult ReadMemberHeader(MemberHeader &record, FilterProc &proc,
                              ChainBound bound = kChainToStream, HeaderRoom room = kRoomToGrow);

// Seconds since 1970 (UTC) to a DOS date (high 16 bits) and time (low 16
// bits): the local time of the machine for that moment, as DOS times are
// (the date and time of a level-0/1 header are the local time of the
// machine that wrote it), or the time in UTC when local is false or the
// system cannot convert it.  Gregorian: 2100 is not a leap year.
void UnixToDosTime(uint32_t unixTime, uint32_t *dosDateTime, bool local = true);
// A civil date and time packed as a DOS date and time, clamped to 1980-2107.
uint32_t PackDosTime(const CivilTime &civil);

}  // namespace lzhf
