/* SPDX-License-Identifier: MIT */
// What a decoder operation returns for data that no valid encoder writes:
// the driver then stops and the member fails.
#pragma once

#include <cstdint>

namespace lzhf {

constexpr uint32_t kCorrupt = 0xFFFFFFFFu;

}  // namespace lzhf
