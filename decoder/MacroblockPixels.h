// The pixel work of one macroblock, shared by reconstruction from records
// (Reconstruct.cpp) and the direct decoder (DirectDecode.cpp): prediction
// from a reference frame at half-pel precision, the copy of skipped
// macroblocks, the inverse DCT of a block stored or added to the frame, and
// the zero fill of macroblocks whose data or reference is missing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Idct.h"
#include "Image.h"
#include "Mpeg2Tables.h"

namespace cinelle {

// The three planes of a frame, or of one of its fields, with their sizes
// and strides (a frame's stride is its width, a field's twice that).
struct Planes {
  uint8_t* plane[3] = {};
  int width[3] = {};
  int height[3] = {};
  int stride[3] = {};
};
Planes planesOf(const YUVFrame& f);

// The field of a frame's planes: parity 0 the top (even) lines, 1 the
// bottom lines.
Planes fieldOf(const Planes& frame, int parity);

// The top-left sample of block b (0..3 luminance, 4 Cb, 5 Cr) of the
// macroblock at (column, row), and its plane's stride.
inline uint8_t* blockOrigin(const Planes& p, int column, int row, int b, int& stride) {
  if (b < 4) {
    stride = p.stride[0];
    return p.plane[0] + size_t(row * 16 + (b >> 1) * 8) * size_t(stride) +
           size_t(column * 16 + (b & 1) * 8);
  }
  stride = p.stride[b - 3];
  return p.plane[b - 3] + size_t(row * 8) * size_t(stride) + size_t(column * 8);
}

// blockOrigin with field DCT: the luminance blocks of a field-DCT
// macroblock hold alternate lines (blocks 0, 1 the top field's, 2, 3 the
// bottom field's).
inline uint8_t* blockOrigin2(const Planes& p, int column, int row, int b, bool dctField,
                             int& stride) {
  if (b >= 4 || !dctField) return blockOrigin(p, column, row, b, stride);
  stride = p.stride[0] * 2;
  return p.plane[0] + size_t(row * 16 + (b >> 1)) * size_t(p.stride[0]) +
         size_t(column * 16 + (b & 1) * 8);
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

// What the macroblocks of an MPEG-2 picture are predicted from: the frame
// being decoded (whole), the forward and backward reference frames (a null
// plane: missing), and what decides which fields serve: the picture's
// structure, top_field_first, and whether it is the second field of a P
// frame (whose first field then serves as a reference).
struct References2 {
  Planes current;
  Planes ref[2];
  int structure = 3;
  bool topFieldFirst = false;
  bool secondFieldOfP = false;
};

// Predicts an MPEG-2 macroblock at (column, row) of target (the frame, or
// the field being decoded) by its motion; zeros when a reference it needs
// is missing.
struct MacroblockMotion;
void predictMacroblock2(const Planes& target, const References2& refs, const MacroblockMotion& m,
                        int column, int row);

// storeIntraBlock and addResidualBlock for MPEG-2 blocks, with the bounds of
// the non-zero coefficients given; the transform's output rounds to nearest
// (coefficients[0] is raised by half a sample during the transform).
// The bounds of the non-zero coefficients of a block whose last coefficient
// read is at scan position last, in the zigzag or the alternate scan.
inline int blockColumns2(bool alternate, int last) {
  return alternate ? alternateColumns(last) : idctColumns(last);
}
inline int blockRows2(bool alternate, int last) {
  return alternate ? alternateRows(last) : idctRows(last);
}

void storeIntraBlock2(int16_t* coefficients, int columns, int rows, uint8_t* dst, int stride);
void addResidualBlock2(int16_t* coefficients, int columns, int rows, uint8_t* dst, int stride);

// Half-pel prediction of a width x height block (16 or 8 wide) at (x0, y0)
// from a plane of planeWidth x planeHeight samples (stride planeWidth) with
// the vector (vx, vy) in half-pel units, written to dst with dstStride (or,
// averaging, (dst + prediction + 1) >> 1 written there). Vectors pointing
// outside the plane are clamped so that the source area stays inside it.
void predictBlock(const uint8_t* plane, int planeWidth, int planeHeight, int x0, int y0, int vx,
                  int vy, int width, int height, uint8_t* dst, int dstStride, bool average = false);

}  // namespace cinelle
