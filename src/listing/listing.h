/* SPDX-License-Identifier: MIT */
// The member listing and the member index.
#pragma once

#include <cstdint>

#include "core/filter_proc.h"

namespace lzhf {

// The size to list for the member whose header proc.header holds, with the
// buffers locked and the window grown for its method; *streamMoved says
// whether it read the stream (which it then leaves anywhere).  Without one,
// uncompressedSize.
using ListedSizeFn = uint32_t (*)(FilterProc &proc, bool *streamMoved);

// Lists members from the header after the last member reported
// (proc.nextHeaderOffset, wherever the stream stands) until the host pauses,
// the archive ends (0) or a header is damaged (1).
int16_t ListMembers(FilterProc &proc, HostStream *stream, ListedSizeFn listedSize = nullptr);

}  // namespace lzhf
