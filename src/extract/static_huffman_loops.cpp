// The driver loops of "-lh4-" to "-lhx-", in a unit of their own.  On
// 32-bit x86, GCC keeps the loop's bit count in a register only when it
// schedules for register pressure before allocating (CMakeLists.txt sets
// that for this file); the adaptive methods' loops get slower with it.

#include "decoders/static_huffman.h"
#include "extract/driver.h"

namespace lzhf {

template void RunDriver<Lh5Method<12>, kChunk>(FilterProc &);
template void RunDriver<Lh5Method<13>, kChunk>(FilterProc &);
template void RunDriver<Lh5Method<12, 10>, kChunk>(FilterProc &);
template void RunDriver<Lh5Method<13, 10>, kChunk>(FilterProc &);
template void RunDriver<Lh5Method<15>, kChunk>(FilterProc &);
template void RunDriver<Lh5Method<16>, kChunk>(FilterProc &);
template void RunDriver<Lh5Method<15, 10>, kChunk>(FilterProc &);
template void RunDriver<Lh5Method<16, 10>, kChunk>(FilterProc &);
template void RunDriver<Lh5Method<20>, kChunk>(FilterProc &);
template void RunDriver<Lh5Method<20, 10>, kChunk>(FilterProc &);

}  // namespace lzhf
