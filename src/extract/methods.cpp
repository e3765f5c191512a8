// The method table of the driver: one instantiation of the driver loop per
// compressed method, chosen once per member.

#include "decoders/adaptive.h"
#include "decoders/lh3.h"
#include "decoders/lzss.h"
#include "decoders/static_huffman.h"
#include "extract/driver.h"
#include "extract/request.h"

namespace lzhf {

void DecodeMember(FilterProc &proc) {
  switch (proc.header.methodId) {
    case kLh1: RunDriver<Lh1Method>(proc); break;
    case kLh2: RunDriver<Lh2Method>(proc); break;
    case kLh3: RunDriver<Lh3Method>(proc); break;
    case kLh4: RunDriver<Lh5Method<12>>(proc); break;
    case kLh5: RunDriver<Lh5Method<13>>(proc); break;
    case kLzs: RunDriver<LzsMethod>(proc); break;
    case kLz5: RunDriver<Lz5Method>(proc); break;
    default: proc.errorFlag = 1; break;
  }
}

}  // namespace lzhf
