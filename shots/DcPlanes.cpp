/*
 * Implements the DC plane builder and the conversions between frame and field planes.
 * buildDcPlanes drops reference planes of another size, then hands the macroblocks to a builder
 * specialised for the rounding. That builder walks the grid: lost macroblocks copy the forward
 * reference (or mid-grey), non-intra ones get a motion-compensated prediction from predict, and
 * every read macroblock adds its residual means. joinDcFields and dcFieldOf fill their output
 * value by value through planeOf views that clamp rows past the input's end.
 */
#include "DcPlanes.h"

#include <algorithm>

namespace cinelle {
namespace {

// Copies macroblock (x, y)'s 2x2 luminance group and its single Cb and Cr value; x and y must lie
// within from's grid.
void copyGroup(const DcPlanes& from, int x, int y, int32_t luma[4], int32_t chroma[2]) {
  const int columns = 2 * from.mbWidth;
  const size_t at = size_t(2 * y) * size_t(columns) + size_t(2 * x);
  luma[0] = from.luma()[at];
  luma[1] = from.luma()[at + 1];
  luma[2] = from.luma()[at + size_t(columns)];
  luma[3] = from.luma()[at + size_t(columns) + 1];
  const size_t c = size_t(y) * size_t(from.mbWidth) + size_t(x);
  chroma[0] = from.cb()[c];
  chroma[1] = from.cr()[c];
}

// Half a grey level, in the 64ths of an interpolation and in the eighths of
// a block mean, or none: what rounds them to nearest or down.
template <DcRounding R>
constexpr int kHalf64 = R == DcRounding::Nearest ? 32 : 0;
template <DcRounding R>
constexpr int kHalf8 = R == DcRounding::Nearest ? 4 : 0;

// Adds the prediction of macroblock (x, y) from planes p with a luminance
// vector (mx, my) in half pels; chrominance vectors are half of it.
template <DcRounding R>
void addPrediction(const DcPlanes& p, int x, int y, int mx, int my, int32_t luma[4],
                   int32_t chroma[2]) {
  addDcGroupPredictionOf<2, 1, kHalf64<R>>(p.luma(), 2 * p.mbWidth, 2 * p.mbHeight, 2 * x, 2 * y,
                                           mx, my, luma);
  // Chrominance has half the resolution, so its group is one value per plane at (x, y), with the
  // vector halved and truncated toward zero (-3 becomes -1). Cr follows Cb by chromaCount values,
  // so one call moves both.
  addDcGroupPredictionOf<1, 2, kHalf64<R>>(p.cb(), p.mbWidth, p.mbHeight, x, y, mx / 2, my / 2,
                                           chroma, size_t(p.chromaCount()));
}

template <DcRounding R>
void predict(const DcMacroblock& mb, int type, const DcPlanes* forward, const DcPlanes* backward,
             const DcPlanes* firstField, int x, int y, int32_t luma[4], int32_t chroma[2]) {
  // Macroblocks marked otherField predict from the first field of the same frame in place of the
  // forward reference.
  if (mb.otherField) forward = firstField;
  // A B macroblock with neither direction flag uses both references; a P macroblock always uses
  // forward.
  const bool useForward = type == kPPicture || mb.forward || !mb.backward;
  const bool useBackward = type == kBPicture && (mb.backward || !mb.forward);
  if (type == kPPicture && mb.skipped) {
    // A skipped macroblock copies rather than adds; without a forward reference it stays zero.
    if (forward) copyGroup(*forward, x, y, luma, chroma);
    return;
  }
  int count = 0;
  if (useForward && forward) {
    addPrediction<R>(*forward, x, y, mb.vectors[0], mb.vectors[1], luma, chroma);
    ++count;
  }
  if (useBackward && backward) {
    addPrediction<R>(*backward, x, y, mb.vectors[2], mb.vectors[3], luma, chroma);
    ++count;
  }
  // The sum is averaged only when both predictions were added: Nearest turns 101 + 102 into 102,
  // Down into 101. With one reference missing, the other is used alone.
  if (count == 2) {
    constexpr int half = R == DcRounding::Nearest ? 1 : 0;
    for (int b = 0; b < 4; ++b) luma[b] = (luma[b] + half) >> 1;
    chroma[0] = (chroma[0] + half) >> 1;
    chroma[1] = (chroma[1] + half) >> 1;
  }
}

// A block mean from its eighths.
template <DcRounding R>
inline int32_t wholeLevels(int16_t eighths) {
  // The shift floors, so Down turns 1020 eighths (127.5) into 127, while Nearest adds 4 and gives
  // 128.
  return (int32_t(eighths) + kHalf8<R>) >> 3;
}

template <DcRounding R>
void buildDcPlanesRounding(const std::vector<DcMacroblock>& mbs, int type, const DcPlanes* forward,
                           const DcPlanes* backward, const DcPlanes* firstField, DcPlanes& out) {
  const int w = out.mbWidth, h = out.mbHeight;
  const int columns = 2 * w;
  int32_t* luma = out.values.data();
  int32_t* cb = luma + out.lumaCount();
  int32_t* cr = cb + out.chromaCount();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const DcMacroblock& mb = mbs[size_t(y) * size_t(w) + size_t(x)];
      int32_t l[4] = {0, 0, 0, 0}, c[2] = {0, 0};
      // Lost macroblocks ignore their records.
      if (!mb.read) {
        if (forward) {
          copyGroup(*forward, x, y, l, c);
        } else {
          // Without a forward reference, lost macroblocks become mid-grey 128 in every plane.
          std::fill(l, l + 4, 128);
          c[0] = c[1] = 128;
        }
      } else {
        // Intra macroblocks start from zero, so their values are their DC means alone.
        if (!mb.intra) predict<R>(mb, type, forward, backward, firstField, x, y, l, c);
        for (int b = 0; b < 4; ++b) l[b] += wholeLevels<R>(mb.dc[b]);
        c[0] += wholeLevels<R>(mb.dc[4]);
        c[1] += wholeLevels<R>(mb.dc[5]);
      }
      // Luminance is row-major with 2w columns, so the macroblock's four blocks land at rows 2y
      // and 2y + 1.
      const size_t at = size_t(2 * y) * size_t(columns) + size_t(2 * x);
      luma[at] = l[0];
      luma[at + 1] = l[1];
      luma[at + size_t(columns)] = l[2];
      luma[at + size_t(columns) + 1] = l[3];
      cb[size_t(y) * size_t(w) + size_t(x)] = c[0];
      cr[size_t(y) * size_t(w) + size_t(x)] = c[1];
    }
}

}  // namespace

void buildDcPlanes(const std::vector<DcMacroblock>& mbs, int type, const DcPlanes* forward,
                   const DcPlanes* backward, DcPlanes& out, DcRounding rounding,
                   const DcPlanes* firstField) {
  const int w = out.mbWidth, h = out.mbHeight;
  // A reference of another size is dropped, so predictions from it add nothing rather than reading
  // outside its planes.
  auto fits = [&](const DcPlanes* p) {
    return p && p->mbWidth == w && p->mbHeight == h ? p : nullptr;
  };
  forward = fits(forward);
  backward = fits(backward);
  firstField = fits(firstField);
  // Too few macroblocks leave out as it was.
  if (mbs.size() < size_t(w) * size_t(h)) return;
  if (rounding == DcRounding::Nearest)
    buildDcPlanesRounding<DcRounding::Nearest>(mbs, type, forward, backward, firstField, out);
  else
    buildDcPlanesRounding<DcRounding::Down>(mbs, type, forward, backward, firstField, out);
}

namespace {

// One plane of a set: luminance (0: two columns and rows per macroblock),
// Cb (1) or Cr (2); rows past the last read as the last.
struct PlaneView {
  const int32_t* values;
  int columns, rows;
  // Only rows are clamped; columns must be in range.
  int32_t at(int r, int c) const {
    return values[size_t(std::min(r, rows - 1)) * size_t(columns) + size_t(c)];
  }
};
PlaneView planeOf(const DcPlanes& p, int plane) {
  const int scale = plane == 0 ? 2 : 1;
  // Cb starts after the luminance values, and Cr one chroma plane later.
  const size_t base = plane == 0 ? 0 : size_t(p.lumaCount() + (plane - 1) * p.chromaCount());
  return {p.values.data() + base, scale * p.mbWidth, scale * p.mbHeight};
}

// Each plane of out, value by value: make(plane, row, column).
template <class Make>
void fillPlanes(DcPlanes& out, Make make) {
  // Writing sequentially works because values holds the planes in this order, each one row-major.
  int32_t* v = out.values.data();
  for (int plane = 0; plane < 3; ++plane) {
    const PlaneView o = planeOf(out, plane);
    for (int r = 0; r < o.rows; ++r)
      for (int c = 0; c < o.columns; ++c) *v++ = make(plane, r, c);
  }
}

}  // namespace

void joinDcFields(const DcPlanes& top, const DcPlanes& bottom, int mbWidth, int mbHeight,
                  DcPlanes& frame) {
  frame.resize(mbWidth, mbHeight);
  frame.type = top.type;
  // On mismatched sizes the frame stays zero-filled, carrying the top field's type.
  if (top.mbHeight == 0 || top.mbWidth != mbWidth || bottom.mbWidth != mbWidth ||
      bottom.mbHeight != top.mbHeight)
    return;
  fillPlanes(frame, [&](int plane, int r, int c) {
    // Frame rows 2i and 2i + 1 both take field row i; the +1 rounds halves up, so 100 and 103 give
    // 102.
    return (planeOf(top, plane).at(r / 2, c) + planeOf(bottom, plane).at(r / 2, c) + 1) >> 1;
  });
}

void dcFieldOf(const DcPlanes& frame, int mbWidth, int mbHeight, DcPlanes& field) {
  field.resize(mbWidth, mbHeight);
  field.type = frame.type;
  // A width mismatch leaves the field zero.
  if (frame.mbHeight == 0 || frame.mbWidth != mbWidth) return;
  fillPlanes(field, [&](int plane, int r, int c) {
    const PlaneView f = planeOf(frame, plane);
    // Field row r averages frame rows 2r and 2r + 1; rows past the frame's end are clamped to its
    // last row.
    return (f.at(2 * r, c) + f.at(2 * r + 1, c) + 1) >> 1;
  });
}

}  // namespace cinelle
