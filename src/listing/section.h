/* SPDX-License-Identifier: MIT */
#pragma once

#include <cstdint>

#include "core/filter_proc.h"

namespace lzhf {

// Defines the "Archive Section" and its four columns through the output
// routines.  Always 0.
int16_t StreamSection(FilterProc &proc);

}  // namespace lzhf
