// SPDX-License-Identifier: MIT
#include "listing/section.h"

#include "core/routines.h"

namespace lzhf {
namespace {

// A column of the section: its width, its id and the three words that
// describe it.
struct Column {
  int32_t width;
  int32_t id;
  uint32_t words[3];
};

// Name, Size, Modified, Type.
constexpr Column kColumns[] = {
    {25, 0x10113, {0x00000000, 0x04000000, 0x0001000C}},  // Name
    {10, 0x10114, {0x00000000, 0x10000008, 0x00020001}},  // Size
    {18, 0x10115, {0x00094688, 0x142B4100, 0x00010001}},  // Modified
    {10, 0x1011F, {0x00090000, 0x00000000, 0x0002000C}},  // Type
};

constexpr int32_t kSectionKind = 5;
constexpr int32_t kEpochProperty = 84;
constexpr int32_t kColumnProperty = 79;
constexpr int32_t kColumnKind = 5;
}  // namespace

int16_t StreamSection(FilterProc &proc) {
  CallRoutine<LZHF_SO_SECTION_TYPE>(proc, kSectionKind, 0, 0);
  CallRoutine<LZHF_SO_SECTION_NAME>(proc, "Archive Section");
  CallRoutine<LZHF_SO_PROPERTY>(proc, kEpochProperty, LZHF_DOS_EPOCH_JULIAN_DAY, 0, 0);
  CallRoutine<LZHF_SO_SECTION_BEGIN>(proc);
  for (const Column &c : kColumns) {
    CallRoutine<LZHF_SO_COLUMN>(proc, c.width, c.id, kColumnKind);
    CallRoutine<LZHF_SO_COLUMN_WORDS>(proc, static_cast<int32_t>(c.words[0]),
                                      static_cast<int32_t>(c.words[1]),
                                      static_cast<int32_t>(c.words[2]));
    CallRoutine<LZHF_SO_PROPERTY>(proc, kColumnProperty, 2, 0, 0);
  }
  CallRoutine<LZHF_SO_SECTION_END>(proc);
  return 0;
}

}  // namespace lzhf
