/*
 * Tests the conversion of 4:2:0 YUV frames to RGB images and the scaler used by that conversion.
 * Tests build flat or pseudo-random frames, convert them through RGBImage at a zoom, and read
 * pixels back with getPixel, which takes the row before the column. Expected values come from
 * hand-worked cases, from colourTables() itself, or from the BT.601 formulas. scaleImage is also
 * called directly, with a channel count and a last argument that is 1 for averaging or
 * interpolation and 0 for nearest pixel. zoomFits is checked for which zooms it accepts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Image.h"

namespace cinelle::test {
namespace {

// Entries are offsets added to luma, indexed by the chroma byte; the blue ends are not symmetric
// (-226 against 225), and both 127 and 128 give no red offset.
TEST(Colour, TableEnds) {
  const ColourTables& t = colourTables();
  EXPECT_EQ(t.rcr[0], -178);
  EXPECT_EQ(t.rcr[255], 178);
  EXPECT_EQ(t.bcb[0], -226);
  EXPECT_EQ(t.bcb[255], 225);
  EXPECT_EQ(t.gcb[0], 44);
  EXPECT_EQ(t.gcr[0], -90);
  EXPECT_EQ(t.rcr[127], 0);
  EXPECT_EQ(t.bcb[127], -1);
  EXPECT_EQ(t.rcr[128], 0);
}

// Chroma planes hold a quarter of the luma area, one sample per 2x2 luma block, so w and h are
// expected to be even.
YUVFrame flatFrame(int w, int h, int y, int cb, int cr) {
  YUVFrame f(w, h);
  std::memset(f.y.get(), y, size_t(w) * h);
  std::memset(f.cb.get(), cb, size_t(w) * h / 4);
  std::memset(f.cr.get(), cr, size_t(w) * h / 4);
  return f;
}

// Full range is the default, so neutral chroma leaves luma as it is and 16 stays 16. With both
// chroma at 0, green is 0 + gcb[0] - gcr[0] = 0 + 44 + 90 = 134.
TEST(Colour, Conversions) {
  const struct {
    int y, cb, cr, r, g, b;
  } cases[] = {{128, 128, 128, 128, 128, 128}, {16, 128, 128, 16, 16, 16},     {235, 128, 128, 235, 235, 235},
               {81, 90, 240, 238, 14, 15},     {100, 200, 50, 0, 131, 228},    {250, 255, 255, 255, 116, 255},
               {0, 0, 0, 0, 134, 0}};
  for (const auto& c : cases) {
    const YUVFrame f = flatFrame(16, 16, c.y, c.cb, c.cr);
    RGBImage img(f, 1.0f);
    int r, g, b;
    img.getPixel(5, 7, r, g, b);
    EXPECT_EQ(r, c.r) << c.y << "," << c.cb << "," << c.cr;
    EXPECT_EQ(g, c.g) << c.y << "," << c.cb << "," << c.cr;
    EXPECT_EQ(b, c.b) << c.y << "," << c.cb << "," << c.cr;
  }
}

TEST(Colour, FourPixelsShareTheirChroma) {
  YUVFrame f = flatFrame(16, 16, 100, 128, 128);
  f.cr[0] = 200;  // covers luminance (0..1, 0..1)
  f.y[1] = 50;
  RGBImage img(f, 1.0f);
  int r, g, b;
  // Row 0, column 1 reads y[1] = 50 with cr[0]; row 1, column 1 reads y[17] = 100 with the same
  // chroma; row 2 moves to chroma row 1, which is still 128, so red is plain luma.
  img.getPixel(0, 1, r, g, b);
  EXPECT_EQ(r, 50 + colourTables().rcr[200]);
  img.getPixel(1, 1, r, g, b);
  EXPECT_EQ(r, 100 + colourTables().rcr[200]);
  img.getPixel(2, 1, r, g, b);
  EXPECT_EQ(r, 100);
}

// Every pixel of a random picture against the formula, across the saturation
// at both ends (whatever instruction set the conversion uses).
TEST(Colour, EveryPixelFollowsTheTables) {
  YUVFrame f(48, 32);
  uint32_t seed = 99;
  // A linear congruential generator keeping bits 16..23 of its state, so the picture is the same
  // on every run.
  auto next = [&seed] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 16); };
  for (int i = 0; i < 48 * 32; ++i) f.y[size_t(i)] = next();
  for (int i = 0; i < 24 * 16; ++i) {
    f.cb[size_t(i)] = next();
    f.cr[size_t(i)] = next();
  }
  RGBImage img(f, 1.0f);
  const ColourTables& t = colourTables();
  auto sat = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) {
      // Chroma halves both coordinates: pixel x 47, y 31 uses sample 15 * 24 + 23.
      const int l = f.y[size_t(y * 48 + x)], u = f.cb[size_t(y / 2 * 24 + x / 2)], v = f.cr[size_t(y / 2 * 24 + x / 2)];
      int r, g, b;
      // getPixel takes the row first, then the column.
      img.getPixel(y, x, r, g, b);
      ASSERT_EQ(r, sat(l + t.rcr[v])) << x << "," << y;
      ASSERT_EQ(g, sat(l + t.gcb[u] - t.gcr[v])) << x << "," << y;
      ASSERT_EQ(b, sat(l + t.bcb[u])) << x << "," << y;
    }
}

// BT.601 video range: black at 16, white at 235, each pixel within one step
// of the exact formula (the conversion players and ffmpeg show).
TEST(Colour, VideoRangeFollowsBt601) {
  const struct {
    int y, cb, cr, r, g, b;
  } cases[] = {{16, 128, 128, 0, 0, 0},      {235, 128, 128, 255, 255, 255}, {0, 128, 128, 0, 0, 0},
               {255, 128, 128, 255, 255, 255}, {81, 90, 240, 255, 0, 0},       {145, 54, 34, 0, 255, 1},
               {41, 240, 110, 0, 0, 255}};
  for (const auto& c : cases) {
    const YUVFrame f = flatFrame(16, 16, c.y, c.cb, c.cr);
    RGBImage img(f, 1.0f, ColourRange::Video);
    int r, g, b;
    img.getPixel(3, 4, r, g, b);
    EXPECT_NEAR(r, c.r, 1) << c.y << "," << c.cb << "," << c.cr;
    EXPECT_NEAR(g, c.g, 1) << c.y << "," << c.cb << "," << c.cr;
    EXPECT_NEAR(b, c.b, 1) << c.y << "," << c.cb << "," << c.cr;
  }
  YUVFrame f(48, 32);
  uint32_t seed = 7;
  auto next = [&seed] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 16); };
  for (int i = 0; i < 48 * 32; ++i) f.y[size_t(i)] = next();
  for (int i = 0; i < 24 * 16; ++i) {
    f.cb[size_t(i)] = next();
    f.cr[size_t(i)] = next();
  }
  RGBImage img(f, 1.0f, ColourRange::Video);
  auto exact = [](double v) { return std::min(255.0, std::max(0.0, v)); };
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) {
      // Video range stretches luma 16..235 and chroma 16..240 to full scale before the BT.601
      // coefficients are applied; the tolerance allows one step of rounding.
      const double l = (f.y[size_t(y * 48 + x)] - 16) * 255.0 / 219.0;
      const double u = (f.cb[size_t(y / 2 * 24 + x / 2)] - 128) * 255.0 / 224.0;
      const double v = (f.cr[size_t(y / 2 * 24 + x / 2)] - 128) * 255.0 / 224.0;
      int r, g, b;
      img.getPixel(y, x, r, g, b);
      ASSERT_NEAR(r, exact(l + 1.402 * v), 1.0) << x << "," << y;
      ASSERT_NEAR(g, exact(l - 0.344136 * u - 0.714136 * v), 1.0) << x << "," << y;
      ASSERT_NEAR(b, exact(l + 1.772 * u), 1.0) << x << "," << y;
    }
  // Resampled pictures keep the range they were made in.
  const YUVFrame grey = flatFrame(16, 16, 16, 128, 128);
  // At half zoom a black 16 becomes 0 in video range but stays 16 in full range, so the range is
  // applied whatever the zoom.
  RGBImage half(grey, 0.5f, ColourRange::Video);
  EXPECT_EQ(half.pixels[0], 0);
  RGBImage fullHalf(grey, 0.5f);
  EXPECT_EQ(fullHalf.pixels[0], 16);
}

TEST(Colour, IncompleteFrameIsBlack) {
  YUVFrame f = flatFrame(32, 32, 200, 90, 90);
  // A frame marked incomplete must give all-zero bytes at every zoom, including fractional ones.
  f.incomplete = true;
  for (float zoom : {1.0f, 0.25f, 2.0f, 0.3f}) {
    RGBImage img(f, zoom);
    for (size_t i = 0; i < size_t(img.width) * img.height * 3; ++i) ASSERT_EQ(img.pixels[i], 0) << zoom;
  }
}

TEST(Scale, SizesAtZooms) {
  const struct {
    int w, h;
    float zoom;
    int dw, dh;
  } cases[] = {{352, 240, 0.25f, 88, 60},          {352, 240, 2.0f, 704, 480},        {352, 240, 1.0f, 352, 240},
               {352, 240, 100.0f / 352, 99, 68}, {320, 240, 100.0f / 320, 100, 75}, {208, 160, 1.5f, 312, 240}};
  for (const auto& c : cases) {
    const YUVFrame f = flatFrame(c.w, c.h, 90, 128, 128);
    // Output sizes are truncated: 352 at a zoom of 100/352 as a float comes out as 99, while 320
    // at 100/320 gives exactly 100.
    RGBImage img(f, c.zoom);
    EXPECT_EQ(img.width, c.dw);
    EXPECT_EQ(img.height, c.dh);
    int r, g, b;
    img.getPixel(c.dh - 1, c.dw - 1, r, g, b);
    EXPECT_GE(r, 89) << c.zoom;  // flat pictures stay flat except for truncation
    EXPECT_LE(r, 90) << c.zoom;
  }
}

TEST(Scale, AreaAveragingTruncates) {
  const uint8_t three[] = {10, 20, 30};
  uint8_t two[2];
  // Each of the two outputs covers one and a half inputs: (10 + 20/2) / 1.5 = 13.3 gives 13 and
  // (20/2 + 30) / 1.5 = 26.7 gives 26, so results are truncated, not rounded.
  scaleImage(three, 3, 1, two, 2, 1, 1, 1);
  EXPECT_EQ(two[0], 13);
  EXPECT_EQ(two[1], 26);

  const uint8_t five[] = {100, 100, 100, 100, 100};
  uint8_t out[3];
  // Even a flat input loses a step at the outer outputs, where truncation takes 100 down to 99.
  scaleImage(five, 5, 1, out, 3, 1, 1, 1);
  EXPECT_EQ(out[0], 99);
  EXPECT_EQ(out[1], 100);
  EXPECT_EQ(out[2], 99);

  // The same along columns.
  scaleImage(three, 1, 3, two, 1, 2, 1, 1);
  EXPECT_EQ(two[0], 13);
  EXPECT_EQ(two[1], 26);
}

TEST(Scale, IntegerReductionAndEnlargement) {
  uint8_t src[8 * 4 * 3];
  for (int i = 0; i < 8 * 4 * 3; ++i) src[i] = uint8_t(i * 7 % 256);
  uint8_t quarter[2 * 1 * 3];
  // An exact 4:1 reduction averages each 4x4 box per channel, sum/16 truncated. Mode 0 instead
  // copies one source pixel, here source pixel 4 for output pixel 1.
  scaleImage(src, 8, 4, quarter, 2, 1, 3, 1);
  for (int x = 0; x < 2; ++x)
    for (int c = 0; c < 3; ++c) {
      int sum = 0;
      for (int y = 0; y < 4; ++y)
        for (int i = 0; i < 4; ++i) sum += src[(y * 8 + x * 4 + i) * 3 + c];
      EXPECT_EQ(quarter[x * 3 + c], sum / 16);
    }
  uint8_t nearest[2 * 1 * 3];
  scaleImage(src, 8, 4, nearest, 2, 1, 3, 0);
  EXPECT_EQ(nearest[3], src[12]);

  uint8_t big[16 * 12 * 3];
  // An exact 2x by 3x enlargement replicates each source pixel, even in mode 1.
  scaleImage(src, 8, 4, big, 16, 12, 3, 1);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(big[(y * 16 + x) * 3 + c], src[((y / 3) * 8 + x / 2) * 3 + c]);
}

TEST(Scale, LinearEnlargementKeepsTheEnds) {
  const uint8_t src[] = {0, 100, 200};
  uint8_t out[5];
  // A non-integer enlargement interpolates, with output i at source position i * (3 - 1) / (5 -
  // 1), so both ends land exactly on the source ends.
  scaleImage(src, 3, 1, out, 5, 1, 1, 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 50);
  EXPECT_EQ(out[2], 100);
  EXPECT_EQ(out[3], 150);
  EXPECT_EQ(out[4], 200);
  uint8_t nearest[5];
  scaleImage(src, 3, 1, nearest, 5, 1, 1, 0);
  EXPECT_EQ(nearest[1], 100);  // trunc(1 * 0.5 + 0.5)
  EXPECT_EQ(nearest[4], 200);
}

TEST(ZoomFits, SizesFromOnePixelToTheLimit) {
  struct Case {
    int width, height;
    float zoom;
    bool fits;
  };
  // Zero, negative and huge zooms fail, as does one that shrinks a side below a pixel (240 * 0.004
  // = 0.96). The side limit is 16384 pixels: 16 * 1024 fits, but 16 * 1024.1 and 352 * 46.6 =
  // 16403 do not.
  const Case cases[] = {
      {352, 240, 1.0f, true},   {352, 240, 0.25f, true},      {352, 240, 0.0f, false},
      {352, 240, -1.0f, false}, {352, 240, 1.0f / 240, true}, {352, 240, 0.004f, false},
      {16, 16, 1024.0f, true},  {16, 16, 1024.1f, false},     {352, 240, 46.5f, true},
      {352, 240, 46.6f, false}, {352, 240, 1e30f, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zoomFits(c.width, c.height, c.zoom), c.fits)
        << c.width << "x" << c.height << " at " << c.zoom;
}

}  // namespace
}  // namespace cinelle::test
