/* SPDX-License-Identifier: MIT */
// Answers to VwGetInfo (fixed numbers, the accepted file types, the build's
// date and time) and the file information of VwStreamOpen, from the one
// table of file types.
#pragma once

#include <cstdint>

#include "lzhfilter/lzhfilter.h"

namespace lzhf {

// Fills info for an archive opened as file type id, one of the accepted
// types (LZHF_TYPE_LZH or LZHF_TYPE_LZH_SFX).
void DescribeFileType(uint16_t id, FileInformation *info);

// Writes the answer to code to out and returns 1; returns 0 and writes
// nothing for an unknown code (a known one with higher bits set among them).
uint32_t GetInfo(void *out, uint32_t code);

}  // namespace lzhf
