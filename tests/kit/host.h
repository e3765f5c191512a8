/* SPDX-License-Identifier: MIT */
// A host that drives one filter instance through an entry table, as a
// document viewer does: alloc, local-up, routines, user words, open,
// section, read, extract, close, free.
#pragma once

#include <cstdint>
#include <string>

#include "lzhfilter/lzhfilter.h"
#include "memory_stream.h"
#include "recorder.h"

namespace kit {

// The module under test, loaded with dlopen from the build (interface
// tests), or an entry table filled by a linked-in VwGetRtns (unit tests).
class Module {
 public:
  static const Module &Loaded();  // dlopen of LZHF_MODULE_PATH
  explicit Module(VwGetRtnsFn getRtns);
  FilterEntry table[LZHF_ENTRY_COUNT] = {};
  void *handle = nullptr;
  // An export looked up by name in the loaded module.
  void *Symbol(const char *name) const;

  template <class F>
  F Fn(int entry) const {
    return reinterpret_cast<F>(table[entry]);
  }
};

class Host {
 public:
  explicit Host(const Module &module = Module::Loaded());
  ~Host();
  Host(const Host &) = delete;
  Host &operator=(const Host &) = delete;

  const Module &module;
  FilterProc *proc;
  Recorder recorder;
  bool opened = false;

  int16_t Open(MemoryStream &stream, uint32_t fileType = LZHF_TYPE_LZH,
               const char *name = "test.lzh", FileInformation *info = nullptr);
  int16_t Section();
  int16_t Read(MemoryStream &stream);
  // Lists until the end (or a failure), resuming after pauses.
  int16_t ReadAll(MemoryStream &stream);
  // errorOut receives the filter's error out-parameter (-1 if not written).
  int32_t Extract(MemoryStream &stream, uint32_t member, Writer &writer, Progress &progress,
                  int16_t *errorOut);
  void Close();
  ReadPosition GetData();
  void SetData(const ReadPosition &p);
};

// A request block for member through writer, movable and zeroed as a host
// allocates it, unlocked; the caller frees it with LzhMemFree.
LzhMemHandle NewRequest(MemberWriter *writer, uint32_t member);

}  // namespace kit
