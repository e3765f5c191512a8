/* SPDX-License-Identifier: MIT */
// An opened instance for unit tests of the subsystems: buffers allocated and
// locked, the stream set.
#pragma once

#include "core/buffers.h"
#include "core/filter_proc.h"
#include "memory_stream.h"

namespace kit {

class UnitProc {
 public:
  explicit UnitProc(std::vector<uint8_t> data = {}) : stream(std::move(data)) {
    proc = VwAllocProc();
    lzhf::AllocateBuffers(*proc);
    lzhf::LockBuffers(*proc);
    proc->stream = stream.stream();
  }
  ~UnitProc() {
    lzhf::UnlockBuffers(*proc);
    lzhf::ReleaseBuffers(*proc);
    VwFreeProc(proc);
  }
  UnitProc(const UnitProc &) = delete;
  UnitProc &operator=(const UnitProc &) = delete;

  FilterProc &operator*() { return *proc; }
  FilterProc *operator->() { return proc; }

  MemoryStream stream;
  FilterProc *proc;
};

}  // namespace kit
