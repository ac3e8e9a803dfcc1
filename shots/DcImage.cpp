#include "DcImage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Picture.h"

namespace cinelle {
namespace {

// Reference chains are short in sound streams (back to the GOP's I picture,
// at most one GOP further for leading B pictures); damaged temporal
// references can make them long, so the recursion is bounded.
constexpr int kMaxDepth = 2048;

bool usable(const PictureState* state) {
  return state && state->macroblocks && state->mbCount > 0 &&
         state->mbWidth * state->mbHeight == state->mbCount;
}

inline int32_t dcValue(const Macroblock& mb, int block) {
  return int32_t(mb.blocks[block].coefficients[0]) >> 3;
}

// Visits the macroblocks of the picture that fall on the grid, with the
// index of the DC value of their block 0.
template <class Visit>
void forEachMacroblock(const PictureState& state, int mbColumns, int mbRows, Visit visit) {
  const int width = std::min(mbColumns, state.mbWidth);
  const int height = std::min(mbRows, state.mbHeight);
  const int columns = 2 * mbColumns;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      visit(state.macroblocks[size_t(y) * size_t(state.mbWidth) + size_t(x)], x, y,
            size_t(2 * y) * size_t(columns) + size_t(2 * x));
}

inline void store(int32_t* out, size_t at, int columns, const int32_t v[4]) {
  out[at] = v[0];
  out[at + 1] = v[1];
  out[at + size_t(columns)] = v[2];
  out[at + size_t(columns) + 1] = v[3];
}

inline void addResidual(const Macroblock& mb, int32_t v[4]) {
  for (int b = 0; b < 4; ++b) v[b] += dcValue(mb, b);
}

}  // namespace

void addDcPrediction(const int32_t* ref, int columns, int rows, int x, int y, int mx, int my,
                     int32_t out[4]) {
  addDcGroupPredictionOf<2>(ref, columns, rows, 2 * x, 2 * y, mx, my, out);
}

DcImageSource::DcImageSource(PictureSource& pictures) : pictures_(pictures) {
  const int width = pictures.width(), height = pictures.height();
  if (width > 0 && height > 0) {
    mbColumns_ = (width + 15) / 16;
    mbRows_ = (height + 15) / 16;
  }
  columns_ = 2 * mbColumns_;
  rows_ = 2 * mbRows_;
  for (auto& b : buffer_) b.assign(size_t(valueCount()), 0);
}

int DcImageSource::slotOf(int frame) const {
  for (int s = 0; s < kSlots; ++s)
    if (tag_[size_t(s)] == frame) return s;
  return -1;
}

void DcImageSource::holdFrame(int frame) {
  const int s = slotOf(frame);
  if (s >= 0 && held_[size_t(s)] < 255) ++held_[size_t(s)];
}

void DcImageSource::releaseFrame(int frame) {
  const int s = slotOf(frame);
  if (s >= 0 && held_[size_t(s)] > 0) --held_[size_t(s)];
}

bool DcImageSource::holdCurrent() {
  if (holdTop_ >= kSlots - 1) return false;
  ++held_[size_t(cursor_)];
  holdStack_[size_t(++holdTop_)] = cursor_;
  return true;
}

void DcImageSource::releaseLast() {
  if (holdTop_ < 0) return;
  uint8_t& h = held_[size_t(holdStack_[size_t(holdTop_--)])];
  if (h > 0) --h;
}

int32_t* DcImageSource::allocate(int frame) {
  for (int k = 1; k <= kSlots; ++k) {
    const int s = (cursor_ + k) % kSlots;
    if (held_[size_t(s)]) continue;
    tag_[size_t(s)] = frame;
    std::fill(buffer_[size_t(s)].begin(), buffer_[size_t(s)].end(), 0);
    cursor_ = s;
    return buffer_[size_t(s)].data();
  }
  return nullptr;
}

const int32_t* DcImageSource::dcImage(int frame) { return build(frame, 0); }

const int32_t* DcImageSource::build(int frame, int depth) {
  if (valueCount() == 0 || depth > kMaxDepth) return nullptr;
  const PictureHeader* picture = pictures_.picture(frame, PictureRead::Macroblocks);
  if (!picture) return nullptr;
  for (int k = 0; k < kSlots; ++k) {
    const int s = (cursor_ + k) % kSlots;
    if (tag_[size_t(s)] == frame) {
      cursor_ = s;
      return buffer_[size_t(s)].data();
    }
  }
  if (!usable(pictureState(*picture))) return nullptr;
  const int type = picture->type;
  const int forwardRef = picture->forwardRef, backwardRef = picture->backwardRef;
  const int mbColumns = mbColumns_, mbRows = mbRows_, columns = columns_, rows = rows_;

  if (type == kIPicture) {
    int32_t* out = allocate(frame);
    if (!out) return nullptr;
    forEachMacroblock(
        *pictureState(*picture), mbColumns, mbRows, [&](const Macroblock& mb, int, int, size_t at) {
          const int32_t v[4] = {dcValue(mb, 0), dcValue(mb, 1), dcValue(mb, 2), dcValue(mb, 3)};
          store(out, at, columns, v);
        });
    return out;
  }

  if (type != kPPicture && type != kBPicture) return nullptr;

  // Building the references may refill the index's picture cache, so the
  // picture is looked up again before its macroblocks are read.
  const int32_t* fwd = build(forwardRef, depth + 1);
  if (!fwd) return nullptr;
  int holds = holdCurrent() ? 1 : 0;
  const int32_t* bwd = nullptr;
  if (type == kBPicture) {
    bwd = build(backwardRef, depth + 1);
    if (!bwd) {
      while (holds--) releaseLast();
      return nullptr;
    }
    holds += holdCurrent() ? 1 : 0;
  }
  int32_t* out = allocate(frame);
  const PictureHeader* again = out ? pictures_.picture(frame, PictureRead::Macroblocks) : nullptr;
  const PictureState* state = again ? pictureState(*again) : nullptr;
  if (out && !usable(state)) {
    tag_[size_t(cursor_)] = -1;
    out = nullptr;
  }
  if (out && type == kPPicture) {
    const int scale = again->fullPelForward ? 2 : 1;
    forEachMacroblock(*state, mbColumns, mbRows,
                      [&](const Macroblock& mb, int x, int y, size_t at) {
                        int32_t v[4] = {0, 0, 0, 0};
                        if (mb.skipped) {
                          v[0] = fwd[at];
                          v[1] = fwd[at + 1];
                          v[2] = fwd[at + size_t(columns)];
                          v[3] = fwd[at + size_t(columns) + 1];
                        } else if (mb.intra) {
                          for (int b = 0; b < 4; ++b) v[b] = dcValue(mb, b);
                        } else {
                          addDcPrediction(fwd, columns, rows, x, y, mb.vectors[0] * scale,
                                          mb.vectors[1] * scale, v);
                          addResidual(mb, v);
                        }
                        store(out, at, columns, v);
                      });
  } else if (out) {
    const int fScale = again->fullPelForward ? 2 : 1, bScale = again->fullPelBackward ? 2 : 1;
    forEachMacroblock(*state, mbColumns, mbRows,
                      [&](const Macroblock& mb, int x, int y, size_t at) {
                        int32_t v[4] = {0, 0, 0, 0};
                        if (mb.intra) {
                          for (int b = 0; b < 4; ++b) v[b] = dcValue(mb, b);
                        } else {
                          const int fx = mb.vectors[0] * fScale, fy = mb.vectors[1] * fScale;
                          const int bx = mb.vectors[2] * bScale, by = mb.vectors[3] * bScale;
                          if (mb.motionForward && !mb.motionBackward) {
                            addDcPrediction(fwd, columns, rows, x, y, fx, fy, v);
                          } else if (mb.motionBackward && !mb.motionForward) {
                            addDcPrediction(bwd, columns, rows, x, y, bx, by, v);
                          } else {
                            addDcPrediction(fwd, columns, rows, x, y, fx, fy, v);
                            addDcPrediction(bwd, columns, rows, x, y, bx, by, v);
                            for (int b = 0; b < 4; ++b) v[b] >>= 1;
                          }
                          addResidual(mb, v);
                        }
                        store(out, at, columns, v);
                      });
  }
  while (holds--) releaseLast();
  return out;
}

MeanSpread meanAndSpread(const int32_t* image, int n) {
  if (n <= 0) return {};
  // 64-bit sums: 32 bits overflow beyond about 33,000 blocks.
  int64_t sum = 0, squares = 0;
  for (int i = 0; i < n; ++i) {
    sum += image[i];
    squares += int64_t(image[i]) * image[i];
  }
  const double mean = double(sum) / n;
  const double variance = double(squares) / n - mean * mean;
  return {float(mean), float(std::sqrt(std::max(0.0, variance)))};
}

double normalisedDifference(const int32_t* c, float meanC, float spreadC, const int32_t* a,
                            float meanA, float spreadA, int n) {
  if (n <= 0) return std::nan("");
  double total = 0;
  for (int i = 0; i < n; ++i)
    total += std::fabs((c[i] - double(meanC)) / spreadC - (a[i] - double(meanA)) / spreadA);
  return total / n;
}

int changeCount(const int32_t* a, const int32_t* b, int lo, int hi, int n, int16_t* signs,
                bool first) {
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const int64_t d = int64_t(a[i]) - b[i];
    const int16_t s = int16_t((d > 0) - (d < 0));
    const int64_t m = d < 0 ? -d : d;
    if (m >= lo && m <= hi && (first || s == signs[i])) ++count;
    signs[i] = s;
  }
  return count;
}

PredictionCounts predictionCounts(PictureSource& pictures, int frame) {
  PredictionCounts counts;
  const PictureHeader* picture = pictures.picture(frame, PictureRead::Macroblocks);
  const PictureState* state = picture ? pictureState(*picture) : nullptr;
  if (!state || !state->macroblocks) return counts;
  for (int i = 0; i < state->mbCount; ++i) {
    const Macroblock& mb = state->macroblocks[size_t(i)];
    if (mb.intra) continue;
    counts.forward += mb.motionForward;
    counts.backward += mb.motionBackward;
  }
  return counts;
}

}  // namespace cinelle
