// SPDX-License-Identifier: MIT
// The method table of the driver: one instantiation of the driver loop per
// compressed method, chosen once per member ("-lh4-" to "-lhx-" in
// static_huffman_loops.cpp).

#include "decoders/adaptive.h"
#include "decoders/lh3.h"
#include "decoders/lzss.h"
#include "extract/driver.h"
#include "extract/request.h"
#include "extract/static_huffman_loops.h"

namespace lzhf {

void DecodeMember(FilterProc &proc) {
  switch (proc.header.methodId) {
    case kLh1: DecodeWithSalvage<Lh1Method>(proc); break;
    case kLh2: DecodeWithSalvage<Lh2Method>(proc); break;
    case kLh3: DecodeWithSalvage<Lh3Method>(proc); break;
    case kLh4:
    case kLh5:
    case kLh6:
    case kLh7:
    case kLh8:
    case kLhx: DecodeStaticHuffman(proc); break;
    case kLzs: DecodeWithSalvage<LzsMethod>(proc); break;
    case kLz5: DecodeWithSalvage<Lz5Method>(proc); break;
    default: Fail(proc); break;
  }
}

}  // namespace lzhf
