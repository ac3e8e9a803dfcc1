// The two passes of the inverse DCT as templates over the lane type: one
// double (plain), two (SSE2) or four (AVX2) transformed side by side. Every
// lane does the same IEEE double operations (no fused multiply-add, which
// the files that include this are compiled without), so every variant gives
// the same results. Included only by the kernel files; the anonymous
// namespace gives each instruction set its own copies.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Idct.h"

namespace cinelle {
namespace {

template <class T>
constexpr int kLanes = std::is_same_v<T, double> ? 1 : int(sizeof(T) / sizeof(double));

// Every lane of out set to v (an out-parameter: wide vectors are not
// returned by value across differently compiled code).
template <class T>
inline void splat(T& out, double v) {
  if constexpr (std::is_same_v<T, double>)
    out = v;
  else
    for (int i = 0; i < kLanes<T>; ++i) out[i] = v;
}

// One 1-D transform of x[0..N-1] (the rest zero) into y[0..7], twice the
// orthonormal inverse DCT. Terms of known-zero inputs are left out; dropping
// them is exact, so every N gives the same results.
template <int N, class T>
inline void transform(const T* x, T* y, const float* c) {
  T c1, c2, c3, c4, c5, c6, c7;
  splat(c1, c[1]);
  splat(c2, c[2]);
  splat(c3, c[3]);
  splat(c4, c[4]);
  splat(c5, c[5]);
  splat(c6, c[6]);
  splat(c7, c[7]);
  const T x0 = x[0];
  if constexpr (N == 1) {
    const T v = x0 * c4;
    for (int n = 0; n < 8; ++n) y[n] = v;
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

inline int16_t idctFinish(double v) { return int16_t(int16_t(int32_t(v)) >> 2); }

template <class T>
inline double lane(const T& v, int i) {
  if constexpr (std::is_same_v<T, double>)
    return v;
  else
    return v[i];
}
// A lane vector from kLanes<T> doubles.
template <class T>
inline void fromLanes(T& v, const double* d) {
  std::memcpy(&v, d, sizeof v);
}

// Columns in groups of the lane count: a column at or beyond `columns` holds
// only zeros, and transforming it with the last ones writes values the
// horizontal pass never reads.
template <int Rows, class T>
void idctVerticalPass(const int16_t* in, float* tmp, int columns) {
  const float* c = idctConstants();
  T x[8], y[8];
  for (int col = 0; col < columns; col += kLanes<T>) {
    for (int k = 0; k < Rows; ++k) {
      double d[kLanes<T>];
      for (int i = 0; i < kLanes<T>; ++i) d[i] = double(in[k * 8 + col + i]);
      fromLanes(x[k], d);
    }
    transform<Rows>(x, y, c);
    for (int n = 0; n < 8; ++n)
      for (int i = 0; i < kLanes<T>; ++i) tmp[n * 8 + col + i] = float(lane(y[n], i));
  }
}

template <int Columns, class T>
void idctHorizontalPass(const float* tmp, int16_t* out) {
  const float* c = idctConstants();
  T x[8], y[8];
  for (int n = 0; n < 8; n += kLanes<T>) {
    for (int k = 0; k < Columns; ++k) {
      double d[kLanes<T>];
      for (int i = 0; i < kLanes<T>; ++i) d[i] = double(tmp[(n + i) * 8 + k]);
      fromLanes(x[k], d);
    }
    transform<Columns>(x, y, c);
    for (int m = 0; m < 8; ++m)
      for (int i = 0; i < kLanes<T>; ++i) out[(n + i) * 8 + m] = idctFinish(lane(y[m], i));
  }
}

// Fills the sixteen pass entries of a kernel table with the lane type T.
template <class T, class Table>
void fillIdctPasses(Table& k) {
  k.idctVertical[0] = idctVerticalPass<1, T>;
  k.idctVertical[1] = idctVerticalPass<2, T>;
  k.idctVertical[2] = idctVerticalPass<3, T>;
  k.idctVertical[3] = idctVerticalPass<4, T>;
  k.idctVertical[4] = idctVerticalPass<5, T>;
  k.idctVertical[5] = idctVerticalPass<6, T>;
  k.idctVertical[6] = idctVerticalPass<7, T>;
  k.idctVertical[7] = idctVerticalPass<8, T>;
  k.idctHorizontal[0] = idctHorizontalPass<1, T>;
  k.idctHorizontal[1] = idctHorizontalPass<2, T>;
  k.idctHorizontal[2] = idctHorizontalPass<3, T>;
  k.idctHorizontal[3] = idctHorizontalPass<4, T>;
  k.idctHorizontal[4] = idctHorizontalPass<5, T>;
  k.idctHorizontal[5] = idctHorizontalPass<6, T>;
  k.idctHorizontal[6] = idctHorizontalPass<7, T>;
  k.idctHorizontal[7] = idctHorizontalPass<8, T>;
}

}  // namespace
}  // namespace cinelle
