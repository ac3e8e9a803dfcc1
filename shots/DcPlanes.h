// The one builder of DC images: one value per 8x8 luminance block (its
// mean) and one per macroblock for each chrominance plane, taken from the
// compressed data without reconstructing pixels. Intra blocks give their
// means; predicted blocks motion-compensate the reference pictures' planes
// and add their residual means. Both DC readers feed it: the lean scan of
// the shot-change detector (DcScan.h) and the macroblock records of the
// decoder, for the cut and dissolve detectors (DcImage.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "DcScan.h"

namespace cinelle {

struct DcPlanes {
  int mbWidth = 0, mbHeight = 0;
  int type = kUnknownPicture;  // the picture's coding type
  // Luminance (2 mbWidth columns by 2 mbHeight rows), then Cb, then Cr
  // (mbWidth by mbHeight each).
  std::vector<int32_t> values;

  void resize(int width, int height) {
    mbWidth = width;
    mbHeight = height;
    values.assign(size_t(6) * size_t(width) * size_t(height), 0);
  }
  int lumaCount() const { return 4 * mbWidth * mbHeight; }
  int chromaCount() const { return mbWidth * mbHeight; }
  const int32_t* luma() const { return values.data(); }
  const int32_t* cb() const { return values.data() + lumaCount(); }
  const int32_t* cr() const { return cb() + chromaCount(); }
};

// How the block means and interpolated predictions are cut to whole grey
// levels. Down is how DC images are built; it lowers each predicted picture
// by about half a level, a drift that grows along a chain of P pictures and
// ends with a jump at the next intra picture. Nearest keeps the mean level.
enum class DcRounding { Down, Nearest };

// Builds the planes of a picture of the given type from its scanned
// macroblocks and its reference planes (forward for P, both for B; either
// may be null, predictions from a missing reference add nothing).
// Macroblocks lost with a damaged slice keep the forward reference's values
// (mid-grey without one). The macroblocks lie on a grid of out's width and
// at least out's height (rows below it are left out). A frame's second
// field passes its first field's planes, which its macroblocks marked
// otherField are predicted from.
void buildDcPlanes(const std::vector<DcMacroblock>& mbs, int type, const DcPlanes* forward,
                   const DcPlanes* backward, DcPlanes& out,
                   DcRounding rounding = DcRounding::Nearest, const DcPlanes* firstField = nullptr);

// Field pictures. A field's planes have a row of values for every row of
// the frame's (8 field lines are 16 frame lines): a frame's rows 2i and
// 2i + 1 hold the mean of both fields' row i, and a field seen in a frame
// (as the reference of a field picture) has at row i the mean of the
// frame's rows 2i and 2i + 1. Each resizes its output to the given size in
// macroblocks; rows past the input's end repeat its last row.
void joinDcFields(const DcPlanes& top, const DcPlanes& bottom, int mbWidth, int mbHeight,
                  DcPlanes& frame);
void dcFieldOf(const DcPlanes& frame, int mbWidth, int mbHeight, DcPlanes& field);

// Block offset and eighth-of-a-block fraction of one vector component.
struct DcOffset {
  int block;
  int fraction;
};
inline DcOffset dcOffset(int halfPels) {
  int block = halfPels / 16;  // truncates toward zero
  int fraction = (halfPels < 0 ? -halfPels : halfPels) % 16 / 2;
  if (halfPels < 0 && fraction != 0) {
    block -= 1;
    fraction = 8 - fraction;
  }
  return {block, fraction};
}

// The same for a Span x Span group of DC values whose top left value is at
// (column, row); out receives them row by row. With Planes > 1, as many
// planes of the same size, each planeStride values after the one before,
// move by the same vector (the two chrominance planes), their groups one
// after the other in out. Round (0 or 32) is added to the interpolation's
// sum, in 64ths, before it is cut to whole values: 0 rounds down, as DC
// images do, 32 to nearest. Inline: it runs for every predicted macroblock
// of every picture.
template <int Span, int Planes = 1, int Round = 0>
inline void addDcGroupPredictionOf(const int32_t* ref, int columns, int rows, int column, int row,
                                   int mx, int my, int32_t* out, size_t planeStride = 0) {
  const DcOffset h = dcOffset(mx), v = dcOffset(my);
  const long bx = long(h.block) + column, by = long(v.block) + row;
  const int fx = h.fraction, fy = v.fraction;
  if (bx < 0 || bx + Span - 1 + (fx ? 1 : 0) > columns - 1) return;
  if (by < 0 || by + Span - 1 + (fy ? 1 : 0) > rows - 1) return;
  const int64_t w00 = (8 - fx) * (8 - fy), w01 = fx * (8 - fy), w10 = (8 - fx) * fy, w11 = fx * fy;
  // Without a fraction the neighbour's weight is zero: the value itself
  // stands in for it (it may lie past the image's edge), so no branch
  // depends on the vector.
  const size_t right = fx ? 1 : 0, below = fy ? size_t(columns) : 0;
  for (int plane = 0; plane < Planes; ++plane)
    for (int r = 0; r < Span; ++r)
      for (int c = 0; c < Span; ++c) {
        const int32_t* p =
            ref + size_t(plane) * planeStride + size_t(by + r) * size_t(columns) + size_t(bx + c);
        const int64_t sum = w00 * p[0] + w01 * p[right] + w10 * p[below] + w11 * p[below + right];
        out[Span * Span * plane + Span * r + c] += int32_t((sum + Round) >> 6);
      }
}

}  // namespace cinelle
