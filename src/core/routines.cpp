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

template <int... I>
const SoRoutine *MakeNoopTable(std::integer_sequence<int, I...>) {
  static const SoRoutine table[] = {NoopOf<I + 1>()...};
  return table;
}

const SoRoutine *NoopTable() {
  static const SoRoutine *table = MakeNoopTable(std::make_integer_sequence<int, LZHF_SO_COUNT>{});
  return table;
}

}  // namespace

SoRoutine NoopRoutine(int slot) {
  if (slot < LZHF_SO_FIRST || slot > LZHF_SO_LAST) return nullptr;
  return NoopTable()[slot - 1];
}

void ResetRoutines(FilterProc &proc) {
  const SoRoutine *table = NoopTable();
  for (int i = 0; i < LZHF_SO_COUNT; ++i) proc.routines[i] = table[i];
}

void SetRoutine(FilterProc &proc, int slot, SoRoutine routine) {
  if (slot < LZHF_SO_FIRST || slot > LZHF_SO_LAST) return;
  proc.routines[slot - 1] = routine ? routine : NoopRoutine(slot);
}

}  // namespace lzhf
