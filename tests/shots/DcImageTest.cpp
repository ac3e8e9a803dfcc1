#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DcImage.h"
#include "FakePictures.h"

namespace cinelle {
namespace {

using test::FakePictures;

std::vector<int32_t> copyOf(const int32_t* image, int n) { return std::vector<int32_t>(image, image + n); }

TEST(DcOffset, VectorComponentsGiveBlockAndEighths) {
  struct Case {
    int halfPels, block, fraction;
  } cases[] = {{0, 0, 0},  {1, 0, 0},    {2, 0, 1},   {15, 0, 7},  {16, 1, 0},  {17, 1, 0},
               {35, 2, 1}, {-1, 0, 0},   {-2, -1, 7}, {-3, -1, 7}, {-16, -1, 0}, {-17, -1, 0},
               {-18, -2, 7}, {-30, -2, 1}};
  for (const Case& c : cases) {
    const DcOffset o = dcOffset(c.halfPels);
    EXPECT_EQ(o.block, c.block) << c.halfPels;
    EXPECT_EQ(o.fraction, c.fraction) << c.halfPels;
  }
}

TEST(DcPrediction, InterpolatesBetweenNeighbouringBlocks) {
  // 4 x 4 image with value 10 * row + column.
  std::vector<int32_t> ref(16);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) ref[size_t(r * 4 + c)] = 10 * r + c;
  int32_t out[4] = {0, 0, 0, 0};
  // Vector (4, 0) half-pels: block offset 0, fraction 2 of 8 to the right.
  addDcPrediction(ref.data(), 4, 4, 0, 0, 4, 0, out);
  // (v * 6 + (v + 1) * 2) * 8 >> 6 = v + 0.25, floored.
  EXPECT_EQ(std::vector<int32_t>(out, out + 4), (std::vector<int32_t>{0, 1, 10, 11}));
  int32_t moved[4] = {100, 100, 100, 100};
  addDcPrediction(ref.data(), 4, 4, 0, 0, 16, 16, moved);  // one block right and down
  EXPECT_EQ(std::vector<int32_t>(moved, moved + 4), (std::vector<int32_t>{111, 112, 121, 122}));
  int32_t half[4] = {0, 0, 0, 0};
  addDcPrediction(ref.data(), 4, 4, 0, 0, 8, 8, half);  // half a block both ways
  EXPECT_EQ(half[0], (0 + 1 + 10 + 11) * 16 >> 6);
}

TEST(DcPrediction, GroupLeavingTheImageAddsNothing) {
  std::vector<int32_t> ref(16, 50);
  struct Case {
    int x, y, mx, my;
  } cases[] = {{0, 0, -1 * 2, 0},  // fraction to the left of column 0
               {0, 0, 0, -17},      // one block up
               {1, 0, 2, 0},        // right group plus one column of interpolation
               {1, 1, 0, 16},       // down past the last row
               {0, 0, 1 << 20, 0}};
  for (const Case& c : cases) {
    int32_t out[4] = {7, 7, 7, 7};
    addDcPrediction(ref.data(), 4, 4, c.x, c.y, c.mx, c.my, out);
    EXPECT_EQ(std::vector<int32_t>(out, out + 4), (std::vector<int32_t>{7, 7, 7, 7})) << c.mx << "," << c.my;
  }
  // Whole-block vectors may reach the last column and row.
  int32_t out[4] = {0, 0, 0, 0};
  addDcPrediction(ref.data(), 4, 4, 1, 1, 0, 0, out);
  EXPECT_EQ(out[3], 50);
}

TEST(DcImageSource, IntraPictureGivesBlockMeansInMacroblockLayout) {
  FakePictures movie(32, 16);  // 2 x 1 macroblocks, 4 x 2 DC values
  movie.add(0, kIPicture);
  for (int x = 0; x < 2; ++x)
    for (int b = 0; b < 4; ++b) movie.setDc(0, x, 0, b, 10 * x + b);
  movie.mb(0, 1, 0).blocks[3].coefficients[0] = -9;  // shifted arithmetically: -2
  DcImageSource source(movie);
  ASSERT_EQ(source.columns(), 4);
  ASSERT_EQ(source.rows(), 2);
  const int32_t* image = source.dcImage(0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(copyOf(image, 8), (std::vector<int32_t>{0, 1, 10, 11, 2, 3, 12, -2}));
}

TEST(DcImageSource, PPictureCopiesSkippedPredictsAndAddsResiduals) {
  FakePictures movie(32, 32);  // 2 x 2 macroblocks, 4 x 4 values
  movie.intra(0, [](int c, int r) { return 10 * r + c; });
  movie.add(1, kPPicture, 0);
  Macroblock& skipped = movie.mb(1, 0, 0);
  skipped.skipped = true;
  Macroblock& intra = movie.mb(1, 1, 0);
  for (int b = 0; b < 4; ++b) intra.blocks[b].coefficients[0] = int16_t(8 * 200);
  Macroblock& moved = movie.mb(1, 0, 1);  // one block right, residual +1 on block 0
  moved.intra = false;
  moved.motionForward = true;
  moved.vectors[0] = 16;
  moved.blocks[0].coefficients[0] = 8;
  Macroblock& outside = movie.mb(1, 1, 1);  // points off the image: residuals only
  outside.intra = false;
  outside.motionForward = true;
  outside.vectors[0] = 16;
  outside.blocks[2].coefficients[0] = -24;
  DcImageSource source(movie);
  const int32_t* image = source.dcImage(1);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(copyOf(image, 16), (std::vector<int32_t>{0, 1, 200, 200,      //
                                                     10, 11, 200, 200,    //
                                                     22, 22, 0, 0,        //
                                                     31, 32, -3, 0}));
}

TEST(DcImageSource, FullPelVectorsAreDoubled) {
  FakePictures movie(32, 32);
  movie.intra(0, [](int c, int r) { return 10 * r + c; });
  PictureHeader& p = movie.add(1, kPPicture, 0);
  p.fullPelForward = true;
  Macroblock& m = movie.mb(1, 0, 0);
  m.intra = false;
  m.motionForward = true;
  m.vectors[0] = 8;  // 8 pixels = one block
  DcImageSource source(movie);
  const int32_t* image = source.dcImage(1);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image[0], 1);
  EXPECT_EQ(image[1], 2);
}

TEST(DcImageSource, BPictureCombinesDirectionsByFlags) {
  FakePictures movie(32, 16);  // 2 x 1 macroblocks
  movie.intra(0, [](int, int) { return 20; });
  movie.intra(3, [](int, int) { return 101; });
  movie.add(1, kBPicture, 0, 3);
  Macroblock& both = movie.mb(1, 0, 0);
  both.intra = false;
  both.motionForward = both.motionBackward = true;
  both.blocks[1].coefficients[0] = 16;
  Macroblock& backward = movie.mb(1, 1, 0);
  backward.intra = false;
  backward.motionBackward = true;
  movie.add(2, kBPicture, 0, 3);
  movie.mb(2, 0, 0).intra = false;  // neither flag: both directions averaged
  Macroblock& forward = movie.mb(2, 1, 0);
  forward.intra = false;
  forward.motionForward = true;
  forward.vectors[2] = 1 << 20;  // the unused backward vector does not matter
  DcImageSource source(movie);
  std::vector<int32_t> one = copyOf(source.dcImage(1), 8);
  EXPECT_EQ(one, (std::vector<int32_t>{60, 62, 101, 101, 60, 60, 101, 101}));
  std::vector<int32_t> two = copyOf(source.dcImage(2), 8);
  EXPECT_EQ(two, (std::vector<int32_t>{60, 60, 20, 20, 60, 60, 20, 20}));
}

TEST(DcImageSource, MissingPicturesAndReferencesGiveNull) {
  FakePictures movie(16, 16);
  movie.intra(0, [](int, int) { return 1; });
  movie.add(3, kPPicture, 0);
  movie.add(6, kPPicture, 5);  // reference missing
  movie.add(1, kBPicture, 0, 3);
  movie.add(2, kBPicture, 0, 4);  // backward reference missing
  movie.add(7, kDPicture);
  DcImageSource source(movie);
  EXPECT_NE(source.dcImage(1), nullptr);
  EXPECT_EQ(source.dcImage(6), nullptr);
  EXPECT_EQ(source.dcImage(2), nullptr);
  EXPECT_EQ(source.dcImage(7), nullptr);
  EXPECT_EQ(source.dcImage(-1), nullptr);
  // A cached image is not returned once its picture cannot be obtained.
  ASSERT_GE(source.slotOf(3), 0);
  movie.remove(3);
  EXPECT_EQ(source.dcImage(3), nullptr);
  // The failed B request released the hold it took on its forward reference.
  for (int s = 0; s < DcImageSource::kSlots; ++s) EXPECT_FALSE(source.isHeld(s));
}

TEST(DcImageSource, FourSlotRingWithHolds) {
  FakePictures movie(16, 16);
  for (int f = 0; f < 8; ++f) movie.intra(f, [f](int, int) { return f; });
  DcImageSource source(movie);
  for (int f = 0; f < 4; ++f) {
    ASSERT_NE(source.dcImage(f), nullptr);
    EXPECT_EQ(source.slotOf(f), (f + 1) % 4);  // allocation starts one past the cursor
  }
  // A hit moves the cursor to the slot found; the next allocation follows it.
  EXPECT_EQ(source.dcImage(1)[0], 1);
  EXPECT_EQ(source.cursor(), 2);
  source.holdFrame(2);
  source.holdFrame(3);
  ASSERT_NE(source.dcImage(4), nullptr);  // slot 3 holds frame 2: skipped
  EXPECT_EQ(source.slotOf(4), 1);
  EXPECT_EQ(source.slotOf(2), 3);
  ASSERT_NE(source.dcImage(5), nullptr);
  EXPECT_EQ(source.slotOf(5), 2);  // frame 3's slot 0 is held, frame 1's slot 2 is not
  EXPECT_EQ(source.slotOf(1), -1);
  source.holdFrame(4);
  source.holdFrame(5);
  EXPECT_EQ(source.dcImage(6), nullptr);  // every slot held
  EXPECT_EQ(source.dcImage(2)[0], 2);     // cached images stay reachable
  source.releaseFrame(4);
  ASSERT_NE(source.dcImage(6), nullptr);
  EXPECT_EQ(source.slotOf(6), 1);
  EXPECT_EQ(source.slotOf(4), -1);
  // Holds count: two holds need two releases.
  source.holdFrame(6);
  source.holdFrame(6);
  source.releaseFrame(6);
  EXPECT_TRUE(source.isHeld(1));
  source.releaseFrame(6);
  EXPECT_FALSE(source.isHeld(1));
  source.releaseFrame(42);  // no such frame: nothing happens
}

TEST(DcImageSource, BPictureNeedsThreeFreeSlots) {
  FakePictures movie(16, 16);
  movie.intra(0, [](int, int) { return 2; });
  movie.intra(3, [](int, int) { return 4; });
  movie.intra(9, [](int, int) { return 9; });
  movie.add(1, kBPicture, 0, 3);
  movie.mb(1, 0, 0).intra = false;
  DcImageSource source(movie);
  ASSERT_NE(source.dcImage(9), nullptr);
  source.holdFrame(9);
  ASSERT_NE(source.dcImage(1), nullptr);  // references held while it is built
  EXPECT_EQ(source.dcImage(1)[0], 3);
  // With two slots held only two remain: the B picture cannot be built
  // once its references must be made afresh.
  FakePictures other(16, 16);
  for (int f : {10, 11}) other.intra(f, [](int, int) { return 0; });
  other.intra(0, [](int, int) { return 2; });
  other.intra(3, [](int, int) { return 4; });
  other.add(1, kBPicture, 0, 3);
  DcImageSource tight(other);
  ASSERT_NE(tight.dcImage(10), nullptr);
  tight.holdFrame(10);
  ASSERT_NE(tight.dcImage(11), nullptr);
  tight.holdFrame(11);
  EXPECT_EQ(tight.dcImage(1), nullptr);
  for (int s = 0; s < DcImageSource::kSlots; ++s) {
    if (s != tight.slotOf(10) && s != tight.slotOf(11)) {
      EXPECT_FALSE(tight.isHeld(s));
    }
  }
}

TEST(DcImageSource, SizesNotMultiplesOf16AndMixedPictureSizesStayInside) {
  // 40 x 24: pictures of 3 x 2 macroblocks, a 6 x 4 grid.
  FakePictures movie(40, 24);
  movie.intra(0, [](int c, int r) { return 10 * r + c; });
  DcImageSource source(movie);
  ASSERT_EQ(source.valueCount(), 24);
  const int32_t* image = source.dcImage(0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image[23], 35);
  // A later picture with a larger grid is cut to the image; a smaller one
  // leaves the rest zero.
  movie.add(1, kIPicture, -1, -1, 5, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      for (int b = 0; b < 4; ++b) movie.setDc(1, x, y, b, 1 + x + 5 * y);
  movie.add(2, kPPicture, 1, -1, 1, 1);
  movie.mb(2, 0, 0).skipped = true;
  const std::vector<int32_t> big = copyOf(source.dcImage(1), 24);
  EXPECT_EQ(big[5], 3);
  EXPECT_EQ(big[23], 8);
  const std::vector<int32_t> small = copyOf(source.dcImage(2), 24);
  EXPECT_EQ(small[0], 1);
  EXPECT_EQ(small[2], 0);
  EXPECT_EQ(small[23], 0);
}

TEST(DcImageSource, NoSequenceMeansNoImages) {
  FakePictures movie(0, 0);
  movie.add(0, kIPicture, -1, -1, 1, 1);
  DcImageSource source(movie);
  EXPECT_EQ(source.valueCount(), 0);
  EXPECT_EQ(source.dcImage(0), nullptr);
}

TEST(Measures, MeanAndSpread) {
  const int32_t values[] = {2, 4, 4, 4, 5, 5, 7, 9};
  const MeanSpread m = meanAndSpread(values, 8);
  EXPECT_FLOAT_EQ(m.mean, 5.0f);
  EXPECT_FLOAT_EQ(m.spread, 2.0f);
  // More blocks than 32-bit sums of squares hold.
  const std::vector<int32_t> large(1 << 17, 255);
  const MeanSpread l = meanAndSpread(large.data(), int(large.size()));
  EXPECT_FLOAT_EQ(l.mean, 255.0f);
  EXPECT_FLOAT_EQ(l.spread, 0.0f);
}

TEST(Measures, NormalisedDifference) {
  const int32_t a[] = {0, 2, 4, 6};
  const int32_t scaled[] = {10, 20, 30, 40};  // the same after standardising
  const int32_t reversed[] = {6, 4, 2, 0};
  const MeanSpread ma = meanAndSpread(a, 4), ms = meanAndSpread(scaled, 4), mr = meanAndSpread(reversed, 4);
  EXPECT_NEAR(normalisedDifference(scaled, ms.mean, ms.spread, a, ma.mean, ma.spread, 4), 0.0, 1e-6);
  // Standardised a is (-3, -1, 1, 3) / sqrt(5); reversed is its negative.
  EXPECT_NEAR(normalisedDifference(reversed, mr.mean, mr.spread, a, ma.mean, ma.spread, 4), 4.0 / std::sqrt(5.0),
              1e-6);
  const int32_t flat[] = {3, 3, 3, 3};
  const MeanSpread mf = meanAndSpread(flat, 4);
  EXPECT_TRUE(std::isnan(normalisedDifference(flat, mf.mean, mf.spread, a, ma.mean, ma.spread, 4)));
}

TEST(Measures, ChangeCountKeepsDirection) {
  const int32_t a[] = {10, 10, 10, 10, 10, 10};
  const int32_t b[] = {7, 13, 9, 40, 41, 20};  // changes 3, -3, 1, -30, -31, -10
  int16_t signs[6] = {};
  EXPECT_EQ(changeCount(a, b, 3, 30, 6, signs, true), 4);  // 1 and 31 are out of bounds
  EXPECT_EQ(std::vector<int16_t>(signs, signs + 6), (std::vector<int16_t>{1, -1, 1, -1, -1, -1}));
  const int32_t c[] = {15, 5, 6, 16, 4, 10};  // 5, -5 keep; -4, 6 reverse; -6 keeps; 0
  const int32_t d[] = {10, 10, 10, 10, 10, 10};
  EXPECT_EQ(changeCount(c, d, 3, 30, 6, signs, false), 3);
  EXPECT_EQ(std::vector<int16_t>(signs, signs + 6), (std::vector<int16_t>{1, -1, -1, 1, -1, 0}));
}

TEST(Measures, PredictionCountsAndDominance) {
  FakePictures movie(64, 32);  // 8 macroblocks
  movie.bPicture(1, 0, 3, 2, 3, 2);
  const PredictionCounts c = predictionCounts(movie, 1);
  EXPECT_EQ(c.forward, 4);
  EXPECT_EQ(c.backward, 5);
  const PredictionCounts none = predictionCounts(movie, 2);
  EXPECT_EQ(none.forward + none.backward, 0);
  EXPECT_DOUBLE_EQ(dominance(10, 2), 0.8);
}

}  // namespace
}  // namespace cinelle
