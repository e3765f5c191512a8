/* SPDX-License-Identifier: MIT */
// The module's test switch that turns the processor's features off
// (LZHF_NO_CPU_FEATURES, platform/cpu_features.h), set for a scope.  The
// module linked into a test reads it from this process's environment; the
// suite as a whole runs with it set once more (tools/run_tests.sh).
#pragma once

#include <cstdlib>

#include "platform/cpu_features.h"

namespace kit {

inline void SetCpuFeaturesOff(bool off) {
#if defined(_WIN32)
  _putenv_s(lzhf::kNoCpuFeatures, off ? "1" : "");  // "" removes it
#else
  if (off)
    setenv(lzhf::kNoCpuFeatures, "1", 1);
  else
    unsetenv(lzhf::kNoCpuFeatures);
#endif
}

// Every feature off for a scope, and the switch as it was after it.
class CpuFeaturesOff {
 public:
  CpuFeaturesOff() : was_(lzhf::CpuFeaturesOff()) { SetCpuFeaturesOff(true); }
  ~CpuFeaturesOff() { SetCpuFeaturesOff(was_); }
  CpuFeaturesOff(const CpuFeaturesOff &) = delete;
  CpuFeaturesOff &operator=(const CpuFeaturesOff &) = delete;

 private:
  bool was_;
};

}  // namespace kit
