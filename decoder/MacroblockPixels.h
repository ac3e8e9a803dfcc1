// The pixel work of one macroblock, shared by reconstruction from records
// (Reconstruct.cpp) and the direct decoder (DirectDecode.cpp): prediction
// from a reference frame at half-pel precision, the copy of skipped
// macroblocks, the inverse DCT of a block stored or added to the frame, and
// the zero fill of macroblocks whose data or reference is missing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Image.h"

namespace cinelle {

// The three planes of a frame with their sizes (the stride is the width).
struct Planes {
  uint8_t* plane[3] = {};
  int width[3] = {};
  int height[3] = {};
};
Planes planesOf(const YUVFrame& f);

// The top-left sample of block b (0..3 luminance, 4 Cb, 5 Cr) of the
// macroblock at (column, row), and its plane's stride.
inline uint8_t* blockOrigin(const Planes& p, int column, int row, int b, int& stride) {
  if (b < 4) {
    stride = p.width[0];
    return p.plane[0] + size_t(row * 16 + (b >> 1) * 8) * size_t(stride) +
           size_t(column * 16 + (b & 1) * 8);
  }
  stride = p.width[b - 3];
  return p.plane[b - 3] + size_t(row * 8) * size_t(stride) + size_t(column * 8);
}

void fillMacroblock(const Planes& p, int column, int row, uint8_t value);
void copyMacroblock(const Planes& p, const Planes& ref, int column, int row);

// Predicts the three components of a macroblock from one reference with a
// half-pel vector (chroma vector halved toward zero) into the frame, or
// averages that prediction into what the frame holds.
void predictMacroblock(const Planes& p, const Planes& ref, int column, int row, int vx, int vy,
                       bool average = false);

// The inverse DCT of a block (natural order; last = last coded scan
// position) stored into the frame, or added to the prediction there in
// 16-bit arithmetic, clamped to 0..255.
void storeIntraBlock(const int16_t* coefficients, int last, uint8_t* dst, int stride);
void addResidualBlock(const int16_t* coefficients, int last, uint8_t* dst, int stride);

// Half-pel prediction of a width x height block (16 or 8 wide) at (x0, y0)
// from a plane of planeWidth x planeHeight samples (stride planeWidth) with
// the vector (vx, vy) in half-pel units, written to dst with dstStride (or,
// averaging, (dst + prediction + 1) >> 1 written there). Vectors pointing
// outside the plane are clamped so that the source area stays inside it.
void predictBlock(const uint8_t* plane, int planeWidth, int planeHeight, int x0, int y0, int vx,
                  int vy, int width, int height, uint8_t* dst, int dstStride, bool average = false);

}  // namespace cinelle
