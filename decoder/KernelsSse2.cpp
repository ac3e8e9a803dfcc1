// SSE2 kernels: block prediction, averaging and residuals sixteen or eight
// samples a row at a time, the inverse DCT two doubles at a time.
#include <emmintrin.h>

#include <string_view>

#include "IdctPasses.h"
#include "Kernels.h"

namespace cinelle {

namespace {

// With W of 16 this loads sixteen unaligned bytes. Otherwise it loads eight bytes into the low
// half and zeroes the high half. Only 16 and 8 are instantiated here.
template <int W>
inline __m128i loadRow(const uint8_t* p) {
  if constexpr (W == 16)
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  else
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
// Writes only W bytes. For 8 it writes the low half of v, so whatever the high half holds is never
// stored.
template <int W>
inline void storeRow(uint8_t* p, __m128i v) {
  if constexpr (W == 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  else
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// The sums a + b of a row and its right neighbours in 16-bit lanes (low and
// high eight samples).
struct RowPairs {
  __m128i lo, hi;
};
template <int W>
inline RowPairs rowPairs(const uint8_t* p) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = loadRow<W>(p), b = loadRow<W>(p + 1);
  RowPairs r;
  r.lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
  // For eight-wide rows the high sums are zero, so quarter packs zeros into the upper eight bytes,
  // which storeRow<8> then drops.
  r.hi = W == 16 ? _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)) : zero;
  return r;
}
// (a + b + c + d + 2) >> 2 from the pair sums of two rows: exact, as the
// sums stay below 1024.
inline __m128i quarter(const RowPairs& top, const RowPairs& bottom) {
  const __m128i two = _mm_set1_epi16(2);
  // For example, samples 1, 2, 2, 2 give (7 + 2) >> 2 = 2. Four samples of 255 give 1022 >> 2 =
  // 255, so packus never saturates here.
  const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(top.lo, bottom.lo), two), 2);
  const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(top.hi, bottom.hi), two), 2);
  return _mm_packus_epi16(lo, hi);
}

// The prediction of row y (half = hx + 2*hy); pavgb is (a + b + 1) >> 1.
template <int W, int Half, bool Average>
void predict(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int height) {
  // Both half-pel offsets: row y needs the pair sums of rows y and y + 1. Carrying bottom over as
  // the next top reads each of the height + 1 source rows once, each W + 1 samples wide.
  if constexpr (Half == 3) {
    RowPairs top = rowPairs<W>(src);
    for (int y = 0; y < height; ++y, dst += dstStride) {
      // The pointer moves first, so bottom is row y + 1 and the first top stays row 0.
      src += srcStride;
      const RowPairs bottom = rowPairs<W>(src);
      __m128i v = quarter(top, bottom);
      // The prediction is rounded before it is averaged with dst. For example, a prediction of 3
      // and a dst of 4 give (3 + 4 + 1) >> 1 = 4.
      if constexpr (Average) v = _mm_avg_epu8(v, loadRow<W>(dst));
      storeRow<W>(dst, v);
      top = bottom;
    }
  } else {
    // Half 0 copies the rows, Half 1 averages each sample with its right neighbour, and Half 2
    // averages it with the sample below.
    for (int y = 0; y < height; ++y, src += srcStride, dst += dstStride) {
      __m128i v = loadRow<W>(src);
      if constexpr (Half == 1) v = _mm_avg_epu8(v, loadRow<W>(src + 1));
      if constexpr (Half == 2) v = _mm_avg_epu8(v, loadRow<W>(src + srcStride));
      if constexpr (Average) v = _mm_avg_epu8(v, loadRow<W>(dst));
      storeRow<W>(dst, v);
    }
  }
}

// Handles two rows per pass. The 64 residuals are row-major, eight per row. The samples are
// widened to 16 bits, added, and packed with unsigned saturation, so 250 + 10 stores 255 and 5 -
// 10 stores 0.
void addResidual(uint8_t* dst, int stride, const int16_t* residual) {
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < 8; y += 2) {
    uint8_t* r0 = dst + y * stride;
    uint8_t* r1 = r0 + stride;
    const __m128i p0 = _mm_unpacklo_epi8(loadRow<8>(r0), zero);
    const __m128i p1 = _mm_unpacklo_epi8(loadRow<8>(r1), zero);
    const __m128i s0 =
        _mm_add_epi16(p0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + y * 8)));
    const __m128i s1 =
        _mm_add_epi16(p1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + y * 8 + 8)));
    // The low eight bytes hold row y and the high eight hold row y + 1. The 8-byte shift moves the
    // second row down for its 8-byte store.
    const __m128i packed = _mm_packus_epi16(s0, s1);
    storeRow<8>(r0, packed);
    storeRow<8>(r1, _mm_srli_si128(packed, 8));
  }
}

// Packs the transform output straight to bytes with saturation, so -3 stores 0 and 300 stores 255.
void storeBlock(uint8_t* dst, int stride, const int16_t* samples) {
  for (int y = 0; y < 8; y += 2) {
    const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + y * 8));
    const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + y * 8 + 8));
    const __m128i packed = _mm_packus_epi16(s0, s1);
    storeRow<8>(dst + y * stride, packed);
    storeRow<8>(dst + (y + 1) * stride, _mm_srli_si128(packed, 8));
  }
}

// A GCC/Clang vector-extension type of two doubles in 16 bytes, the lane type fillIdctPasses is
// instantiated with.
typedef double Pair __attribute__((vector_size(16)));

}  // namespace

// The first index picks the width (0 sixteen, 1 eight) and the second the half-pel case hx + 2*hy.
// Only the fields assigned here change; the rest of k keeps its values.
void fillSse2Kernels(DecoderKernels& k) {
  k.name = "sse2";
  k.put[0][0] = predict<16, 0, false>, k.put[0][1] = predict<16, 1, false>;
  k.put[0][2] = predict<16, 2, false>, k.put[0][3] = predict<16, 3, false>;
  k.put[1][0] = predict<8, 0, false>, k.put[1][1] = predict<8, 1, false>;
  k.put[1][2] = predict<8, 2, false>, k.put[1][3] = predict<8, 3, false>;
  k.average[0][0] = predict<16, 0, true>, k.average[0][1] = predict<16, 1, true>;
  k.average[0][2] = predict<16, 2, true>, k.average[0][3] = predict<16, 3, true>;
  k.average[1][0] = predict<8, 0, true>, k.average[1][1] = predict<8, 1, true>;
  k.average[1][2] = predict<8, 2, true>, k.average[1][3] = predict<8, 3, true>;
  k.addResidual = addResidual;
  k.storeBlock = storeBlock;
  fillIdctPasses<Pair>(k);
  // The start-code search is picked by name. If no variant is named "sse2", findStartCode stays as
  // it was.
  for (const StartCodeVariant& v : startCodeVariants())
    if (std::string_view(v.name) == "sse2") k.findStartCode = v.search;
}

}  // namespace cinelle
