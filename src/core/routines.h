/* SPDX-License-Identifier: MIT */
// The host's output routines (slots 1 to 102) and the calls the filter makes
// to them.  Each slot the filter calls has its own routine type; the no-op
// that stands in an unfilled slot is a no-op of that same type, so no routine
// is ever called through a pointer of another type.
#pragma once

#include <cstdint>

#include "core/filter_proc.h"

namespace lzhf {

template <int Slot>
struct SlotRoutine {
  using type = SoRoutine;  // slots the filter never calls
};
template <>
struct SlotRoutine<LZHF_SO_READ_STATUS> {
  using type = SoStatusRoutine;
};
template <>
struct SlotRoutine<LZHF_SO_VALUE> {
  using type = SoValueRoutine;
};
template <>
struct SlotRoutine<LZHF_SO_TEXT> {
  using type = SoTextRoutine;
};
template <>
struct SlotRoutine<LZHF_SO_TEXT_MORE> {
  using type = SoTextRoutine;
};
template <>
struct SlotRoutine<LZHF_SO_SECTION_BEGIN> {
  using type = SoPlainRoutine;
};
template <>
struct SlotRoutine<LZHF_SO_SECTION_END> {
  using type = SoPlainRoutine;
};
template <>
struct SlotRoutine<LZHF_SO_SECTION_TYPE> {
  using type = SoSectionTypeRoutine;
};
template <>
struct SlotRoutine<LZHF_SO_SECTION_NAME> {
  using type = SoNameRoutine;
};
template <>
struct SlotRoutine<LZHF_SO_FAILURE> {
  using type = SoFailureRoutine;
};
template <>
struct SlotRoutine<LZHF_SO_PROPERTY> {
  using type = SoPropertyRoutine;
};
template <>
struct SlotRoutine<LZHF_SO_COLUMN> {
  using type = SoColumnRoutine;
};
template <>
struct SlotRoutine<LZHF_SO_COLUMN_WORDS> {
  using type = SoColumnWordsRoutine;
};

// Puts the slot's own no-op in every slot.
void ResetRoutines(FilterProc &proc);
// Stores a host routine; a null routine becomes the slot's no-op.  Slots
// outside 1 to 102 are ignored.
void SetRoutine(FilterProc &proc, int slot, SoRoutine routine);

// Calls slot Slot with the given arguments and the two user words.
template <int Slot, class... Args>
inline int32_t CallRoutine(FilterProc &proc, Args... args) {
  static_assert(Slot >= LZHF_SO_FIRST && Slot <= LZHF_SO_LAST, "slot out of range");
  auto routine = reinterpret_cast<typename SlotRoutine<Slot>::type>(proc.routines[Slot - 1]);
  return routine(args..., proc.userWord1, proc.userWord2);
}

}  // namespace lzhf
