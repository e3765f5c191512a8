/* SPDX-License-Identifier: MIT */
// The driver loops of "-lzs-" and "-lz5-", each built in a unit of its own
// (lzs_loop.cpp, lz5_loop.cpp) with the code generation options that
// 32-bit builds need for it.
#pragma once

#include "core/member_run.h"

namespace lzhf {

// Runs the driver loop of a "-lzs-" member.
void DecodeLzs(MemberRun &run);
// Runs the driver loop of a "-lz5-" member.
void DecodeLz5(MemberRun &run);

}  // namespace lzhf
