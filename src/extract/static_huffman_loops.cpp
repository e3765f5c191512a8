// SPDX-License-Identifier: MIT
// The driver loops of "-lh4-" to "-lhx-", in a unit of their own.  On
// 32-bit x86, GCC keeps the loop's bit count in a register only when it
// schedules for register pressure before allocating (CMakeLists.txt sets
// that for this file); the adaptive methods' loops get slower with it.

#include "extract/static_huffman_loops.h"

#include "decoders/static_huffman.h"
#include "extract/driver.h"
#include "format/methods.h"

namespace lzhf {
namespace {

// Members up to this size decode with the small symbol table.
constexpr uint32_t kSmallMember = 8192;

// The two loops of one window: the small table's for small members.
template <int WindowBits>
void RunStaticHuffman(MemberRun &run) {
  if (run.size <= kSmallMember)
    DecodeWithSalvage<Lh5Method<WindowBits, kSmallMemberTableBits>>(run);
  else
    DecodeWithSalvage<Lh5Method<WindowBits>>(run);
}

}  // namespace

void DecodeStaticHuffman(MemberRun &run) {
  switch (run.methodId) {
    case kLh4:
    case kLh5: RunStaticHuffman<kLh5WindowBits>(run); break;
    case kLh6: RunStaticHuffman<kLh6WindowBits>(run); break;
    case kLh7:
    case kLh8: RunStaticHuffman<kLh7WindowBits>(run); break;
    case kLhx: RunStaticHuffman<kLhxWindowBits>(run); break;
    default: Fail(run); break;
  }
}

}  // namespace lzhf
