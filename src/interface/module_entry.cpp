// The module entry: the operating system's load and unload notifications.
// The runtime's own start-up and shut-down run around it (the C++ runtime's
// entry point on Windows, the loader's constructors elsewhere); the entry
// records the module handle, the only module-wide state.

#include "interface/module_entry.h"

namespace lzhf {
namespace {
void *moduleHandle = nullptr;
}

void *ModuleHandle() { return moduleHandle; }
void SetModuleHandle(void *handle) { moduleHandle = handle; }

}  // namespace lzhf

#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
  lzhf::SetModuleHandle(instance);
  return TRUE;
}
#else
#include <dlfcn.h>

namespace {
__attribute__((constructor)) void OnLoad() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(&OnLoad), &info) != 0) lzhf::SetModuleHandle(info.dli_fbase);
}
}  // namespace
#endif
