// The direct decoder against reconstruction from the records: every picture
// of several corpus movies, as coded and damaged in several ways with a fixed
// seed, decoded both ways against the same reference frames, must give the
// same bytes; sound pictures must be decoded directly.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "BothWays.h"
#include "CorpusUtil.h"
#include "Decoder.h"
#include "Movie.h"

namespace cinelle::test {
namespace {

// Reference frames with a different pattern each, so that a prediction from
// the wrong one or at the wrong place shows.
YUVFrame patternFrame(int width, int height, int seed) {
  YUVFrame f(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      f.y[size_t(y) * size_t(width) + size_t(x)] = uint8_t(x * 3 + y * seed);
  for (size_t i = 0; i < size_t(width) * size_t(height) / 4; ++i) {
    f.cb[i] = uint8_t(i * size_t(seed));
    f.cr[i] = uint8_t(255 - i);
  }
  return f;
}

// Damaged copies of a picture's bytes: a byte changed, a run zeroed, a run
// of 0xFF, cut short, and a slice start code planted.
std::vector<std::vector<uint8_t>> damaged(const std::vector<uint8_t>& bytes, size_t size,
                                          std::mt19937& rng) {
  std::vector<std::vector<uint8_t>> out;
  if (size < 16) return out;
  auto at = [&](size_t lo) { return std::uniform_int_distribution<size_t>(lo, size - 1)(rng); };
  auto copy = [&] { return std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(size)); };
  auto flip = copy();
  flip[at(4)] ^= uint8_t(1 + rng() % 255);
  out.push_back(flip);
  for (uint8_t fill : {uint8_t(0), uint8_t(0xFF)}) {
    auto run = copy();
    const size_t from = at(4);
    std::memset(run.data() + from, fill, std::min<size_t>(size - from, 1 + rng() % 24));
    out.push_back(run);
  }
  auto cut = copy();
  cut.resize(at(4));
  out.push_back(cut);
  auto planted = copy();
  const size_t p = at(4);
  if (p + 4 < size) {
    planted[p] = planted[p + 1] = 0;
    planted[p + 2] = 1;
    planted[p + 3] = uint8_t(1 + rng() % 4);
  }
  out.push_back(planted);
  return out;
}

TEST(DirectDecode, SameAsRecordsOnCorpusPicturesAndDamagedCopies) {
  std::mt19937 rng(2027);
  int pictures = 0, damagedPictures = 0, fellBack = 0;
  for (const char* name : {"sys_200x150_b2_g12.mpg", "sys_qmatrix_b2_g12.mpg", "sys_288_b0_g15.mpg",
                           "es_mpeg2enc.m1v", "es_360x270_b2_g15.m1v"}) {
    SCOPED_TRACE(name);
    Movie movie;
    movie.open(corpusDir() + "/" + name, IndexPolicy::IgnoreFile);
    MovieIndex& index = movie.index();
    ASSERT_GT(index.nFrames(), 0);
    for (int n = 0; n < index.nFrames(); ++n) {
      PictureHeader* picture = movie.decoder().pictures().picture(n, PictureRead::Macroblocks);
      ASSERT_NE(picture, nullptr);
      const PictureState* state = codedPictureState(*picture);
      ASSERT_NE(state, nullptr);
      if (state->mbCount == 0) continue;
      const YUVFrame forward = patternFrame(state->mbWidth * 16, state->mbHeight * 16, 5);
      const YUVFrame backward = patternFrame(state->mbWidth * 16, state->mbHeight * 16, 11);
      const BothWays sound =
          decodeBothWays(*picture, state->coded.data(), state->codedSize, &forward, &backward);
      EXPECT_TRUE(sound.same) << "frame " << n;
      EXPECT_TRUE(sound.direct) << "frame " << n;
      ++pictures;
      // Missing references: zeros where they were needed, the same both ways.
      EXPECT_TRUE(
          decodeBothWays(*picture, state->coded.data(), state->codedSize, nullptr, &backward).same);
      for (std::vector<uint8_t> bad : damaged(state->coded, state->codedSize, rng)) {
        const size_t size = bad.size();
        bad.resize(size + kBitBufferPadding, 0);
        const BothWays result = decodeBothWays(*picture, bad.data(), size, &forward, &backward);
        EXPECT_TRUE(result.same) << "frame " << n << ", damaged copy " << damagedPictures;
        fellBack += !result.direct;
        ++damagedPictures;
      }
    }
  }
  EXPECT_GE(pictures, 400);
  // The damage must reach the records' rules as well as the direct path.
  EXPECT_GT(fellBack, damagedPictures / 10);
  EXPECT_LT(fellBack, damagedPictures);
}

}  // namespace
}  // namespace cinelle::test
