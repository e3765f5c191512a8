/* SPDX-License-Identifier: MIT */
// The bit reader's word: the bits in hand (BitState's buffer) fill one
// machine word, 64 bits where pointers are 64 bits wide (x86-64) and 32
// where they are 32 (i686, 32-bit Windows), so that a refill, a peek and a
// consume are single-register operations on either.
#pragma once

#include <cstdint>

namespace lzhf {

#if UINTPTR_MAX > 0xFFFFFFFFu
using BitWord = uint64_t;
#else
using BitWord = uint32_t;
#endif
constexpr int kWordBits = 8 * static_cast<int>(sizeof(BitWord));

}  // namespace lzhf
