/*
 * Builds, at static initialisation, the single-precision cosines and the per-scan-position extent
 * tables. The inverse DCT runs as a vertical pass into a float buffer, then a horizontal pass,
 * with each kernel chosen by how many rows or columns can be non-zero.
 */
#include "Idct.h"

#include <cmath>
#include <cstring>

#include "IdctPasses.h"
#include "Kernels.h"
#include "VideoRecords.h"

namespace cinelle {

namespace {

// Looked up once: the kernels are called per block.
const DecoderKernels& kernel = kernels();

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
    // These are running maxima over scan positions 0..i: if those reach natural index 10 (row 1,
    // column 2), columns is 3 and rows 2.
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
const ExtentTables extentTables;

}  // namespace

const float* idctConstants() { return constants.c; }

// Masking keeps the index inside the table.
int idctColumns(int last) { return extentTables.columns[last & 63]; }

int idctRows(int last) { return extentTables.rows[last & 63]; }

void inverseDCT(const int16_t* in, int16_t* out, int columns, int rows) {
  if (columns < 1 || columns > 8 || rows < 1 || rows > 8) {
    std::memset(out, 0, 64 * sizeof(int16_t));
    return;
  }
  if (columns == 1 && rows == 1) {
    // Every sample is c4 * (c4 * DC), with the column value held in single precision.
    const double c4 = constants.c[4];
    // Because the single-precision c4 lies just below cos(pi/4), DC 1024 gives just under 512
    // here, and the truncating finish yields 127.
    const float column = float(double(in[0]) * c4);
    const int16_t v = idctFinish(double(column) * c4);
    for (int i = 0; i < 64; ++i) out[i] = v;
    return;
  }
  float tmp[64];
  // The vertical kernel is picked by row count and told the column count.
  kernel.idctVertical[rows - 1](in, tmp, columns);
  kernel.idctHorizontal[columns - 1](tmp, out);
}

}  // namespace cinelle
