/* SPDX-License-Identifier: MIT */
// The driver loops of "-lzs-" and "-lz5-", built in a unit of their own
// (lzss_loops.cpp) with the scheduling options that 32-bit builds need.
#pragma once

#include "core/member_run.h"

namespace lzhf {

// Runs the driver loop of a "-lzs-" or "-lz5-" member (any other method
// fails the member).
void DecodeLzss(MemberRun &run);

}  // namespace lzhf
