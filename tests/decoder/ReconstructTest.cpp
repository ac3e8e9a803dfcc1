#include <gtest/gtest.h>

#include <cstring>

#include "Reconstruct.h"

namespace cinelle::test {
namespace {

// ---- half-pel prediction ------------------------------------------------------

TEST(Predict, HalfPelAverages) {
  // a = 10, b = 13 (right), c = 20 (below), d = 22 (below right), repeated.
  uint8_t plane[32 * 32];
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) plane[y * 32 + x] = uint8_t((y % 2 ? 20 : 10) + (x % 2 ? (y % 2 ? 2 : 3) : 0));
  const struct {
    int vx, vy, expected;
  } cases[] = {{0, 0, 10}, {1, 0, 12}, {0, 1, 15}, {1, 1, 16}, {2, 0, 13}, {-2, -2, 22}, {3, 2, 21}};
  for (const auto& c : cases) {
    uint8_t dst[8 * 8];
    predictBlock(plane, 32, 32, 8, 8, c.vx, c.vy, 8, 8, dst, 8);
    EXPECT_EQ(dst[0], c.expected) << c.vx << "," << c.vy;
  }
}

TEST(Predict, VectorsOutsideThePlaneAreClamped) {
  uint8_t plane[32 * 32];
  for (int i = 0; i < 32 * 32; ++i) plane[i] = uint8_t(i % 251);
  const struct {
    int vx, vy, sx, sy;  // the source origin after clamping
  } cases[] = {{-1000, 0, 0, 16}, {1000, 0, 16, 16}, {0, -998, 16, 0}, {0, 998, 16, 16}, {-5000, 5000, 0, 16}};
  for (const auto& c : cases) {
    uint8_t dst[16 * 16];
    predictBlock(plane, 32, 32, 16, 16, c.vx, c.vy, 16, 16, dst, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(dst[y * 16 + x], plane[(c.sy + y) * 32 + c.sx + x]) << c.vx << "," << c.vy;
  }
  // A half-pel vector at the last column loses its half step rather than read past the edge.
  uint8_t dst[16 * 16];
  predictBlock(plane, 16, 16, 0, 0, 1, 1, 16, 16, dst, 16);
  EXPECT_EQ(std::memcmp(dst, plane, 16), 0);
}

// ---- macroblock reconstruction ----------------------------------------------------

struct Scene {
  SequenceHeader seq;
  PictureHeader pic;
  PictureState* state;
  YUVFrame forward{32, 32}, backward{32, 32};

  explicit Scene(int type) {
    seq.codedWidth = seq.codedHeight = 32;
    pic.type = type;
    pic.sequence = &seq;
    auto s = std::make_unique<PictureState>();
    s->allocate(2, 2, pic, defaultIntraWeights(), defaultNonIntraWeights());
    for (int a = 0; a < 4; ++a) {
      Macroblock& mb = s->macroblocks[size_t(a)];
      EXPECT_EQ(mb.row * 2 + mb.column, a);
      mb.decoded = true;
      mb.intra = false;
    }
    state = s.get();
    pic.data = std::move(s);
    // Forward: luminance x + 2y, chroma 100 + x; backward: constant 101 / 50.
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) forward.y[size_t(y * 32 + x)] = uint8_t(x + 2 * y);
    for (int i = 0; i < 16 * 16; ++i) {
      forward.cb[size_t(i)] = forward.cr[size_t(i)] = uint8_t(100 + (i % 16) * 2);
      backward.cb[size_t(i)] = backward.cr[size_t(i)] = 50;
    }
    std::memset(backward.y.get(), 101, 32 * 32);
  }
  Macroblock& mb(int a) { return state->macroblocks[size_t(a)]; }
  const YUVFrame& frame() { return *state->frame; }
};

TEST(Reconstruct, ForwardPredictionWithHalvedChromaVector) {
  Scene s(kPPicture);
  s.mb(3).motionForward = true;
  s.mb(3).vectors[0] = -3;  // luminance -1.5 pixels, chroma -3 / 2 = -1 half pel
  s.mb(3).vectors[1] = 0;
  reconstructPredicted(s.pic, &s.forward);
  const YUVFrame& f = s.frame();
  // Luminance at (16, 16): source x 14.5 on row 16, between 14 + 32 and 15 + 32.
  EXPECT_EQ(f.y[16 * 32 + 16], uint8_t((14 + 32 + 15 + 32 + 1) >> 1));
  // Chroma at (8, 8): half pel left of x 8 -> between x 7 and 8.
  EXPECT_EQ(f.cb[8 * 16 + 8], uint8_t((114 + 116 + 1) >> 1));
  EXPECT_EQ(f.cr[8 * 16 + 8], uint8_t((114 + 116 + 1) >> 1));
}

TEST(Reconstruct, ChromaVectorTruncatesTowardZero) {
  const struct {
    int luma, chroma;
  } cases[] = {{-3, -1}, {-1, 0}, {3, 1}, {1, 0}, {-4, -2}, {5, 2}, {-5, -2}};
  for (const auto& c : cases) {
    Scene s(kPPicture);
    // A macroblock whose chroma block has room on the side the vector points to.
    const int a = c.luma < 0 ? 3 : 2;
    const int x0 = a == 3 ? 8 : 0;
    s.mb(a).motionForward = true;
    s.mb(a).vectors[0] = c.luma;
    reconstructPredicted(s.pic, &s.forward);
    // Chroma sample value 100 + 2x: the half-pel position p gives 100 + p.
    EXPECT_EQ(s.frame().cb[8 * 16 + x0], 100 + 2 * x0 + c.chroma) << c.luma;
  }
}

TEST(Reconstruct, BidirectionalAverageRoundsUp) {
  Scene s(kBPicture);
  std::memset(s.forward.y.get(), 100, 32 * 32);
  s.mb(0).motionForward = s.mb(0).motionBackward = true;
  s.mb(1).motionBackward = true;
  s.mb(2).motionForward = s.mb(2).motionBackward = false;  // damaged: shown as zeros
  s.mb(3).motionForward = s.mb(3).motionBackward = true;
  s.mb(3).decoded = false;
  reconstructBidirectional(s.pic, &s.forward, &s.backward);
  const YUVFrame& f = s.frame();
  EXPECT_EQ(f.y[0], 101);
  EXPECT_EQ(f.y[16], 101);
  EXPECT_EQ(f.cb[0], (100 + 50 + 1) >> 1);
  EXPECT_EQ(f.cb[8], 50);
  EXPECT_EQ(f.y[17 * 32], 0);
  EXPECT_EQ(f.y[17 * 32 + 17], 0);

  Scene missing(kBPicture);
  missing.mb(0).motionForward = missing.mb(0).motionBackward = true;
  missing.mb(1).motionForward = true;
  reconstructBidirectional(missing.pic, &missing.forward, nullptr);
  EXPECT_EQ(missing.frame().y[0], 0);
  EXPECT_EQ(missing.frame().y[16], 16);  // forward only: x + 2y at (16, 0)
}

TEST(Reconstruct, SkippedMacroblocksCopyOrFillZero) {
  Scene s(kPPicture);
  s.mb(1).skipped = true;
  s.mb(1).decoded = false;
  s.mb(1).intra = true;  // a skipped P record keeps its initial flags
  s.mb(1).vectors[0] = 7;
  reconstructPredicted(s.pic, &s.forward);
  EXPECT_EQ(s.frame().y[5 * 32 + 20], 20 + 10);
  EXPECT_EQ(s.frame().cb[3 * 16 + 9], 100 + 18);
  EXPECT_EQ(s.mb(1).vectors[0], 0);

  Scene none(kPPicture);
  none.mb(1).skipped = true;
  none.mb(1).decoded = false;
  std::memset(none.forward.y.get(), 9, 32 * 32);
  reconstructPredicted(none.pic, nullptr);
  EXPECT_EQ(none.frame().y[5 * 32 + 20], 0);
  EXPECT_EQ(none.frame().y[0], 0);  // forward prediction without a reference

  Scene other(kPPicture);  // a reference of another size counts as missing
  other.mb(1).skipped = true;
  YUVFrame small(16, 16);
  std::memset(small.y.get(), 9, 16 * 16);
  reconstructPredicted(other.pic, &small);
  EXPECT_EQ(other.frame().y[5 * 32 + 20], 0);
}

TEST(Reconstruct, ResidualIsAddedAndClamped) {
  Scene s(kPPicture);
  std::memset(s.forward.y.get(), 250, 32 * 32);
  std::memset(s.forward.cb.get(), 3, 16 * 16);
  for (int a = 0; a < 4; ++a) s.mb(a).motionForward = true;
  s.mb(0).codedBlockPattern = 32 | 2;  // block 0 and Cb
  s.mb(0).blocks[0].coefficients[0] = 160;  // DC 160 gives +19 everywhere
  s.mb(0).blocks[4].coefficients[0] = -160;
  s.mb(1).codedBlockPattern = 32;
  s.mb(1).blocks[0].coefficients[0] = -16;
  reconstructPredicted(s.pic, &s.forward);
  const YUVFrame& f = s.frame();
  EXPECT_EQ(f.y[0], 255);
  EXPECT_EQ(f.y[8], 250);  // block 1 not coded
  EXPECT_EQ(f.cb[0], 0);
  EXPECT_EQ(f.y[16], 248);  // -16 -> -2 after truncation
}

TEST(Reconstruct, IntraBlocksAreClamped) {
  Scene s(kIPicture);
  for (int a = 0; a < 4; ++a) s.mb(a).intra = true;
  s.mb(0).blocks[0].coefficients[0] = 2047;
  s.mb(0).blocks[1].coefficients[0] = -400;
  s.mb(2).decoded = false;
  reconstructIntra(s.pic);
  EXPECT_EQ(s.frame().y[0], 255);
  EXPECT_EQ(s.frame().y[8], 0);
  EXPECT_EQ(s.frame().y[20 * 32], 0);
}

}  // namespace
}  // namespace cinelle::test
