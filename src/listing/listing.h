/* SPDX-License-Identifier: MIT */
// The member listing and the member index.
#pragma once

#include <cstdint>

#include "core/filter_proc.h"

namespace lzhf {

// Lists members from the header after the last member reported
// (proc.nextHeaderOffset, wherever the stream stands) until the host pauses,
// the archive ends (0) or a header is damaged or the stream fails (1).  A
// MacLHA member is listed with the size of its data fork, which its
// extraction gives.
int16_t ListMembers(FilterProc &proc, StreamPort *stream);

}  // namespace lzhf
