#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Idct.h"
#include "VideoRecords.h"

namespace cinelle::test {
namespace {

struct DcCase {
  int dc;
  int sample;
};

class DcOnly : public ::testing::TestWithParam<DcCase> {};

// The single-precision c4 lies just below cos(pi/4) and the result is
// truncated, so flat blocks come out low: DC 1024 gives 127, not 128.
TEST_P(DcOnly, FlatBlock) {
  int16_t in[64] = {};
  in[0] = int16_t(GetParam().dc);
  for (int extent : {1, 8}) {  // the DC-only shortcut and the full transform agree
    int16_t out[64];
    inverseDCT(in, out, extent, extent);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], GetParam().sample) << "dc " << GetParam().dc << " sample " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Idct, DcOnly,
                         ::testing::Values(DcCase{1024, 127}, DcCase{16, 1}, DcCase{8, 0}, DcCase{56, 7},
                                           DcCase{112, 14}, DcCase{-8, -1}, DcCase{-1024, -128}, DcCase{0, 0},
                                           DcCase{2047, 255}, DcCase{-2048, -256}));

TEST(Idct, Constants) {
  const float* c = idctConstants();
  EXPECT_EQ(c[4], 0.70710677f);
  EXPECT_LT(double(c[4]), std::cos(M_PI / 4));
  for (int k = 0; k < 8; ++k) EXPECT_EQ(c[k], float(std::cos(k * M_PI / 16)));
}

// The orthonormal 2-D inverse DCT in long double.
void reference(const int16_t* in, long double* out) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      long double s = 0;
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
          const long double cu = u ? 1.0L : 1.0L / std::sqrt(2.0L), cv = v ? 1.0L : 1.0L / std::sqrt(2.0L);
          s += cu * cv * in[v * 8 + u] * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
        }
      out[y * 8 + x] = s / 4;
    }
}

// Random blocks, dense and sparse: the bounded transform equals the full one
// bit for bit, and both stay within a sample of the exact inverse DCT (the
// truncation only ever takes them down).
TEST(Idct, SparseEqualsFullAndTracksTheExactTransform) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 3000; ++trial) {
    int16_t in[64] = {};
    const int last = int(rng() % 64);
    const int range = trial % 3 == 0 ? 2048 : 64;
    for (int i = 0; i <= last; ++i)
      if (rng() % 3 != 0) in[kZigzag[i]] = int16_t(int(rng() % (2 * range)) - range);
    if (trial % 5 == 0) in[kZigzag[last]] = int16_t(1 + rng() % 40);
    int16_t full[64], bounded[64];
    inverseDCT(in, full, 8, 8);
    inverseDCT(in, bounded, idctColumns(last), idctRows(last));
    for (int i = 0; i < 64; ++i) ASSERT_EQ(full[i], bounded[i]) << "trial " << trial << " sample " << i;
    long double exact[64];
    reference(in, exact);
    for (int i = 0; i < 64; ++i) {
      ASSERT_LE(full[i], std::floor(exact[i]) + 1) << "trial " << trial;
      ASSERT_GE(full[i], std::floor(exact[i]) - 1) << "trial " << trial;
    }
  }
}

TEST(Idct, ExtentsFromTheLastScanPosition) {
  const struct {
    int last, columns, rows;
  } cases[] = {{0, 1, 1}, {1, 2, 1}, {2, 2, 2}, {3, 2, 3}, {5, 3, 3}, {14, 5, 5}, {27, 7, 7}, {35, 8, 8}, {63, 8, 8}};
  for (const auto& c : cases) {
    EXPECT_EQ(idctColumns(c.last), c.columns) << c.last;
    EXPECT_EQ(idctRows(c.last), c.rows) << c.last;
  }
}

TEST(Idct, CountsOutsideTheBlockGiveZeros) {
  int16_t in[64];
  for (int i = 0; i < 64; ++i) in[i] = int16_t(100 + i);
  for (auto [c, r] : {std::pair{0, 4}, {4, 0}, {9, 1}, {1, 9}, {-1, -1}}) {
    int16_t out[64];
    for (auto& o : out) o = 55;
    inverseDCT(in, out, c, r);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], 0);
  }
}

TEST(Idct, SingleCoefficientShapes) {
  // A horizontal first harmonic: columns vary, rows are all equal, and the
  // pattern is antisymmetric about the middle (up to truncation).
  int16_t in[64] = {};
  in[1] = 400;
  int16_t out[64];
  inverseDCT(in, out, 2, 1);
  for (int y = 1; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(out[y * 8 + x], out[x]);
  for (int x = 0; x < 7; ++x) EXPECT_GT(out[x], out[x + 1]);
  for (int x = 0; x < 4; ++x) EXPECT_LE(std::abs(out[x] + out[7 - x]), 1);
}

}  // namespace
}  // namespace cinelle::test
