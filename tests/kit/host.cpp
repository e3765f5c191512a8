// SPDX-License-Identifier: MIT
#include "host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "platform/global_memory.h"

namespace kit {

// Drives a filter through its entry table, where each call is looked up by number and cast to its
// function type. Module fills the table; Host takes one instance from it, hands that instance to
// every call and sets up its recorder before a stream is opened. Calls then run from Open through
// Section, Read and Extract to Close, and the destructor closes whatever is still open before it
// frees the instance.
void *Module::Symbol(const char *name) const {
#if defined(_WIN32)
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
  return dlsym(handle, name);
#endif
}

const Module &Module::Loaded() {
  // The initializer runs once, at the first call, and the Module is never deleted, so the library
  // stays loaded and its entries stay valid until the process ends.
  static Module *module = [] {
#if defined(_WIN32)
    // Loaded as a Windows host does: by LoadLibrary, from beside the tests.
    void *h = reinterpret_cast<void *>(LoadLibraryA("lzhfilter.dll"));
    if (!h) {
      std::fprintf(stderr, "cannot load lzhfilter.dll\n");
      std::abort();
    }
    auto get = reinterpret_cast<VwGetRtnsFn>(
        reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(h), "VwGetRtns")));
#else
    // RTLD_NOW makes an unresolved symbol fail here with a message rather than at some later call.
    void *h = dlopen(LZHF_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      std::fprintf(stderr, "cannot load %s: %s\n", LZHF_MODULE_PATH, dlerror());
      std::abort();
    }
    auto get = reinterpret_cast<VwGetRtnsFn>(dlsym(h, "VwGetRtns"));
#endif
    if (!get) std::abort();
    auto *m = new Module(get);
    m->handle = h;
    return m;
  }();
  return *module;
}

// handle stays null here; only Loaded sets it, after construction.
Module::Module(VwGetRtnsFn getRtns) { getRtns(table, LZHF_ENTRY_COUNT); }

Host::Host(const Module &m) : module(m) {
  proc = m.Fn<VwAllocProcFn>(LZHF_ENTRY_ALLOC_PROC)();
  if (!proc) std::abort();
  uint32_t out = 0;
  m.Fn<VwLocalUpFn>(LZHF_ENTRY_LOCAL_UP)(7, &out, proc);
  recorder.Install(m.Fn<VwSetSoRtnFn>(LZHF_ENTRY_SET_SO_RTN), proc);
  m.Fn<VwSetUserFn>(LZHF_ENTRY_SET_USER)(recorder.word1(), 0x5EC0, proc);
}

Host::~Host() {
  Close();
  module.Fn<VwFreeProcFn>(LZHF_ENTRY_FREE_PROC)(proc);
}

int16_t Host::Open(MemoryStream &stream, uint32_t fileType, const char *name,
                   FileInformation *info) {
  // Stands in when the caller passes no info, so the filter always gets a zeroed structure to work
  // with.
  FileInformation local;
  std::memset(&local, 0, sizeof local);
  int16_t r = module.Fn<VwStreamOpenFn>(LZHF_ENTRY_STREAM_OPEN)(stream.stream(), fileType, name,
                                                                info ? info : &local, proc);
  // Set whatever the result, so that a failed open is followed by a close too.
  opened = true;
  return r;
}

int16_t Host::Section() {
  return module.Fn<VwStreamSectionFn>(LZHF_ENTRY_STREAM_SECTION)(nullptr, proc);
}

int16_t Host::Read(MemoryStream &stream) {
  return module.Fn<VwStreamReadFn>(LZHF_ENTRY_STREAM_READ)(stream.stream(), proc);
}

int16_t Host::ReadAll(MemoryStream &stream) {
  for (int guard = 0; guard < 100000; ++guard) {
    int16_t r = Read(stream);
    // A result of 0 without the recorded end is a pause, and reading goes on; the guard turns a
    // filter that never ends into -1.
    if (r != 0 || recorder.SawEnd()) return r;
  }
  return -1;
}

int32_t Host::Extract(MemoryStream &stream, uint32_t member, Writer &writer, Progress &progress,
                      int16_t *errorOut) {
  LzhMemHandle block = NewRequest(writer.writer(), member);
  *errorOut = -1;
  int32_t r = module.Fn<VwDoSpecialFn>(LZHF_ENTRY_DO_SPECIAL)(
      stream.stream(), block, &Progress::Routine, progress.user(), errorOut, 0, proc);
  // The request belongs to this call and is freed whatever the result; the writer it points to
  // stays the caller's.
  LzhMemFree(block);
  return r;
}

LzhMemHandle NewRequest(MemberWriter *writer, uint32_t member) {
  LzhMemHandle block = LzhMemAlloc(LZH_MEM_MOVABLE | LZH_MEM_ZEROINIT, sizeof(ExtractRequest));
  // The block is movable, so this pointer holds only until the unlock; fields not set here stay
  // zero.
  auto *request = static_cast<ExtractRequest *>(LzhMemLock(block));
  request->writer = writer;
  request->memberNumber = member;
  LzhMemUnlock(block);
  return block;
}

void Host::Close() {
  // Makes a second Close harmless, as when a test closes the host before its destructor does.
  if (!opened) return;
  module.Fn<VwStreamCloseFn>(LZHF_ENTRY_STREAM_CLOSE)(nullptr, proc);
  opened = false;
}

ReadPosition Host::GetData() {
  ReadPosition p;
  module.Fn<VwGetDataFn>(LZHF_ENTRY_GET_DATA)(&p, proc);
  return p;
}

void Host::SetData(const ReadPosition &p) { module.Fn<VwSetDataFn>(LZHF_ENTRY_SET_DATA)(&p, proc); }

}  // namespace kit
