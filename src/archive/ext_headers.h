/* SPDX-License-Identifier: MIT */
// The chain of extended headers, parsed from a framed header's bytes: the
// part of ParseHeader that follows the base header.
#pragma once

#include <cstdint>

#include "archive/header.h"

namespace lzhf {

// Parses the chain of extended headers whose first size is in
// record.extHeaderSize, from the end of the base header (record.headerLength
// at levels 0 and 1, the fixed part at levels 2 and 3), and what follows
// from it: the path (also for a level-0/1 header without a chain, from its
// base name), the 64-bit sizes, a level-2/3 header's padding and header
// CRC, headerLength, dataSize and extHeaderSize.  As ParseHeader: kNeedMore
// with the bytes needed in all; kDamaged for a chain cut short by the end
// of the stream, a size too small for its fields, a chain past its bound or
// a level-0/1 compressed size, or a header CRC that does not match.
HeaderParse ParseChain(const uint8_t *bytes, uint32_t have, bool streamEnded, ChainBound bound,
                       uint32_t walked, MemberHeader &record);

}  // namespace lzhf
