// The reference kernels: plain C++, always compiled, the exact arithmetic
// every other variant must reproduce.
#include <cstring>

#include "IdctPasses.h"
#include "Image.h"
#include "Kernels.h"

namespace cinelle {

namespace {

inline uint8_t clampSample(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Half is hx + 2*hy: 0 copies, 1 averages across, 2 averages down and 3 averages the four
// neighbours, each rounded half up; with 1, 2, 3, 4 the diagonal gives (10 + 2) >> 2 = 3.
template <int W, int Half>
inline int predictSample(const uint8_t* s, int stride, int x) {
  if constexpr (Half == 0) return s[x];
  if constexpr (Half == 1) return (s[x] + s[x + 1] + 1) >> 1;
  if constexpr (Half == 2) return (s[x] + s[x + stride] + 1) >> 1;
  return (s[x] + s[x + 1] + s[x + stride] + s[x + stride + 1] + 2) >> 2;
}

// The half-pel forms read one column to the right or one row below the block, so src needs up to W
// + 1 columns and height + 1 rows.
template <int W, int Half>
void put(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int height) {
  for (int y = 0; y < height; ++y, src += srcStride, dst += dstStride)
    for (int x = 0; x < W; ++x) dst[x] = uint8_t(predictSample<W, Half>(src, srcStride, x));
}

// Averages the stored block with the new prediction, rounding up, so 10 and 13 give 12.
template <int W, int Half>
void average(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int height) {
  for (int y = 0; y < height; ++y, src += srcStride, dst += dstStride)
    for (int x = 0; x < W; ++x)
      dst[x] = uint8_t((dst[x] + predictSample<W, Half>(src, srcStride, x) + 1) >> 1);
}

void addResidual(uint8_t* dst, int stride, const int16_t* residual) {
  // The int16_t cast reproduces the wrap-around of the 16-bit addition named in the kernel's
  // contract: 200 + 32767 wraps to -32569 and clamps to 0.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      dst[y * stride + x] = clampSample(int16_t(dst[y * stride + x] + residual[y * 8 + x]));
}

void storeBlock(uint8_t* dst, int stride, const int16_t* samples) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) dst[y * stride + x] = clampSample(samples[y * 8 + x]);
}

}  // namespace

void convertRowsPlain(const uint8_t* y0, const uint8_t* y1, const uint8_t* cb, const uint8_t* cr,
                      uint8_t* d0, uint8_t* d1, int width, const ColourTables& t) {
  for (int x = 0; x < width; x += 2, d0 += 6, d1 += 6) {
    // All loads first: the byte stores may alias anything.
    const int u = cb[x >> 1], v = cr[x >> 1];
    // Chroma terms are looked up once for the 2x2 block of four luma samples.
    const int rt = t.rcr[v], gt = t.gcb[u] - t.gcr[v], bt = t.bcb[u];
    const int a = y0[x], b = y0[x + 1], e = y1[x], f = y1[x + 1];
    const uint8_t ra = clampSample(a + rt), ga = clampSample(a + gt), ba = clampSample(a + bt);
    const uint8_t rb = clampSample(b + rt), gb = clampSample(b + gt), bb = clampSample(b + bt);
    const uint8_t re = clampSample(e + rt), ge = clampSample(e + gt), be = clampSample(e + bt);
    const uint8_t rf = clampSample(f + rt), gf = clampSample(f + gt), bf = clampSample(f + bt);
    d0[0] = ra, d0[1] = ga, d0[2] = ba, d0[3] = rb, d0[4] = gb, d0[5] = bb;
    d1[0] = re, d1[1] = ge, d1[2] = be, d1[3] = rf, d1[4] = gf, d1[5] = bf;
  }
}

// Sets every entry, so the later fillers overwrite only what they speed up.
void fillPlainKernels(DecoderKernels& k) {
  k.name = "plain";
  k.put[0][0] = put<16, 0>, k.put[0][1] = put<16, 1>, k.put[0][2] = put<16, 2>,
  k.put[0][3] = put<16, 3>;
  k.put[1][0] = put<8, 0>, k.put[1][1] = put<8, 1>, k.put[1][2] = put<8, 2>,
  k.put[1][3] = put<8, 3>;
  k.average[0][0] = average<16, 0>, k.average[0][1] = average<16, 1>;
  k.average[0][2] = average<16, 2>, k.average[0][3] = average<16, 3>;
  k.average[1][0] = average<8, 0>, k.average[1][1] = average<8, 1>;
  k.average[1][2] = average<8, 2>, k.average[1][3] = average<8, 3>;
  k.addResidual = addResidual;
  k.storeBlock = storeBlock;
  // The IDCT passes with plain double lanes, one column or row at a time.
  fillIdctPasses<double>(k);
  k.convertRows = convertRowsPlain;
  // Start-code search comes from the first entry of startCodeVariants().
  k.findStartCode = startCodeVariants().front().search;
}

}  // namespace cinelle
