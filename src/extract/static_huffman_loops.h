/* SPDX-License-Identifier: MIT */
// The driver loops of "-lh4-" to "-lhx-", built in a unit of their own
// (static_huffman_loops.cpp) with the scheduling options that 32-bit builds
// need.
#pragma once

#include "core/member_run.h"

namespace lzhf {

// Runs the driver loop of a "-lh4-" to "-lhx-" member (any other method
// fails the member).
void DecodeStaticHuffman(MemberRun &run);

}  // namespace lzhf
