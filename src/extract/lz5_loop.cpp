// SPDX-License-Identifier: MIT
// The driver loop of "-lz5-", in a unit of its own.  On 32-bit x86 it, like
// the "-lh5-" loops, keeps more of its state in registers when GCC
// schedules for register pressure before allocating (CMakeLists.txt sets
// that for this file).

#include "extract/lzss_loops.h"

#include "decoders/lzss.h"
#include "extract/driver.h"

namespace lzhf {

void DecodeLz5(MemberRun &run) { DecodeWithSalvage<Lz5Method>(run); }

}  // namespace lzhf
