// SPDX-License-Identifier: MIT
#include "platform/cpu_features.h"

#if defined(LZHF_CPU_FEATURE_SWITCH)
#include <cstdlib>

namespace lzhf {

// Tests only whether the variable exists, so even "0" returns true.
bool CpuFeaturesOff() { return std::getenv(kNoCpuFeatures) != nullptr; }

}  // namespace lzhf
#endif
