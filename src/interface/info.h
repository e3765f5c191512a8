// Answers to VwGetInfo: fixed numbers, the accepted file types, the build's
// date and time.
#pragma once

#include <cstdint>

namespace lzhf {

// Writes the answer to code to out and returns 1; returns 0 and writes
// nothing for an unknown code (a known one with higher bits set among them).
uint32_t GetInfo(void *out, uint32_t code);

}  // namespace lzhf
