/* SPDX-License-Identifier: MIT */
// The compression methods by name: their numbers, their names as the
// headers store them, and the window each one decodes with.
#pragma once

#include <cstdint>

namespace lzhf {

enum MethodId : uint16_t {
  kLh0 = 0, kLh1, kLh2, kLh3, kLh4, kLh5, kLzs, kLz5, kLz4,
  // The "-lh5-" block format with 32 and 64 KiB windows, and with UNLHA32's
  // largest dictionaries ("-lhx-", decoded with a 1 MiB window).
  kLh6, kLh7, kLhx,
  // PMarc (MSX, CP/M): "-pm0-" is stored; "-pm1-" and "-pm2-" are listed
  // but not decoded.
  kPm0, kPm1, kPm2,
  kMethodCount,
  kUnknownMethod = 0xFFFF,
};

// The method names, in MethodId order.
extern const char kMethodTable[kMethodCount][8];

// The MethodId of a five-character method name, or kUnknownMethod.
uint16_t LookUpMethod(const char *name);

// The window bytes the decoder of a method uses; 0 for the stored methods,
// the methods not decoded and kUnknownMethod.
uint32_t WindowBytes(uint16_t methodId);

}  // namespace lzhf
