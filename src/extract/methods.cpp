// SPDX-License-Identifier: MIT
// The method table of the driver: one instantiation of the driver loop per
// compressed method, chosen once per member ("-lh4-" to "-lhx-" in
// static_huffman_loops.cpp, "-lzs-" and "-lz5-" in
// lzs_loop.cpp and lz5_loop.cpp).

#include "decoders/adaptive.h"
#include "decoders/lh3.h"
#include "extract/driver.h"
#include "extract/lzss_loops.h"
#include "extract/request.h"
#include "extract/static_huffman_loops.h"

namespace lzhf {

void DecodeMember(MemberRun &run) {
  switch (run.methodId) {
    case kLh1: DecodeWithSalvage<Lh1Method>(run); break;
    case kLh2: DecodeWithSalvage<Lh2Method>(run); break;
    case kLh3: DecodeWithSalvage<Lh3Method>(run); break;
    case kLh4:
    case kLh5:
    case kLh6:
    case kLh7:
    case kLh8:
    case kLhx: DecodeStaticHuffman(run); break;
    case kLzs: DecodeLzs(run); break;
    case kLz5: DecodeLz5(run); break;
    default: Fail(run); break;
  }
}

}  // namespace lzhf
