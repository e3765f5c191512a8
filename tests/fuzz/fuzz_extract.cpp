// SPDX-License-Identifier: MIT
// libFuzzer target: list arbitrary bytes and extract every listed member.
#include "bodies.h"
#include "memory_controls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = (kit::SetRelocation(1), true);
  (void)started;
  fuzz::ExtractArchive(data, size);
  return 0;
}
