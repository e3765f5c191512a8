/* SPDX-License-Identifier: MIT */
// The entry table of the module linked into the test program itself (unit
// tests and fuzz targets, which link the module's objects), for a kit::Host.
#pragma once

#include "host.h"

namespace kit {

inline const Module &LinkedModule() {
  static Module m(&VwGetRtns);
  return m;
}

}  // namespace kit
