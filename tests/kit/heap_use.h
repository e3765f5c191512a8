/* SPDX-License-Identifier: MIT */
// Bytes the process holds on its heaps: what a leak makes grow, counted
// exactly rather than in pages as the resident size is.
#pragma once

#include <cstdint>

namespace kit {

// Linux: the bytes malloc has handed out and not taken back (the sanitizer
// allocator's count when one replaces malloc).  Windows: the bytes of every
// busy block on every heap of the process (global memory, the C runtime's
// heap, the loader's).
uint64_t HeapBytesInUse();

}  // namespace kit
