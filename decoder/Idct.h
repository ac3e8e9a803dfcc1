// The inverse DCT of the decoder: single-precision cosine constants, a
// butterfly evaluated in double precision, single-precision values between
// the vertical and the horizontal pass, and a truncating final conversion
// followed by an arithmetic shift by 2. It has no rounding bias, so flat
// blocks reconstruct slightly low (DC 1024 gives 127); the results are fixed
// bit for bit, sparse or not.
#pragma once

#include <cstdint>

namespace cinelle {

// coefficients: 64 values in natural (row-major) order; columns and rows
// (1..8) bound the leading columns and rows that can hold non-zero values.
// output: 64 samples; all zero when either bound is outside 1..8.
void inverseDCT(const int16_t* coefficients, int16_t* output, int columns, int rows);

// Leading columns / rows that may be non-zero when the last coded scan
// position of a block is `last` (0..63).
int idctColumns(int last);
int idctRows(int last);

// The single-precision constants c_k = cos(k*pi/16), k = 0..7.
const float* idctConstants();

}  // namespace cinelle
