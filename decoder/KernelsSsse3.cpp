// SSSE3 kernels: colour conversion sixteen pixels of two rows at a time.
#include <tmmintrin.h>

#include "Image.h"
#include "Kernels.h"

namespace cinelle {

namespace {

// Byte shuffles that interleave the R, G and B vectors of sixteen pixels
// into three vectors of R, G, B triples.
struct RgbShuffles {
  alignas(16) int8_t mask[3][3][16];  // [output vector][component][byte]
  RgbShuffles() {
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 16; ++j) {
        const int g = 16 * k + j;
        for (int comp = 0; comp < 3; ++comp) mask[k][comp][j] = int8_t(g % 3 == comp ? g / 3 : -1);
      }
  }
};
const RgbShuffles rgbShuffles;

// The chroma terms from the tables, the sums in 16-bit lanes saturated to
// 0..255 by packing (the same values as the plain saturation).
void convertRows(const uint8_t* y0, const uint8_t* y1, const uint8_t* cb, const uint8_t* cr,
                 uint8_t* d0, uint8_t* d1, int width, const ColourTables& t) {
  const __m128i zero = _mm_setzero_si128();
  const auto* m = rgbShuffles.mask;
  const int whole = width & ~15;
  for (int x = 0; x < whole; x += 16) {
    alignas(16) int16_t rt[8], gt[8], bt[8];
    for (int i = 0; i < 8; ++i) {
      const int u = cb[x / 2 + i], v = cr[x / 2 + i];
      rt[i] = int16_t(t.rcr[v]);
      gt[i] = int16_t(t.gcb[u] - t.gcr[v]);
      bt[i] = int16_t(t.bcb[u]);
    }
    const __m128i r8 = _mm_load_si128(reinterpret_cast<const __m128i*>(rt));
    const __m128i g8 = _mm_load_si128(reinterpret_cast<const __m128i*>(gt));
    const __m128i b8 = _mm_load_si128(reinterpret_cast<const __m128i*>(bt));
    const __m128i rlo = _mm_unpacklo_epi16(r8, r8), rhi = _mm_unpackhi_epi16(r8, r8);
    const __m128i glo = _mm_unpacklo_epi16(g8, g8), ghi = _mm_unpackhi_epi16(g8, g8);
    const __m128i blo = _mm_unpacklo_epi16(b8, b8), bhi = _mm_unpackhi_epi16(b8, b8);
    const uint8_t* rows[2] = {y0 + x, y1 + x};
    uint8_t* outs[2] = {d0 + x * 3, d1 + x * 3};
    for (int k = 0; k < 2; ++k) {
      const __m128i yv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k]));
      const __m128i ylo = _mm_unpacklo_epi8(yv, zero), yhi = _mm_unpackhi_epi8(yv, zero);
      const __m128i rv = _mm_packus_epi16(_mm_add_epi16(ylo, rlo), _mm_add_epi16(yhi, rhi));
      const __m128i gv = _mm_packus_epi16(_mm_add_epi16(ylo, glo), _mm_add_epi16(yhi, ghi));
      const __m128i bv = _mm_packus_epi16(_mm_add_epi16(ylo, blo), _mm_add_epi16(yhi, bhi));
      for (int o = 0; o < 3; ++o) {
        const __m128i mr = _mm_load_si128(reinterpret_cast<const __m128i*>(m[o][0]));
        const __m128i mg = _mm_load_si128(reinterpret_cast<const __m128i*>(m[o][1]));
        const __m128i mb = _mm_load_si128(reinterpret_cast<const __m128i*>(m[o][2]));
        const __m128i out =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(rv, mr), _mm_shuffle_epi8(gv, mg)),
                         _mm_shuffle_epi8(bv, mb));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outs[k] + 16 * o), out);
      }
    }
  }
  if (whole < width)
    convertRowsPlain(y0 + whole, y1 + whole, cb + whole / 2, cr + whole / 2, d0 + whole * 3,
                     d1 + whole * 3, width - whole, t);
}

}  // namespace

void fillSsse3Kernels(DecoderKernels& k) {
  k.name = "ssse3";
  k.convertRows = convertRows;
}

}  // namespace cinelle
