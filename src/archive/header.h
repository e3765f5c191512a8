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
  kHeaderRead = 0,     // parsed; the stream stands at the member's data
  kHeaderDamaged = 1,  // errorFlag set
  kHeaderEnd = 2,      // no header here: end mark, end of stream, or cut short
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

// True when the 21 bytes at header can start a header ("-l" or "-pm" at 2,
// '-' at 6, level 0 to 2 at 20, or level 3 with the word size 4 at 0).
bool CheckHeaderStart(const uint8_t *header);

// How far a header's chain of extended headers may run.
enum ChainBound : uint8_t {
  // As far as the stream goes at levels 2 and 3, and a level-0/1 compressed
  // size lets it: the listing and the extraction.
  kChainToStream = 0,
  // Within the header's total size (and the two bytes OS-9/68000 LHA leaves
  // out of it) at levels 2 and 3, and the 64 KiB a level-2 header can hold
  // at levels 0 and 1: the self-extracting scan, which tries a header at
  // every start that looks like one and must not read each false one's chain
  // to the end of the file.
  kChainInHeader = 1,
};

// Reads the header at the stream's position into record (every field but
// headerOffset is cleared first).  The I/O buffer must be locked.
HeaderResult ReadMemberHeader(MemberHeader &record, FilterProc &proc,
                              ChainBound bound = kChainToStream);

// Walks the chain of extended headers whose first size is in
// record.extHeaderSize; the stream stands at the first of them.  Leaves the
// stream at the member's data and sets headerLength.  Returns false when the
// chain is damaged (cut short by the end of the stream, a size too small for
// its fields, running past a level-0/1 compressed size, or a header CRC that
// does not match), or runs past the bound.
bool ReadExtHeaders(MemberHeader &record, FilterProc &proc, ChainBound bound = kChainToStream);

// Seconds since 1970 (UTC) to a DOS date (high 16 bits) and time (low 16
// bits): the local time of the machine for that moment, as DOS times are
// (the date and time of a level-0/1 header are the local time of the
// machine that wrote it), or the time in UTC when local is false or the
// system cannot convert it.  Gregorian: 2100 is not a leap year.
void UnixToDosTime(uint32_t unixTime, uint32_t *dosDateTime, bool local = true);
// A civil date and time packed as a DOS date and time, clamped to 1980-2107.
uint32_t PackDosTime(const CivilTime &civil);

}  // namespace lzhf
