// SPDX-License-Identifier: MIT
// The module entry: the operating system's load and unload notifications.
// The runtime's own start-up and shut-down run around it (the C++ runtime's
// entry point on Windows, the loader's constructors elsewhere); the module
// keeps no module-wide state, so the entry has nothing more to do.

#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
