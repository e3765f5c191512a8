#pragma once

namespace lzhf {

// The handle (Windows) or base address (elsewhere) of the loaded module.
void *ModuleHandle();
void SetModuleHandle(void *handle);

}  // namespace lzhf
