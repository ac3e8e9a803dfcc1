#include "Idct.h"

#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "VideoRecords.h"

namespace cinelle {

namespace {

struct Constants {
  float c[8];
  Constants() {
    for (int k = 0; k < 8; ++k) c[k] = float(std::cos(k * M_PI / 16.0));
  }
};
const Constants constants;

struct ExtentTables {
  uint8_t columns[64];
  uint8_t rows[64];
  ExtentTables() {
    int maxCol = 0, maxRow = 0;
    for (int i = 0; i < 64; ++i) {
      const int natural = kZigzag[i];
      if (natural % 8 > maxCol) maxCol = natural % 8;
      if (natural / 8 > maxRow) maxRow = natural / 8;
      columns[i] = uint8_t(maxCol + 1);
      rows[i] = uint8_t(maxRow + 1);
    }
  }
};

// One 1-D transform of x[0..N-1] (the rest are zero) into y[0..7], twice
// the orthonormal inverse DCT. Terms of known-zero inputs are left out;
// dropping them is exact, so every N gives the same results.
// Two doubles, transformed side by side (two columns or two rows at once);
// the same IEEE double operations as the scalar form, so the same results.
typedef double Pair __attribute__((vector_size(16)));

// Every lane of out set to v (an out-parameter: wide vectors are never
// returned by value from code built without AVX).
template <class T>
inline void splat(T& out, double v) {
  if constexpr (std::is_same_v<T, double>)
    out = v;
  else
    for (int i = 0; i < int(sizeof(T) / sizeof(double)); ++i) out[i] = v;
}

template <int N, class T>
inline void transform(const T* x, T* y) {
  T c1, c2, c3, c4, c5, c6, c7;
  splat(c1, constants.c[1]);
  splat(c2, constants.c[2]);
  splat(c3, constants.c[3]);
  splat(c4, constants.c[4]);
  splat(c5, constants.c[5]);
  splat(c6, constants.c[6]);
  splat(c7, constants.c[7]);
  const T x0 = x[0];
  if constexpr (N == 1) {
    const T v = x0 * c4;
    for (int n = 0; n < 8; ++n) y[n] = v;
    return;
  } else {
    T a0, a1;
    if constexpr (N > 4) {
      a0 = (x0 + x[4]) * c4;
      a1 = (x0 - x[4]) * c4;
    } else {
      a0 = x0 * c4;
      a1 = a0;
    }
    T a2, a3;
    splat(a2, 0.0);
    splat(a3, 0.0);
    if constexpr (N > 6) {
      a2 = x[2] * c2 + x[6] * c6;
      a3 = x[2] * c6 - x[6] * c2;
    } else if constexpr (N > 2) {
      a2 = x[2] * c2;
      a3 = x[2] * c6;
    }
    const T e0 = a0 + a2, e3 = a0 - a2, e1 = a1 + a3, e2 = a1 - a3;
    T p, r;
    if constexpr (N > 7) {
      p = x[1] * c1 + x[7] * c7;
      r = x[1] * c7 - x[7] * c1;
    } else {
      p = x[1] * c1;
      r = x[1] * c7;
    }
    T q, s;
    splat(q, 0.0);
    splat(s, 0.0);
    if constexpr (N > 5) {
      q = x[3] * c3 + x[5] * c5;
      s = x[5] * c3 - x[3] * c5;
    } else if constexpr (N > 3) {
      q = x[3] * c3;
      s = -(x[3] * c5);
    }
    const T o0 = p + q, o3 = r + s;
    const T o1 = ((p - q) + (r - s)) * c4;
    const T o2 = ((p - q) - (r - s)) * c4;
    y[0] = e0 + o0;
    y[7] = e0 - o0;
    y[1] = e1 + o1;
    y[6] = e1 - o1;
    y[2] = e2 + o2;
    y[5] = e2 - o2;
    y[3] = e3 + o3;
    y[4] = e3 - o3;
  }
}

inline int16_t finish(double v) { return int16_t(int16_t(int32_t(v)) >> 2); }

// Columns in pairs: a column at or beyond `columns` holds only zeros, and
// transforming it as the partner of the last column writes a slot the
// horizontal pass never reads.
template <int Rows>
void verticalPass(const int16_t* in, float* tmp, int columns) {
  Pair x[8], y[8];
  for (int col = 0; col < columns; col += 2) {
    for (int k = 0; k < Rows; ++k) x[k] = Pair{double(in[k * 8 + col]), double(in[k * 8 + col + 1])};
    transform<Rows>(x, y);
    for (int n = 0; n < 8; ++n) {
      tmp[n * 8 + col] = float(y[n][0]);
      tmp[n * 8 + col + 1] = float(y[n][1]);
    }
  }
}

template <int Columns>
void horizontalPass(const float* tmp, int16_t* out) {
  Pair x[8], y[8];
  for (int n = 0; n < 8; n += 2) {
    for (int k = 0; k < Columns; ++k) x[k] = Pair{double(tmp[n * 8 + k]), double(tmp[(n + 1) * 8 + k])};
    transform<Columns>(x, y);
    for (int m = 0; m < 8; ++m) {
      out[n * 8 + m] = finish(y[m][0]);
      out[(n + 1) * 8 + m] = finish(y[m][1]);
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
// The same passes four columns or rows at a time on processors with AVX
// (still plain IEEE double operations, no fused multiply-add).
typedef double Quad __attribute__((vector_size(32)));

template <int Rows>
__attribute__((target("avx"))) void verticalPassAvx(const int16_t* in, float* tmp, int columns) {
  Quad x[8], y[8];
  for (int col = 0; col < columns; col += 4) {
    for (int k = 0; k < Rows; ++k)
      x[k] = Quad{double(in[k * 8 + col]), double(in[k * 8 + col + 1]), double(in[k * 8 + col + 2]),
                  double(in[k * 8 + col + 3])};
    transform<Rows>(x, y);
    for (int n = 0; n < 8; ++n)
      for (int i = 0; i < 4; ++i) tmp[n * 8 + col + i] = float(y[n][i]);
  }
}

template <int Columns>
__attribute__((target("avx"))) void horizontalPassAvx(const float* tmp, int16_t* out) {
  Quad x[8], y[8];
  for (int n = 0; n < 8; n += 4) {
    for (int k = 0; k < Columns; ++k)
      x[k] = Quad{double(tmp[n * 8 + k]), double(tmp[(n + 1) * 8 + k]), double(tmp[(n + 2) * 8 + k]),
                  double(tmp[(n + 3) * 8 + k])};
    transform<Columns>(x, y);
    for (int m = 0; m < 8; ++m)
      for (int i = 0; i < 4; ++i) out[(n + i) * 8 + m] = finish(y[m][i]);
  }
}
#endif

using VerticalFn = void (*)(const int16_t*, float*, int);
using HorizontalFn = void (*)(const float*, int16_t*);

struct Passes {
  VerticalFn vertical[8] = {verticalPass<1>, verticalPass<2>, verticalPass<3>, verticalPass<4>,
                            verticalPass<5>, verticalPass<6>, verticalPass<7>, verticalPass<8>};
  HorizontalFn horizontal[8] = {horizontalPass<1>, horizontalPass<2>, horizontalPass<3>, horizontalPass<4>,
                                horizontalPass<5>, horizontalPass<6>, horizontalPass<7>, horizontalPass<8>};
  Passes() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx")) {
      const VerticalFn v[8] = {verticalPassAvx<1>, verticalPassAvx<2>, verticalPassAvx<3>, verticalPassAvx<4>,
                               verticalPassAvx<5>, verticalPassAvx<6>, verticalPassAvx<7>, verticalPassAvx<8>};
      const HorizontalFn h[8] = {horizontalPassAvx<1>, horizontalPassAvx<2>, horizontalPassAvx<3>,
                                 horizontalPassAvx<4>, horizontalPassAvx<5>, horizontalPassAvx<6>,
                                 horizontalPassAvx<7>, horizontalPassAvx<8>};
      for (int i = 0; i < 8; ++i) {
        vertical[i] = v[i];
        horizontal[i] = h[i];
      }
    }
#endif
  }
};
const Passes& passes() {
  static const Passes p;
  return p;
}

}  // namespace

const float* idctConstants() { return constants.c; }

int idctColumns(int last) {
  static const ExtentTables tables;
  return tables.columns[last & 63];
}

int idctRows(int last) {
  static const ExtentTables tables;
  return tables.rows[last & 63];
}

void inverseDCT(const int16_t* in, int16_t* out, int columns, int rows) {
  if (columns < 1 || columns > 8 || rows < 1 || rows > 8) {
    std::memset(out, 0, 64 * sizeof(int16_t));
    return;
  }
  if (columns == 1 && rows == 1) {
    // Every sample is c4 * (c4 * DC), with the column value held in single precision.
    const double c4 = constants.c[4];
    const float column = float(double(in[0]) * c4);
    const int16_t v = finish(double(column) * c4);
    for (int i = 0; i < 64; ++i) out[i] = v;
    return;
  }
  float tmp[64];
  const Passes& p = passes();
  p.vertical[rows - 1](in, tmp, columns);
  p.horizontal[columns - 1](tmp, out);
}

}  // namespace cinelle
