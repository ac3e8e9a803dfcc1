// AVX2 kernels: the inverse DCT four doubles at a time.
#include <string_view>

#include "IdctPasses.h"
#include "Kernels.h"

namespace cinelle {

namespace {
typedef double Quad __attribute__((vector_size(32)));
}  // namespace

void fillAvx2Kernels(DecoderKernels& k) {
  k.name = "avx2";
  fillIdctPasses<Quad>(k);
  for (const StartCodeVariant& v : startCodeVariants())
    if (std::string_view(v.name) == "avx2") k.findStartCode = v.search;
}

}  // namespace cinelle
