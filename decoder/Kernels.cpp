/*
 * Chooses the decoder's kernels at run time: the plain table is filled first, then each supported
 * instruction-set level overwrites its entries in the order sse2, ssse3, avx2. kernels() builds
 * this table once, in a function-local static, while kernelVariants() returns a copy of the table
 * after each step.
 */
#include "Kernels.h"

#include <string_view>

namespace cinelle {

namespace {

#if defined(__x86_64__) || defined(__i386__)
bool supports(const char* feature) {
  // __builtin_cpu_supports relies on the CPU data this call initialises; unknown feature names
  // give false.
  __builtin_cpu_init();
  if (std::string_view(feature) == "sse2") return __builtin_cpu_supports("sse2");
  if (std::string_view(feature) == "ssse3") return __builtin_cpu_supports("ssse3");
  if (std::string_view(feature) == "avx2") return __builtin_cpu_supports("avx2");
  return false;
}
#else
bool supports(const char*) { return false; }
#endif

// Each level adds its kernels on top of those below it.
struct Level {
  const char* feature;
  void (*fill)(DecoderKernels&);
};

std::vector<Level> levels() {
#if defined(__x86_64__) || defined(__i386__)
  return {{"sse2", fillSse2Kernels}, {"ssse3", fillSsse3Kernels}, {"avx2", fillAvx2Kernels}};
#else
  return {};
#endif
}

DecoderKernels best() {
  DecoderKernels k;
  fillPlainKernels(k);
  for (const Level& l : levels())
    if (supports(l.feature)) l.fill(k);
  return k;
}

}  // namespace

const DecoderKernels& kernels() {
  static const DecoderKernels k = best();
  return k;
}

std::vector<DecoderKernels> kernelVariants() {
  std::vector<DecoderKernels> variants;
  DecoderKernels k;
  fillPlainKernels(k);
  variants.push_back(k);
  for (const Level& l : levels()) {
    // Stops at the first unsupported level, since each level's fill builds on the ones below it.
    if (!supports(l.feature)) break;
    l.fill(k);
    variants.push_back(k);
  }
  return variants;
}

}  // namespace cinelle
