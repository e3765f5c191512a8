// SPDX-License-Identifier: MIT
#include "core/member_run.h"

namespace lzhf {

// Built while the buffers are locked: the block addresses are copied, and are null otherwise.
MemberRun::MemberRun(FilterProc &p) : proc(p), stream(p.stream), ioBuffer(p.ioBuffer) {
  for (int i = 0; i < kWorkBufferCount; ++i) blocks[i] = p.blocks[i];
}

MemberRun::MemberRun(FilterProc &p, const MemberHeader &h, int64_t start, MemberWriter *to)
    : MemberRun(p) {
  methodId = h.methodId;
  // The whole 64-bit size; uncompressedSize stops at 0xFFFFFFFF.
  size = h.decodedSize;
  dataSize = h.dataSize;
  dataStart = start;
  position = start;
  checkCrc = h.hasCrc;
  dataCrc = h.dataCrc;
  writer = to;
}

}  // namespace lzhf
