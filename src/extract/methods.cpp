// The method table of the driver: one instantiation of the driver loop per
// compressed method, chosen once per member.

#include "decoders/lzss.h"
#include "extract/driver.h"
#include "extract/request.h"

namespace lzhf {

void DecodeMember(FilterProc &proc) {
  switch (proc.header.methodId) {
    case kLzs: RunDriver<LzsMethod>(proc); break;
    case kLz5: RunDriver<Lz5Method>(proc); break;
    default: proc.errorFlag = 1; break;  // no decoder for this method
  }
}

}  // namespace lzhf
