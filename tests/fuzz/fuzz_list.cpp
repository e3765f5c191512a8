// SPDX-License-Identifier: MIT
// libFuzzer target: open and list arbitrary bytes (both file-type ids).
#include "bodies.h"
#include "memory_controls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = (kit::SetRelocation(1), true);
  (void)started;
  fuzz::ListArchive(data, size);
  return 0;
}
