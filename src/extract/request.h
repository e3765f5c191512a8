/* SPDX-License-Identifier: MIT */
// The extraction request: find a listed member, re-read its header, and copy
// or decode it to the host's writer.
#pragma once

#include <cstdint>

#include "core/filter_proc.h"
#include "core/member_run.h"
#include "format/methods.h"

namespace lzhf {

int32_t DoExtract(FilterProc &proc, StreamPort *stream, LzhMemHandle request,
                  ProgressRoutine progress, uintptr_t progressUser, int16_t *errorOut);

// Runs the decoder of the run's compressed member (MethodId 1 to 7 and 9 to
// 11).
void DecodeMember(MemberRun &run);

}  // namespace lzhf
