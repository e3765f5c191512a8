/* SPDX-License-Identifier: MIT */
// The processor features that the module's faster code paths need, in one
// place: the i686 driver's SSE2 loop and the CRC's carry-less folding (in
// 128-bit or 256-bit registers).  Each
// query tests bits that the compiler's runtime read from the processor when
// the module loaded; the module keeps no state of its own.
//
// Test builds have a switch that turns every feature off, so that the
// baseline paths run on any processor: LZHF_NO_CPU_FEATURES set (to
// anything) in the environment.  It is read at each query, so a test may
// set it for a while within its process; the shipped module (on Windows
// too) sees it when the whole suite runs with it set.
#pragma once

namespace lzhf {

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define LZHF_X86_FEATURES 1
#endif

#if defined(LZHF_CPU_FEATURE_SWITCH)
// The name of the test switch in the environment.
constexpr const char *kNoCpuFeatures = "LZHF_NO_CPU_FEATURES";
// True while the test switch is set.
bool CpuFeaturesOff();
#else
inline bool CpuFeaturesOff() { return false; }
#endif

// SSE2: 16-byte vector moves (a given on x86-64).
inline bool HaveSse2() {
#if defined(LZHF_X86_FEATURES)
  return !CpuFeaturesOff() && __builtin_cpu_supports("sse2");
#else
  return false;
#endif
}

// PCLMULQDQ with SSE4.1: carry-less multiplication of 64-bit halves.
inline bool HaveClmul() {
#if defined(LZHF_X86_FEATURES)
  return !CpuFeaturesOff() && __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#else
  return false;
#endif
}

// VPCLMULQDQ with AVX2: carry-less multiplication in both halves of a
// 256-bit register (the compiler's runtime says AVX only where the system
// saves the registers).
inline bool HaveVpclmul() {
#if defined(LZHF_X86_FEATURES)
  return HaveClmul() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
#else
  return false;
#endif
}

}  // namespace lzhf
