// SPDX-License-Identifier: MIT
#include "format/methods.h"

#include <cstring>

#include "format/format.h"

namespace lzhf {

// Maps a header's method name to an id and that id to a window size, which the listing chains
// before reporting a member. A row's index is its id, so rows must follow MethodId.
const char kMethodTable[kMethodCount][8] = {
    "-lh0-", "-lh1-", "-lh2-", "-lh3-", "-lh4-", "-lh5-", "-lzs-", "-lz5-", "-lz4-",
    "-lh6-", "-lh7-", "-lhx-", "-pm0-", "-pm1-", "-pm2-",
};

uint16_t LookUpMethod(const char *name) {
  // Compares exactly five bytes, so name needs no terminator; "-lh5-" matches row 5.
  for (uint16_t id = 0; id < kMethodCount; ++id)
    if (std::memcmp(kMethodTable[id], name, 5) == 0) return id;
  return kUnknownMethod;
}

uint32_t WindowBytes(uint16_t methodId) {
  switch (methodId) {
    case kLh1: return 1u << kLh1WindowBits;
    case kLh2: return 1u << kLh2WindowBits;
    case kLh3: return 1u << kLh3WindowBits;
    case kLh4: return 1u << kLh4WindowBits;
    case kLh5: return 1u << kLh5WindowBits;
    case kLzs: return 1u << kLzsWindowBits;
    case kLz5: return 1u << kLz5WindowBits;
    case kLh6: return 1u << kLh6WindowBits;
    case kLh7: return 1u << kLh7WindowBits;
    case kLhx: return 1u << kLhxWindowBits;
    // An unmatched name's 0xFFFF lands here too, so callers can pass a lookup result unchecked.
    default: return 0;
  }
}

}  // namespace lzhf
