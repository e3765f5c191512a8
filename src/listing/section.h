#pragma once

#include <cstdint>

#include "core/filter_proc.h"

namespace lzhf {

struct Column {
  int32_t width;
  int32_t id;
  uint32_t words[3];
};

constexpr int kColumnCount = 4;
// Name, Size, Modified, Type.
extern const Column kColumns[kColumnCount];

// Defines the "Archive Section" and its four columns through the output
// routines.  Always 0.
int16_t StreamSection(FilterProc &proc);

}  // namespace lzhf
