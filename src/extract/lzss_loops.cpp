// SPDX-License-Identifier: MIT
// The driver loops of "-lzs-" and "-lz5-", in a unit of their own.  On
// 32-bit x86 they, like the "-lh5-" loops, keep more of their state in
// registers when GCC schedules for register pressure before allocating
// (CMakeLists.txt sets that for this file).

#include "extract/lzss_loops.h"

#include "decoders/lzss.h"
#include "extract/driver.h"
#include "format/methods.h"

namespace lzhf {

void DecodeLzss(MemberRun &run) {
  switch (run.methodId) {
    case kLzs: DecodeWithSalvage<LzsMethod>(run); break;
    case kLz5: DecodeWithSalvage<Lz5Method>(run); break;
    default: Fail(run); break;
  }
}

}  // namespace lzhf
