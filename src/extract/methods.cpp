// The method table of the driver: one instantiation of the driver loop per
// compressed method, chosen once per member.

#include "decoders/adaptive.h"
#include "decoders/lh3.h"
#include "decoders/lzss.h"
#include "decoders/static_huffman.h"
#include "extract/driver.h"
#include "extract/request.h"

namespace lzhf {

// The driver loops of "-lh4-" to "-lh7-" are built in their own unit
// (static_huffman_loops.cpp), with the scheduling options that
// 32-bit builds need.
extern template void RunDriver<Lh5Method<12>, kChunk>(FilterProc &);
extern template void RunDriver<Lh5Method<13>, kChunk>(FilterProc &);
extern template void RunDriver<Lh5Method<12, 10>, kChunk>(FilterProc &);
extern template void RunDriver<Lh5Method<13, 10>, kChunk>(FilterProc &);
extern template void RunDriver<Lh5Method<15>, kChunk>(FilterProc &);
extern template void RunDriver<Lh5Method<16>, kChunk>(FilterProc &);
extern template void RunDriver<Lh5Method<15, 10>, kChunk>(FilterProc &);
extern template void RunDriver<Lh5Method<16, 10>, kChunk>(FilterProc &);
extern template void RunDriver<Lh5Method<20>, kChunk>(FilterProc &);
extern template void RunDriver<Lh5Method<20, 10>, kChunk>(FilterProc &);

// Members up to this size decode "-lh4-" to "-lhx-" with a 10-bit symbol
// table.
constexpr uint32_t kSmallMember = 8192;

// Each with the salvage of a member whose input ends early (driver.h).
void DecodeMember(FilterProc &proc) {
  const bool small = proc.header.decodedSize <= kSmallMember;
  switch (proc.header.methodId) {
    case kLh1: DecodeWithSalvage<Lh1Method>(proc); break;
    case kLh2: DecodeWithSalvage<Lh2Method>(proc); break;
    case kLh3: DecodeWithSalvage<Lh3Method>(proc); break;
    case kLh4:
      small ? DecodeWithSalvage<Lh5Method<12, 10>>(proc) : DecodeWithSalvage<Lh5Method<12>>(proc);
      break;
    case kLh5:
      small ? DecodeWithSalvage<Lh5Method<13, 10>>(proc) : DecodeWithSalvage<Lh5Method<13>>(proc);
      break;
    case kLzs: DecodeWithSalvage<LzsMethod>(proc); break;
    case kLz5: DecodeWithSalvage<Lz5Method>(proc); break;
    case kLh6:
      small ? DecodeWithSalvage<Lh5Method<15, 10>>(proc) : DecodeWithSalvage<Lh5Method<15>>(proc);
      break;
    case kLh7:
      small ? DecodeWithSalvage<Lh5Method<16, 10>>(proc) : DecodeWithSalvage<Lh5Method<16>>(proc);
      break;
    case kLhx:
      small ? DecodeWithSalvage<Lh5Method<20, 10>>(proc) : DecodeWithSalvage<Lh5Method<20>>(proc);
      break;
    default: Fail(proc); break;
  }
}

}  // namespace lzhf
