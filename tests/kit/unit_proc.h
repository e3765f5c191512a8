/* SPDX-License-Identifier: MIT */
// An opened instance for unit tests of the subsystems: buffers allocated and
// locked, the stream set; and a member's run in one, for the decoders' and
// the output path's tests.
#pragma once

#include "core/buffers.h"
#include "core/filter_proc.h"
#include "core/member_run.h"
#include "memory_stream.h"

namespace kit {

class UnitProc {
 public:
  explicit UnitProc(std::vector<uint8_t> data = {}) : stream(std::move(data)) {
    proc = VwAllocProc();
    lzhf::AllocateBuffers(*proc);
    lzhf::LockBuffers(*proc);
    proc->port = lzhf::StreamPort{};
    proc->port.narrow = stream.stream();
    proc->stream = &proc->port;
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

// A run of no member yet in a UnitProc of its own (the decoders and the
// output path take the run: *p and p-> reach it).
class UnitRun {
 public:
  explicit UnitRun(std::vector<uint8_t> data = {})
      : unit(std::move(data)), stream(unit.stream), run(*unit) {}
  UnitRun(const UnitRun &) = delete;
  UnitRun &operator=(const UnitRun &) = delete;

  lzhf::MemberRun &operator*() { return run; }
  lzhf::MemberRun *operator->() { return &run; }

  UnitProc unit;
  MemoryStream &stream;  // the instance's
  lzhf::MemberRun run;
};

}  // namespace kit
