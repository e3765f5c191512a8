// SPDX-License-Identifier: MIT
// The driver loop of "-lzs-", in a unit of its own.  On 32-bit x86 GCC
// keeps more of its state in registers when it schedules for register
// pressure before allocating and leaves the loop's induction variables as
// written (CMakeLists.txt sets both for this file; the second costs
// "-lz5-" a fifth of its speed, hence two units).

#include "extract/lzss_loops.h"

#include "decoders/lzss.h"
#include "extract/driver.h"

namespace lzhf {

void DecodeLzs(MemberRun &run) { DecodeWithSalvage<LzsMethod>(run); }

}  // namespace lzhf
