// SPDX-License-Identifier: MIT
#include "core/routines.h"

#include <type_traits>
#include <utility>

namespace lzhf {
namespace {

template <class F>
struct Noop;
template <class R, class... A>
struct Noop<R(LZHF_CALL *)(A...)> {
  static R LZHF_CALL Call(A...) {
    if constexpr (!std::is_void_v<R>) return 0;
  }
};

template <int Slot>
SoRoutine NoopOf() {
  using Type = typename SlotRoutine<Slot>::type;
  return reinterpret_cast<SoRoutine>(&Noop<Type>::Call);
}

// Stores each slot's no-op; no table is kept, so the module holds no state
// of its own beside its handle.
template <int... I>
void FillNoops(SoRoutine *slots, std::integer_sequence<int, I...>) {
  ((slots[I] = NoopOf<I + 1>()), ...);
}

// The no-op of a slot (1 to 102).
SoRoutine NoopRoutine(int slot) {
  SoRoutine all[LZHF_SO_COUNT];
  FillNoops(all, std::make_integer_sequence<int, LZHF_SO_COUNT>{});
  return all[slot - 1];
}

}  // namespace

void ResetRoutines(FilterProc &proc) {
  FillNoops(proc.routines, std::make_integer_sequence<int, LZHF_SO_COUNT>{});
}

void SetRoutine(FilterProc &proc, int slot, SoRoutine routine) {
  if (slot < LZHF_SO_FIRST || slot > LZHF_SO_LAST) return;
  proc.routines[slot - 1] = routine ? routine : NoopRoutine(slot);
}

}  // namespace lzhf
