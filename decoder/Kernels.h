// The decoder's inner loops as one table of kernels, filled once from the
// processor's features. The plain C++ kernels (KernelsPlain.cpp) are always
// compiled and are the reference every other variant must match bit for
// bit; the SIMD kernels live in one file per instruction set
// (KernelsSse2.cpp, KernelsSsse3.cpp, KernelsAvx2.cpp), each filling the
// entries it speeds up on top of the variant below it.
#pragma once

#include <cstdint>
#include <vector>

#include "StartCode.h"

namespace cinelle {

// Half-pel prediction of a block of `height` rows, 16 (index 0) or 8
// (index 1) samples wide, from the source origin src: copy, (a+b+1)>>1
// across, (a+c+1)>>1 down, (a+b+c+d+2)>>2 diagonally, by half = hx + 2*hy.
// The averaging form stores (dst + prediction + 1) >> 1 instead.
using PredictKernel = void (*)(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                               int height);

// dst[8x8] = clamp(dst + residual) in 16-bit arithmetic; and the intra form,
// dst[8x8] = clamp(samples).
using AddResidualKernel = void (*)(uint8_t* dst, int stride, const int16_t* residual);
using StoreBlockKernel = void (*)(uint8_t* dst, int stride, const int16_t* samples);

// The two passes of the inverse DCT (Idct.h): the vertical pass of the first
// `columns` columns of a block whose rows beyond the kernel's row count are
// zero, into single-precision values; the horizontal pass of the rows of
// those values whose columns beyond the kernel's column count are zero,
// into the truncated and shifted samples.
using IdctVerticalKernel = void (*)(const int16_t* in, float* tmp, int columns);
using IdctHorizontalKernel = void (*)(const float* tmp, int16_t* out);

// Two rows of RGB from two luminance rows and their chroma row; width even.
struct ColourTables;
using ConvertRowsKernel = void (*)(const uint8_t* y0, const uint8_t* y1, const uint8_t* cb,
                                   const uint8_t* cr, uint8_t* d0, uint8_t* d1, int width,
                                   const ColourTables& tables);

struct DecoderKernels {
  const char* name = "plain";
  PredictKernel put[2][4] = {};
  PredictKernel average[2][4] = {};
  AddResidualKernel addResidual = nullptr;
  StoreBlockKernel storeBlock = nullptr;
  IdctVerticalKernel idctVertical[8] = {};      // by rows - 1
  IdctHorizontalKernel idctHorizontal[8] = {};  // by columns - 1
  ConvertRowsKernel convertRows = nullptr;
  StartCodeSearch findStartCode = nullptr;
};

// The kernels of this processor.
const DecoderKernels& kernels();

// Every variant this processor can run, the plain one first (for tests).
std::vector<DecoderKernels> kernelVariants();

// The variant fillers, each on top of the table it is given.
void fillPlainKernels(DecoderKernels& k);
void fillSse2Kernels(DecoderKernels& k);
void fillSsse3Kernels(DecoderKernels& k);
void fillAvx2Kernels(DecoderKernels& k);

// The plain colour rows, which the SIMD variants use for the last pixels of
// a row that are not a whole vector.
void convertRowsPlain(const uint8_t* y0, const uint8_t* y1, const uint8_t* cb, const uint8_t* cr,
                      uint8_t* d0, uint8_t* d1, int width, const ColourTables& tables);

}  // namespace cinelle
