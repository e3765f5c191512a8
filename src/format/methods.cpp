// SPDX-License-Identifier: MIT
#include "format/methods.h"

#include <cstring>

#include "format/format.h"

namespace lzhf {

namespace {
constexpr MethodKind kStored = MethodKind::kStored;
constexpr MethodKind kDecoded = MethodKind::kDecoded;
constexpr MethodKind kListedOnly = MethodKind::kListedOnly;
}  // namespace

// "-lh4-" is decoded with the 8 KiB window of "-lh5-": its position codes
// are those of "-lh5-" and reach 8 KiB back, though its writers keep to 4.
const MethodProperties kMethods[kMethodCount] = {
    {"-lh0-", kStored, 0},
    {"-lh1-", kDecoded, kLh1WindowBits},
    {"-lh2-", kDecoded, kLh2WindowBits},
    {"-lh3-", kDecoded, kLh3WindowBits},
    {"-lh4-", kDecoded, kLh5WindowBits},
    {"-lh5-", kDecoded, kLh5WindowBits},
    {"-lzs-", kDecoded, kLzsWindowBits},
    {"-lz5-", kDecoded, kLz5WindowBits},
    {"-lz4-", kStored, 0},
    {"-lh6-", kDecoded, kLh6WindowBits},
    {"-lh7-", kDecoded, kLh7WindowBits},
    {"-lhx-", kDecoded, kLhxWindowBits},
    {"-pm0-", kStored, 0},
    {"-pm1-", kListedOnly, 0},
    {"-pm2-", kListedOnly, 0},
    {"-lh8-", kDecoded, kLh7WindowBits},
};

uint16_t LookUpMethod(const char *name) {
  for (uint16_t id = 0; id < kMethodCount; ++id)
    if (std::memcmp(kMethods[id].name, name, 5) == 0) return id;
  return kUnknownMethod;
}

MethodKind KindOf(uint16_t methodId) {
  return methodId < kMethodCount ? kMethods[methodId].kind : MethodKind::kListedOnly;
}

uint32_t WindowBytes(uint16_t methodId) {
  if (KindOf(methodId) != MethodKind::kDecoded) return 0;
  return 1u << kMethods[methodId].windowBits;
}

}  // namespace lzhf
