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
void RunStaticHuffman(FilterProc &proc) {
  if (proc.header.decodedSize <= kSmallMember)
    DecodeWithSalvage<Lh5Method<WindowBits, kSmallMemberTableBits>>(proc);
  else
    DecodeWithSalvage<Lh5Method<WindowBits>>(proc);
}

}  // namespace

void DecodeStaticHuffman(FilterProc &proc) {
  switch (proc.header.methodId) {
    case kLh4:
    case kLh5: RunStaticHuffman<kLh5WindowBits>(proc); break;
    case kLh6: RunStaticHuffman<kLh6WindowBits>(proc); break;
    case kLh7:
    case kLh8: RunStaticHuffman<kLh7WindowBits>(proc); break;
    case kLhx: RunStaticHuffman<kLhxWindowBits>(proc); break;
    default: Fail(proc); break;
  }
}

}  // namespace lzhf
