#include "MacroblockPixels.h"

#include <cstring>

#include "Idct.h"
#include "Kernels.h"
#include "MacroblockSyntax.h"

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
                {f.height, f.chromaHeight(), f.chromaHeight()},
                {f.width, f.chromaWidth(), f.chromaWidth()}};
}

Planes fieldOf(const Planes& frame, int parity) {
  Planes f = frame;
  for (int c = 0; c < 3; ++c) {
    if (!f.plane[c]) continue;
    f.plane[c] += size_t(parity) * size_t(frame.stride[c]);
    f.stride[c] = frame.stride[c] * 2;
    f.height[c] = frame.height[c] / 2;
  }
  return f;
}

void fillMacroblock(const Planes& p, int column, int row, uint8_t value) {
  for (int c = 0; c < 3; ++c) {
    const int size = c == 0 ? 16 : 8;
    uint8_t* d = p.plane[c] + size_t(row * size) * size_t(p.stride[c]) + size_t(column * size);
    for (int i = 0; i < size; ++i)
      std::memset(d + size_t(i) * size_t(p.stride[c]), value, size_t(size));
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

namespace {

// Predicts the 16 x rows luminance samples at (x, y) of dst and the chroma
// samples under them from ref, views of the same kind (frames or fields),
// with a half-pel vector (the chroma vector halved toward zero); or averages
// that prediction into what dst holds.
void predictArea(const Planes& dst, const Planes& ref, int x, int y, int rows, int vx, int vy,
                 bool average) {
  const PredictKernel(&k)[2][4] = average ? kernel.average : kernel.put;
  int sx = x + (vx >> 1), sy = y + (vy >> 1), hx = vx & 1, hy = vy & 1;
  clampSource(sx, hx, 16, ref.width[0]);
  clampSource(sy, hy, rows, ref.height[0]);
  k[0][hx + 2 * hy](ref.plane[0] + size_t(sy) * size_t(ref.stride[0]) + size_t(sx), ref.stride[0],
                    dst.plane[0] + size_t(y) * size_t(dst.stride[0]) + size_t(x), dst.stride[0],
                    rows);
  const int cvx = vx / 2, cvy = vy / 2, cx = x / 2, cy = y / 2, crows = rows / 2;
  sx = cx + (cvx >> 1), sy = cy + (cvy >> 1), hx = cvx & 1, hy = cvy & 1;
  clampSource(sx, hx, 8, ref.width[1]);
  clampSource(sy, hy, crows, ref.height[1]);
  const PredictKernel chroma = k[1][hx + 2 * hy];
  for (int c = 1; c < 3; ++c)
    chroma(ref.plane[c] + size_t(sy) * size_t(ref.stride[c]) + size_t(sx), ref.stride[c],
           dst.plane[c] + size_t(cy) * size_t(dst.stride[c]) + size_t(cx), dst.stride[c], crows);
}

// A dual-prime vector of the field of the other parity: the vector scaled
// by m / 2 (rounded away from zero), the differential added and the
// vertical correction e between the fields' lines.
inline void dualPrimeVector(const MacroblockMotion& m, int scale, int e, int& x, int& y) {
  const int vx = m.v[0][0][0], vy = m.v[0][0][1];
  x = ((vx * scale + (vx > 0)) >> 1) + m.dmv[0];
  y = ((vy * scale + (vy > 0)) >> 1) + m.dmv[1] + e;
}

// The reference field of parity `parity` for direction s of a field
// picture: the first field of the frame itself for the second field of a P
// frame when it has the other parity, else the reference frame's field.
Planes referenceField(const References2& refs, int s, int parity) {
  const int current = refs.structure == kBottomField;
  if (s == 0 && refs.secondFieldOfP && parity != current) return fieldOf(refs.current, parity);
  return refs.ref[s].plane[0] ? fieldOf(refs.ref[s], parity) : Planes{};
}

// Frame pictures: frame, field and dual-prime prediction of one direction.
bool predictFrame2(const Planes& target, const References2& refs, const MacroblockMotion& m, int s,
                   int column, int row, bool average) {
  const Planes& ref = refs.ref[s];
  if (!ref.plane[0]) return false;
  const int x = column * 16;
  if (m.type == kMotionFrame) {
    predictArea(target, ref, x, row * 16, 16, m.v[0][s][0], m.v[0][s][1], average);
    return true;
  }
  for (int f = 0; f < 2; ++f) {
    const Planes dst = fieldOf(target, f);
    if (m.type == kMotionField) {
      predictArea(dst, fieldOf(ref, m.select[f][s]), x, row * 8, 8, m.v[f][s][0], m.v[f][s][1],
                  average);
      continue;
    }
    int dx, dy;  // dual prime: the same parity averaged with the other
    const int scale = (f == 0) == refs.topFieldFirst ? 1 : 3;
    dualPrimeVector(m, scale, f == 0 ? -1 : 1, dx, dy);
    predictArea(dst, fieldOf(ref, f), x, row * 8, 8, m.v[0][0][0], m.v[0][0][1], false);
    predictArea(dst, fieldOf(ref, 1 - f), x, row * 8, 8, dx, dy, true);
  }
  return true;
}

// Field pictures: field, 16x8 and dual-prime prediction of one direction.
bool predictField2(const Planes& target, const References2& refs, const MacroblockMotion& m, int s,
                   int column, int row, bool average) {
  const int x = column * 16, y = row * 16;
  const int parity = refs.structure == kBottomField;
  if (m.type == kMotionDualPrime) {
    const Planes same = referenceField(refs, 0, parity),
                 other = referenceField(refs, 0, 1 - parity);
    if (!same.plane[0] || !other.plane[0]) return false;
    int dx, dy;
    dualPrimeVector(m, 1, parity ? 1 : -1, dx, dy);
    predictArea(target, same, x, y, 16, m.v[0][0][0], m.v[0][0][1], false);
    predictArea(target, other, x, y, 16, dx, dy, true);
    return true;
  }
  const int parts = m.type == kMotion16x8 ? 2 : 1;
  for (int r = 0; r < parts; ++r) {
    const Planes ref = referenceField(refs, s, m.select[r][s]);
    if (!ref.plane[0]) return false;
    predictArea(target, ref, x, y + r * 8, parts == 2 ? 8 : 16, m.v[r][s][0], m.v[r][s][1],
                average);
  }
  return true;
}

}  // namespace

void predictMacroblock2(const Planes& target, const References2& refs, const MacroblockMotion& m,
                        int column, int row) {
  const bool frame = refs.structure == kFramePicture;
  bool done = m.forward || m.backward;
  for (int s = 0; s < 2 && done; ++s) {
    if (!(s == 0 ? m.forward : m.backward)) continue;
    const bool average = s == 1 && m.forward;
    done = frame ? predictFrame2(target, refs, m, s, column, row, average)
                 : predictField2(target, refs, m, s, column, row, average);
  }
  if (!done) fillMacroblock(target, column, row, 0);
}

void storeIntraBlock2(int16_t* coefficients, int columns, int rows, uint8_t* dst, int stride) {
  alignas(32) int16_t out[64];
  coefficients[0] = int16_t(coefficients[0] + 4);
  inverseDCT(coefficients, out, columns, rows);
  coefficients[0] = int16_t(coefficients[0] - 4);
  kernel.storeBlock(dst, stride, out);
}

void addResidualBlock2(int16_t* coefficients, int columns, int rows, uint8_t* dst, int stride) {
  alignas(32) int16_t out[64];
  coefficients[0] = int16_t(coefficients[0] + 4);
  inverseDCT(coefficients, out, columns, rows);
  coefficients[0] = int16_t(coefficients[0] - 4);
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
