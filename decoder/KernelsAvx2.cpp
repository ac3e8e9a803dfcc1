// AVX2 kernels: the inverse DCT four doubles at a time, with the samples
// converted and transposed in registers (no trip through memory lane by
// lane).
#include <immintrin.h>

#include <string_view>

#include "IdctPasses.h"
#include "Kernels.h"

namespace cinelle {

namespace {

typedef double Quad __attribute__((vector_size(32)));

inline Quad quad(__m256d v) { return Quad(v); }

// Four columns at a time: four coefficients of a row converted exactly to
// doubles, the results rounded to single precision as float(double) does.
template <int Rows>
void verticalPass(const int16_t* in, float* tmp, int columns) {
  const float* c = idctConstants();
  Quad x[8], y[8];
  for (int col = 0; col < columns; col += 4) {
    for (int k = 0; k < Rows; ++k)
      x[k] = quad(_mm256_cvtepi32_pd(
          _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + k * 8 + col)))));
    transform<Rows>(x, y, c);
    for (int n = 0; n < 8; ++n) _mm_storeu_ps(tmp + n * 8 + col, _mm256_cvtpd_ps(__m256d(y[n])));
  }
}

// The final conversion of four values: truncation toward zero to 32 bits,
// the low 16 bits taken as a signed number and shifted right by 2.
inline __m128i finish4(const Quad& v) {
  const __m128i t = _mm256_cvttpd_epi32(__m256d(v));
  return _mm_srai_epi32(_mm_slli_epi32(t, 16), 18);
}

// Four rows at a time: columns of four rows gathered by a transpose of the
// single-precision values, and the results transposed back into rows.
template <int Columns>
void horizontalPass(const float* tmp, int16_t* out) {
  const float* c = idctConstants();
  Quad x[8], y[8];
  for (int n = 0; n < 8; n += 4) {
    for (int half = 0; half < 8; half += 4) {
      if (half >= Columns) break;
      __m128 r0 = _mm_loadu_ps(tmp + n * 8 + half), r1 = _mm_loadu_ps(tmp + (n + 1) * 8 + half);
      __m128 r2 = _mm_loadu_ps(tmp + (n + 2) * 8 + half),
             r3 = _mm_loadu_ps(tmp + (n + 3) * 8 + half);
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      const __m128 columns[4] = {r0, r1, r2, r3};
      for (int k = 0; k < 4 && half + k < Columns; ++k)
        x[half + k] = quad(_mm256_cvtps_pd(columns[k]));
    }
    transform<Columns>(x, y, c);
    for (int half = 0; half < 8; half += 4) {
      __m128 v0 = _mm_castsi128_ps(finish4(y[half])), v1 = _mm_castsi128_ps(finish4(y[half + 1]));
      __m128 v2 = _mm_castsi128_ps(finish4(y[half + 2])),
             v3 = _mm_castsi128_ps(finish4(y[half + 3]));
      _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
      const __m128 rows[4] = {v0, v1, v2, v3};
      for (int i = 0; i < 4; ++i)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (n + i) * 8 + half),
                         _mm_packs_epi32(_mm_castps_si128(rows[i]), _mm_castps_si128(rows[i])));
    }
  }
}

}  // namespace

void fillAvx2Kernels(DecoderKernels& k) {
  k.name = "avx2";
  k.idctVertical[0] = verticalPass<1>, k.idctVertical[1] = verticalPass<2>;
  k.idctVertical[2] = verticalPass<3>, k.idctVertical[3] = verticalPass<4>;
  k.idctVertical[4] = verticalPass<5>, k.idctVertical[5] = verticalPass<6>;
  k.idctVertical[6] = verticalPass<7>, k.idctVertical[7] = verticalPass<8>;
  k.idctHorizontal[0] = horizontalPass<1>, k.idctHorizontal[1] = horizontalPass<2>;
  k.idctHorizontal[2] = horizontalPass<3>, k.idctHorizontal[3] = horizontalPass<4>;
  k.idctHorizontal[4] = horizontalPass<5>, k.idctHorizontal[5] = horizontalPass<6>;
  k.idctHorizontal[6] = horizontalPass<7>, k.idctHorizontal[7] = horizontalPass<8>;
  for (const StartCodeVariant& v : startCodeVariants())
    if (std::string_view(v.name) == "avx2") k.findStartCode = v.search;
}

}  // namespace cinelle
