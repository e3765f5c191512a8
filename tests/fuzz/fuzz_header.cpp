// SPDX-License-Identifier: MIT
// libFuzzer target: the member header parser alone, on the fuzzer's bytes.
#include "bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::ParseHeaderBytes(data, size);
  return 0;
}
