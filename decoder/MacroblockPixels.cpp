#include "MacroblockPixels.h"

#include <cstring>

#include "Idct.h"
#include "Kernels.h"

namespace cinelle {

namespace {

// Looked up once: the kernels are called per block.
const DecoderKernels& kernel = kernels();

// Source origin of a prediction, clamped so that the area read (one more
// column / row for half-pel) lies inside the plane.
inline void clampSource(int& s, int& half, int extent, int planeExtent) {
  int max = planeExtent - extent - half;
  if (max < 0) {
    half = 0;
    max = planeExtent - extent;
  }
  if (s < 0) s = 0;
  if (s > max) s = max;
}

}  // namespace

Planes planesOf(const YUVFrame& f) {
  return Planes{{f.y.get(), f.cb.get(), f.cr.get()},
                {f.width, f.chromaWidth(), f.chromaWidth()},
                {f.height, f.chromaHeight(), f.chromaHeight()}};
}

void fillMacroblock(const Planes& p, int column, int row, uint8_t value) {
  for (int c = 0; c < 3; ++c) {
    const int size = c == 0 ? 16 : 8;
    uint8_t* d = p.plane[c] + size_t(row * size) * size_t(p.width[c]) + size_t(column * size);
    for (int i = 0; i < size; ++i)
      std::memset(d + size_t(i) * size_t(p.width[c]), value, size_t(size));
  }
}

void copyMacroblock(const Planes& p, const Planes& ref, int column, int row) {
  for (int c = 0; c < 3; ++c) {
    const int size = c == 0 ? 16 : 8;
    const size_t offset = size_t(row * size) * size_t(p.width[c]) + size_t(column * size);
    kernel.put[c == 0 ? 0 : 1][0](ref.plane[c] + offset, p.width[c], p.plane[c] + offset,
                                  p.width[c], size);
  }
}

// The reference and the frame have the same size (Reconstruct.h), so one
// stride serves both; Cb and Cr share the chroma vector, its clamped source
// offset and its kernel.
void predictMacroblock(const Planes& p, const Planes& ref, int column, int row, int vx, int vy,
                       bool average) {
  const PredictKernel(&k)[2][4] = average ? kernel.average : kernel.put;
  const int lw = p.width[0];
  int sx = column * 16 + (vx >> 1), sy = row * 16 + (vy >> 1), hx = vx & 1, hy = vy & 1;
  clampSource(sx, hx, 16, lw);
  clampSource(sy, hy, 16, p.height[0]);
  k[0][hx + 2 * hy](ref.plane[0] + size_t(sy) * size_t(lw) + size_t(sx), lw,
                    p.plane[0] + size_t(row * 16) * size_t(lw) + size_t(column * 16), lw, 16);
  const int cw = p.width[1], cvx = vx / 2, cvy = vy / 2;
  sx = column * 8 + (cvx >> 1), sy = row * 8 + (cvy >> 1), hx = cvx & 1, hy = cvy & 1;
  clampSource(sx, hx, 8, cw);
  clampSource(sy, hy, 8, p.height[1]);
  const size_t from = size_t(sy) * size_t(cw) + size_t(sx);
  const size_t to = size_t(row * 8) * size_t(cw) + size_t(column * 8);
  const PredictKernel chroma = k[1][hx + 2 * hy];
  chroma(ref.plane[1] + from, cw, p.plane[1] + to, cw, 8);
  chroma(ref.plane[2] + from, cw, p.plane[2] + to, cw, 8);
}

void storeIntraBlock(const int16_t* coefficients, int last, uint8_t* dst, int stride) {
  alignas(32) int16_t out[64];
  inverseDCT(coefficients, out, idctColumns(last), idctRows(last));
  kernel.storeBlock(dst, stride, out);
}

void addResidualBlock(const int16_t* coefficients, int last, uint8_t* dst, int stride) {
  alignas(32) int16_t out[64];
  inverseDCT(coefficients, out, idctColumns(last), idctRows(last));
  kernel.addResidual(dst, stride, out);
}

void predictBlock(const uint8_t* plane, int planeWidth, int planeHeight, int x0, int y0, int vx,
                  int vy, int width, int height, uint8_t* dst, int dstStride, bool average) {
  int sx = x0 + (vx >> 1), sy = y0 + (vy >> 1);
  int hx = vx & 1, hy = vy & 1;
  clampSource(sx, hx, width, planeWidth);
  clampSource(sy, hy, height, planeHeight);
  const uint8_t* src = plane + size_t(sy) * size_t(planeWidth) + size_t(sx);
  (average ? kernel.average : kernel.put)[width == 16 ? 0 : 1][hx + 2 * hy](src, planeWidth, dst,
                                                                            dstStride, height);
}

}  // namespace cinelle
