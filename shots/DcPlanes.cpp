#include "DcPlanes.h"

#include <algorithm>

namespace cinelle {
namespace {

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
  addDcGroupPredictionOf<1, 2, kHalf64<R>>(p.cb(), p.mbWidth, p.mbHeight, x, y, mx / 2, my / 2,
                                           chroma, size_t(p.chromaCount()));
}

template <DcRounding R>
void predict(const DcMacroblock& mb, int type, const DcPlanes* forward, const DcPlanes* backward,
             int x, int y, int32_t luma[4], int32_t chroma[2]) {
  const bool useForward = type == kPPicture || mb.forward || !mb.backward;
  const bool useBackward = type == kBPicture && (mb.backward || !mb.forward);
  if (type == kPPicture && mb.skipped) {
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
  return (int32_t(eighths) + kHalf8<R>) >> 3;
}

template <DcRounding R>
void buildDcPlanesRounding(const std::vector<DcMacroblock>& mbs, int type, const DcPlanes* forward,
                           const DcPlanes* backward, DcPlanes& out) {
  const int w = out.mbWidth, h = out.mbHeight;
  const int columns = 2 * w;
  int32_t* luma = out.values.data();
  int32_t* cb = luma + out.lumaCount();
  int32_t* cr = cb + out.chromaCount();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const DcMacroblock& mb = mbs[size_t(y) * size_t(w) + size_t(x)];
      int32_t l[4] = {0, 0, 0, 0}, c[2] = {0, 0};
      if (!mb.read) {
        if (forward) {
          copyGroup(*forward, x, y, l, c);
        } else {
          std::fill(l, l + 4, 128);
          c[0] = c[1] = 128;
        }
      } else {
        if (!mb.intra) predict<R>(mb, type, forward, backward, x, y, l, c);
        for (int b = 0; b < 4; ++b) l[b] += wholeLevels<R>(mb.dc[b]);
        c[0] += wholeLevels<R>(mb.dc[4]);
        c[1] += wholeLevels<R>(mb.dc[5]);
      }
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
                   const DcPlanes* backward, DcPlanes& out, DcRounding rounding) {
  const int w = out.mbWidth, h = out.mbHeight;
  if (forward && (forward->mbWidth != w || forward->mbHeight != h)) forward = nullptr;
  if (backward && (backward->mbWidth != w || backward->mbHeight != h)) backward = nullptr;
  if (rounding == DcRounding::Nearest)
    buildDcPlanesRounding<DcRounding::Nearest>(mbs, type, forward, backward, out);
  else
    buildDcPlanesRounding<DcRounding::Down>(mbs, type, forward, backward, out);
}

}  // namespace cinelle
