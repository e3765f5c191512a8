/* SPDX-License-Identifier: MIT */
// The compression methods by name: their numbers, their names as the
// headers store them, and what the module does with each (stored, decoded
// with which window, or only listed).  Every question about a method is
// asked here.
#pragma once

#include <cstdint>

namespace lzhf {

enum MethodId : uint16_t {
  kLh0 = 0,
  kLh1,
  kLh2,
  kLh3,
  kLh4,
  kLh5,
  kLzs,
  kLz5,
  kLz4,
  // The "-lh5-" block format with 32 and 64 KiB windows, and with UNLHA32's
  // largest dictionaries ("-lhx-", decoded with a 1 MiB window).
  kLh6,
  kLh7,
  kLhx,
  // PMarc (MSX, CP/M): "-pm0-" is stored; "-pm1-" and "-pm2-" are listed
  // but not decoded.
  kPm0,
  kPm1,
  kPm2,
  // Some Windows archivers name "-lh7-" data "-lh8-": decoded as "-lh7-".
  kLh8,
  kMethodCount,
  kUnknownMethod = 0xFFFF,
};

// What the module does with a member of a method.
enum class MethodKind : uint8_t {
  kStored,      // copied as it stands
  kDecoded,     // run through the driver with a decoder of its own
  kListedOnly,  // listed; its extraction is refused (no decoder)
};

struct MethodProperties {
  char name[8];  // as the headers store it, with a terminator
  MethodKind kind;
  uint8_t windowBits;  // the decoder's window (kDecoded only; else 0)
};

// The methods in MethodId order.
extern const MethodProperties kMethods[kMethodCount];

// The MethodId of a five-character method name, or kUnknownMethod.
uint16_t LookUpMethod(const char *name);

// kStored, kDecoded or kListedOnly; a method of no known name is listed
// only.
MethodKind KindOf(uint16_t methodId);
inline bool IsStored(uint16_t methodId) { return KindOf(methodId) == MethodKind::kStored; }
// True for a method the module extracts (stored or decoded).
inline bool IsExtractable(uint16_t methodId) { return KindOf(methodId) != MethodKind::kListedOnly; }

// The window bytes the decoder of a method uses; 0 for the stored methods,
// the methods listed only and kUnknownMethod.
uint32_t WindowBytes(uint16_t methodId);

}  // namespace lzhf
