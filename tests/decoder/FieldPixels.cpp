/*
 * Builds the pixel data the field-stream generator codes and reconstructs: 4:2:0 frames whose even
 * and odd rows are addressed as top and bottom fields, a synthetic moving source, half-sample
 * motion-compensated prediction from a reference field, and the block transform path. Prediction
 * and macroblock copies read and write Frame420 rows through fieldRow into MacroblockSamples.
 * blockOf and setBlock split those into six 8x8 blocks. quantiseBlock turns a block into
 * scan-order levels, and reconstructBlock turns levels back into samples or residuals through
 * dequantisation, saturation, mismatch control and a double-precision inverse DCT. Callers pass
 * luma positions and vectors, and chroma ones are derived by halving.
 */
#include "FieldPixels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "IntraEncoder.h"
#include "VideoRecords.h"

namespace cinelle::test {

// Chroma planes are (w/2) x (h/2), rounding odd sizes down, and every plane starts zero-filled by
// value-initialisation.
Frame420::Frame420(int w, int h)
    : width(w),
      height(h),
      y(size_t(w) * h),
      cb(size_t(w / 2) * (h / 2)),
      cr(size_t(w / 2) * (h / 2)) {}

namespace {

// Saturates before narrowing, so 300 becomes 255 and -7 becomes 0 rather than wrapping.
uint8_t clampSample(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// Luma of the source at frame position (x, y) and time t (in half frames).
int sourceLuma(int x, int y, int t) {
  // Gradient base in 40..199 for non-negative arguments, e.g. x=10, y=4, t=2 gives 40 + (10+2+6) =
  // 58.
  int v = 40 + ((x + y / 2 + 3 * t) % 160);
  // The bar's left edge moves 7 samples per half frame and wraps after 400, so it sweeps from -40
  // to 359 before restarting.
  const int barX = (7 * t) % 400 - 40;
  if (x >= barX && x < barX + 24) v = 225;
  const int cx = 120 + (5 * t) % 200, cy = 96 + (3 * t) % 120;
  const int dx = x - cx, dy = y - cy;
  // Inside a disc of radius 40 the value grows with squared distance: 30 at the centre, about 54
  // at the rim.
  if (dx * dx + dy * dy < 40 * 40) v = 30 + ((dx * dx + dy * dy) >> 6);
  // Adds a fine plus or minus 18 texture in rows 201..259; the caller's clamp absorbs any
  // overshoot.
  if (y > 200 && y < 260 && x > 60) v += ((x / 3 + y / 2) & 1) ? 18 : -18;
  return v;
}

// Component 1 (Cb) varies with x and t, anything else (Cr) with y and t; a negative left operand
// of % yields a negative remainder, so values can fall below the nominal band and rely on the
// caller's clamp.
int sourceChroma(int x, int y, int t, int c) {
  if (c == 1) return 128 + ((x * 2 - 3 * t) % 96) - 48;
  return 128 + ((y * 3 + 2 * t) % 80) - 40;
}

// Samples of the field row fy of field parity, one plane, one macroblock.
uint8_t* fieldRow(Frame420& f, int c, int parity, int fy) {
  // Field row fy of a parity is frame row 2*fy + parity, e.g. bottom-field row 3 is frame row 7.
  return f.plane(c).data() + size_t(2 * fy + parity) * f.planeWidth(c);
}
const uint8_t* fieldRow(const Frame420& f, int c, int parity, int fy) {
  return f.plane(c).data() + size_t(2 * fy + parity) * f.planeWidth(c);
}

// The shift floors the half-sample vector, so v.x = -3 (-1.5 samples) gives integer offset -2 with
// a half flag. The extra column or row that interpolation reads must also lie inside the pw x ph
// field.
bool blockInside(int x, int y, int w, int h, Vector v, int pw, int ph) {
  const int ix = x + (v.x >> 1), iy = y + (v.y >> 1);
  return ix >= 0 && iy >= 0 && ix + w + (v.x & 1) <= pw && iy + h + (v.y & 1) <= ph;
}

// One plane of a prediction: w x h samples at field position (x, y),
// displaced by the half-sample vector v, with the half-sample averages.
void predictPlane(const FieldRef& ref, int c, int x, int y, int w, int h, Vector v, uint8_t* out,
                  int outStride) {
  const Frame420& f = *ref.frame;
  // The height passed is half the plane height, which is the field's height.
  if (!blockInside(x, y, w, h, v, f.planeWidth(c), f.planeHeight(c) / 2))
    throw std::logic_error("prediction outside the reference field");
  const int ix = x + (v.x >> 1), iy = y + (v.y >> 1), hx = v.x & 1, hy = v.y & 1;
  for (int r = 0; r < h; ++r) {
    const uint8_t* a = fieldRow(f, c, ref.parity, iy + r) + ix;
    // With no vertical half sample b is the same row as a, and only a is read.
    const uint8_t* b = fieldRow(f, c, ref.parity, iy + r + hy) + ix;
    for (int i = 0; i < w; ++i) {
      int s;
      // Four-sample averages round with +2 and two-sample ones with +1, e.g. 10, 11, 12, 13 give
      // (46 + 2) >> 2 = 12.
      if (hx && hy)
        s = (a[i] + a[i + 1] + b[i] + b[i + 1] + 2) >> 2;
      else if (hx)
        s = (a[i] + a[i + 1] + 1) >> 1;
      else if (hy)
        s = (a[i] + b[i] + 1) >> 1;
      else
        s = a[i];
      out[r * outStride + i] = uint8_t(s);
    }
  }
}

// Halves each component with truncation toward zero (3 and -3 both become magnitude 1), giving a
// half-sample vector in chroma units.
Vector chromaVector(Vector v) { return {v.x / 2, v.y / 2}; }

// Scan position to raster index for alternate scan, read by scanToRaster.
constexpr std::array<uint8_t, 64> kAlternateScan = {
    0,  8,  16, 24, 1, 9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,  //
    41, 33, 26, 18, 3, 11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,  //
    51, 59, 20, 28, 5, 13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,  //
    53, 61, 22, 30, 7, 15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63,
};

// Read by quantiserScale directly by quantiser_scale_code, so the code must lie in 0..31.
constexpr std::array<uint8_t, 32> kNonLinearScale = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
    24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112,
};

// Weight of raster position k: the default intra matrix or the flat 16.
int weight(int k, bool intra) { return intra ? kDefaultIntraMatrix[size_t(k)] : 16; }

// Reference inverse DCT in double precision, rounded and kept to -256..255.
std::array<int16_t, 64> inverseDCT(const std::array<int, 64>& F) {
  // Built once on first use: row u holds the orthonormal 8-point DCT basis, scaled sqrt(1/8) for u
  // = 0 and 1/2 otherwise.
  static const auto basis = [] {
    std::array<double, 64> c{};
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x)
        c[size_t(u * 8 + x)] =
            (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16);
    return c;
  }();
  std::array<double, 64> tmp{};
  // Separable transform: each row of coefficients is first taken over horizontal frequency, then
  // the columns over vertical frequency.
  for (int v = 0; v < 8; ++v)
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int u = 0; u < 8; ++u) s += basis[size_t(u * 8 + x)] * F[size_t(v * 8 + u)];
      tmp[size_t(v * 8 + x)] = s;
    }
  std::array<int16_t, 64> out{};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int v = 0; v < 8; ++v) s += basis[size_t(v * 8 + y)] * tmp[size_t(v * 8 + x)];
      // floor(s + 0.5) rounds halves upward, then the result is held to -256..255.
      out[size_t(y * 8 + x)] = int16_t(std::clamp(int(std::floor(s + 0.5)), -256, 255));
    }
  return out;
}

}  // namespace

// Row y is sampled at time 2 * displayIndex + (y & 1), so odd rows, which form the bottom field,
// are half a frame later; chroma rows take their time the same way from the chroma row parity.
Frame420 sourceFrame(int width, int height, int displayIndex) {
  Frame420 f(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      f.y[size_t(y) * width + x] = clampSample(sourceLuma(x, y, 2 * displayIndex + (y & 1)));
  for (int c = 1; c <= 2; ++c)
    for (int y = 0; y < height / 2; ++y)
      for (int x = 0; x < width / 2; ++x)
        f.plane(c)[size_t(y) * (width / 2) + x] =
            clampSample(sourceChroma(x, y, 2 * displayIndex + (y & 1), c));
  return f;
}

// Both the luma block and the chroma block, with halved position, size, vector and field size,
// must fit, because predictRows reads both.
bool vectorInside(int x, int y, int w, int h, Vector v, int width, int fieldHeight) {
  return blockInside(x, y, w, h, v, width, fieldHeight) &&
         blockInside(x / 2, y / 2, w / 2, h / 2, chromaVector(v), width / 2, fieldHeight / 2);
}

// For the lower half of a 16x8 prediction (row0 = 8, h = 8), luma rows 8..15 are written and
// chroma rows 4..7 at offset 32, read from field row (y + 8) / 2.
void predictRows(const FieldRef& ref, int x, int y, int row0, int h, Vector v,
                 MacroblockSamples& out) {
  predictPlane(ref, 0, x, y + row0, 16, h, v, out.y.data() + row0 * 16, 16);
  const Vector cv = chromaVector(v);
  predictPlane(ref, 1, x / 2, (y + row0) / 2, 8, h / 2, cv, out.cb.data() + row0 / 2 * 8, 8);
  predictPlane(ref, 2, x / 2, (y + row0) / 2, 8, h / 2, cv, out.cr.data() + row0 / 2 * 8, 8);
}

// Rounds halves upward, e.g. 10 and 13 give 12; luma covers 256 samples and each chroma plane 64.
void averageInto(MacroblockSamples& out, const MacroblockSamples& other) {
  for (int c = 0; c < 3; ++c) {
    const int n = c == 0 ? 256 : 64;
    for (int i = 0; i < n; ++i)
      out.plane(c)[i] = uint8_t((out.plane(c)[i] + other.plane(c)[i] + 1) >> 1);
  }
}

// s is the subsampling factor: luma is 16x16 at (x, y), chroma 8x8 at (x/2, y/2), both in field
// rows of the given parity.
MacroblockSamples fieldMacroblock(const Frame420& frame, int parity, int x, int y) {
  MacroblockSamples mb;
  for (int c = 0; c < 3; ++c) {
    const int n = c == 0 ? 16 : 8, s = c == 0 ? 1 : 2;
    for (int r = 0; r < n; ++r)
      std::copy_n(fieldRow(frame, c, parity, y / s + r) + x / s, n, mb.plane(c) + r * n);
  }
  return mb;
}

// Writes only rows of the given parity, so the other field of the frame is left untouched.
void storeFieldMacroblock(Frame420& frame, int parity, int x, int y, const MacroblockSamples& mb) {
  for (int c = 0; c < 3; ++c) {
    const int n = c == 0 ? 16 : 8, s = c == 0 ? 1 : 2;
    for (int r = 0; r < n; ++r)
      std::copy_n(mb.plane(c) + r * n, n, fieldRow(frame, c, parity, y / s + r) + x / s);
  }
}

std::array<int16_t, 64> blockOf(const MacroblockSamples& mb, int b) {
  std::array<int16_t, 64> out{};
  const int c = b < 4 ? 0 : b - 3, stride = c == 0 ? 16 : 8;
  // Luma blocks are quadrants: b = 3 starts 8 rows and 8 columns in, at offset 8 * 16 + 8 = 136;
  // chroma blocks (c = b - 3) cover the whole 8x8 plane.
  const int offset = c == 0 ? (b / 2) * 8 * 16 + (b % 2) * 8 : 0;
  for (int r = 0; r < 8; ++r)
    for (int i = 0; i < 8; ++i) out[size_t(r * 8 + i)] = mb.plane(c)[offset + r * stride + i];
  return out;
}

void setBlock(MacroblockSamples& mb, int b, const std::array<int16_t, 64>& samples) {
  const int c = b < 4 ? 0 : b - 3, stride = c == 0 ? 16 : 8;
  const int offset = c == 0 ? (b / 2) * 8 * 16 + (b % 2) * 8 : 0;
  for (int r = 0; r < 8; ++r)
    for (int i = 0; i < 8; ++i)
      mb.plane(c)[offset + r * stride + i] = clampSample(samples[size_t(r * 8 + i)]);
}

int quantiserScale(int code, bool nonLinear) {
  // The linear scale is twice the code (code 4 gives 8); the non-linear one is read from the
  // table.
  return nonLinear ? kNonLinearScale[size_t(code)] : 2 * code;
}

int scanToRaster(int i, bool alternate) {
  return alternate ? kAlternateScan[size_t(i)] : kZigzag[size_t(i)];
}

bool BlockLevels::any() const {
  return std::any_of(level.begin(), level.end(), [](int l) { return l != 0; });
}

// Keeps the dequantised value within 2047 without saturation: intra needs l * wq / 16 <= 2047,
// non-intra (2l + 1) * wq / 32 <= 2047. With wq = 32 both give 1023 (1023 * 32 / 16 = 2046, 2047 *
// 32 / 32 = 2047).
int largestLevel(int scanIndex, const QuantParams& q) {
  const int wq = weight(scanToRaster(scanIndex, q.alternate), q.intra) * q.scale;
  const int l = q.intra ? (2047 * 16 + 15) / wq : ((2047 * 32 + 31) / wq - 1) / 2;
  // Also capped at 2047, the largest magnitude of the 12-bit escape level.
  return std::min(l, 2047);
}

BlockLevels quantiseBlock(const std::array<int16_t, 64>& samples, const QuantParams& q) {
  std::array<int16_t, 64> F{};
  forwardDCT(samples.data(), F.data());
  BlockLevels b;
  for (int i = 0; i < 64; ++i) {
    const int k = scanToRaster(i, q.alternate);
    const int c = F[size_t(k)];
    if (q.intra && i == 0) {
      // Keeps level * dcMultiplier within 2047, e.g. multiplier 8 allows levels up to 255 (255 * 8
      // = 2040); a coefficient of 1020 becomes (1020 + 4) / 8 = 128.
      const int maxDc = 2048 / q.dcMultiplier - 1;
      b.level[0] = std::clamp((c + q.dcMultiplier / 2) / q.dcMultiplier, 0, maxDc);
      continue;
    }
    const int wq = weight(k, q.intra) * q.scale;
    // Intra levels are rounded, non-intra ones truncated (a dead zone).
    int l = q.intra ? (16 * std::abs(c) + wq / 2) / wq : 16 * std::abs(c) / wq;
    l = std::min(l, largestLevel(i, q));
    b.level[size_t(i)] = c < 0 ? -l : l;
  }
  return b;
}

std::array<int16_t, 64> reconstructBlock(const BlockLevels& b, const QuantParams& q,
                                         bool& mismatch) {
  std::array<int, 64> F{};
  // The parity sum is taken over the saturated values, as they enter the inverse DCT.
  int sum = 0;
  for (int i = 0; i < 64; ++i) {
    const int l = b.level[size_t(i)];
    if (l == 0) continue;
    const int k = scanToRaster(i, q.alternate);
    int v;
    if (q.intra && i == 0)
      v = l * q.dcMultiplier;
    else if (q.intra)
      v = 2 * l * weight(k, true) * q.scale / 32;
    else
      v = (2 * l + (l > 0 ? 1 : -1)) * weight(k, false) * q.scale / 32;
    v = std::clamp(v, -2048, 2047);
    F[size_t(k)] = v;
    sum += v;
  }
  // When the sum is even, the lowest bit of F[63] is toggled, e.g. a sum of 24 turns F[63] from 0
  // into 1. A block of only zero levels has sum 0 and also sets mismatch.
  mismatch = (sum & 1) == 0;
  if (mismatch) F[63] ^= 1;
  return inverseDCT(F);
}

}  // namespace cinelle::test
