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

#include "DcPlanes.h"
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
  const DcPlanes* build(int frame, int depth);
  // A field pair's frame into out, on the frames' planes fwd and bwd (may
  // be null); false when its records cannot be read.
  bool buildFields(int frame, const DcPlanes* fwd, const DcPlanes* bwd, DcPlanes& out);
  bool buildField(const PictureHeader& field, const DcPlanes* fwd, const DcPlanes* bwd,
                  const DcPlanes* firstField, DcPlanes& out);
  DcPlanes* allocate(int frame);
  bool holdCurrent();
  void releaseLast();

  PictureSource& pictures_;
  int mbColumns_ = 0, mbRows_ = 0;
  int columns_ = 0, rows_ = 0;
  int cursor_ = 0;
  std::array<int, kSlots> tag_{-1, -1, -1, -1};
  std::array<DcPlanes, kSlots> buffer_;
  std::vector<DcMacroblock> mbs_;  // the picture being built, on the grid
  DcPlanes fields_[2], fieldForward_, fieldBackward_;  // field pictures' planes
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
