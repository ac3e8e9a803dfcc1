// DC images: one value per 8x8 luminance block, the block's mean, taken from
// the compressed data without reconstructing pixels. Intra pictures give
// their DC coefficients directly; predicted pictures motion-compensate the
// DC images of their references and add each block's residual DC. A
// DcImageSource builds them for one detector pass and keeps the last four in
// a ring of slots; slots can be held so that an image survives the building
// of others. Also the measures the detectors compute from DC images and
// from the prediction directions of B pictures.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "PictureSource.h"

namespace cinelle {

class DcImageSource {
 public:
  static constexpr int kSlots = 4;

  // The grid covers every macroblock of a picture of the size in force at
  // frame 0: 2 * ceil(width / 16) columns by 2 * ceil(height / 16) rows.
  explicit DcImageSource(PictureSource& pictures);

  // The DC image of frame, or nullptr when its picture (or a reference it
  // needs) cannot be obtained or all slots are held. The pointer is valid
  // until its slot is reused; hold the frame to keep it.
  const int32_t* dcImage(int frame);
  // Hold / release the first slot whose frame is `frame`; holds count, so a
  // slot stays held until every hold on it is released.
  void holdFrame(int frame);
  void releaseFrame(int frame);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int valueCount() const { return columns_ * rows_; }

  // Cache state, for tests: the slot holding frame (-1: none), whether a
  // slot is held, and the current slot.
  int slotOf(int frame) const;
  bool isHeld(int slot) const { return held_[size_t(slot)] > 0; }
  int cursor() const { return cursor_; }

 private:
  const int32_t* build(int frame, int depth);
  int32_t* allocate(int frame);
  bool holdCurrent();
  void releaseLast();

  PictureSource& pictures_;
  int mbColumns_ = 0, mbRows_ = 0;
  int columns_ = 0, rows_ = 0;
  int cursor_ = 0;
  std::array<int, kSlots> tag_{-1, -1, -1, -1};
  std::array<std::vector<int32_t>, kSlots> buffer_;
  std::array<uint8_t, kSlots> held_{};
  std::array<int, kSlots> holdStack_{};
  int holdTop_ = -1;
};

// Adds the motion-compensated prediction of macroblock (x, y) from the DC
// image `ref` (columns x rows) with vector (mx, my) in half-pel units to
// out[0..3] (blocks 0..3). Adds nothing when the 2x2 block group with its
// interpolation neighbours would leave the image.
void addDcPrediction(const int32_t* ref, int columns, int rows, int x, int y, int mx, int my,
                     int32_t out[4]);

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

struct MeanSpread {
  float mean = 0;
  float spread = 0;
};
MeanSpread meanAndSpread(const int32_t* image, int n);

// Mean absolute difference of the two images, each standardised by its own
// mean and spread; not a number when a spread is zero.
double normalisedDifference(const int32_t* c, float meanC, float spreadC, const int32_t* a,
                            float meanA, float spreadA, int n);

// Blocks whose change a - b lies within lo..hi in magnitude and, unless
// first, keeps the direction recorded in signs; records the new directions.
int changeCount(const int32_t* a, const int32_t* b, int lo, int hi, int n, int16_t* signs,
                bool first);

struct PredictionCounts {
  int forward = 0;
  int backward = 0;
};
// Macroblocks of frame's picture predicted forward / backward (a
// bidirectional one counts in both); zero when the picture is unavailable.
PredictionCounts predictionCounts(PictureSource& pictures, int frame);

inline double dominance(double p, double q) { return (p - q) / p; }

}  // namespace cinelle
