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

struct BothWaysCounts {
  int pictures = 0, damagedPictures = 0, fellBack = 0;
};

// Every picture of the named corpus movies decoded both ways, as coded and
// damaged.
BothWaysCounts decodeMoviesBothWays(std::initializer_list<const char*> names, std::mt19937& rng) {
  BothWaysCounts counts;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    Movie movie;
    movie.open(corpusDir() + "/" + name, IndexPolicy::IgnoreFile);
    MovieIndex& index = movie.index();
    EXPECT_GT(index.nFrames(), 0);
    for (int n = 0; n < index.nFrames(); ++n) {
      PictureHeader* picture = movie.decoder().pictures().picture(n, PictureRead::Macroblocks);
      const PictureState* state = picture ? codedPictureState(*picture) : nullptr;
      EXPECT_NE(state, nullptr);
      if (!state || state->mbCount == 0) continue;
      const YUVFrame forward = patternFrame(state->mbWidth * 16, state->mbHeight * 16, 5);
      const YUVFrame backward = patternFrame(state->mbWidth * 16, state->mbHeight * 16, 11);
      const BothWays sound =
          decodeBothWays(*picture, state->coded.data(), state->codedSize, &forward, &backward);
      EXPECT_TRUE(sound.same) << "frame " << n;
      EXPECT_TRUE(sound.direct) << "frame " << n;
      ++counts.pictures;
      // Missing references: zeros where they were needed, the same both ways.
      EXPECT_TRUE(
          decodeBothWays(*picture, state->coded.data(), state->codedSize, nullptr, &backward).same);
      for (std::vector<uint8_t> bad : damaged(state->coded, state->codedSize, rng)) {
        const size_t size = bad.size();
        bad.resize(size + kBitBufferPadding, 0);
        const BothWays result = decodeBothWays(*picture, bad.data(), size, &forward, &backward);
        EXPECT_TRUE(result.same) << "frame " << n << ", damaged copy " << counts.damagedPictures;
        counts.fellBack += !result.direct;
        ++counts.damagedPictures;
      }
    }
  }
  return counts;
}

TEST(DirectDecode, SameAsRecordsOnCorpusPicturesAndDamagedCopies) {
  std::mt19937 rng(2027);
  const BothWaysCounts c =
      decodeMoviesBothWays({"sys_200x150_b2_g12.mpg", "sys_qmatrix_b2_g12.mpg",
                            "sys_288_b0_g15.mpg", "es_mpeg2enc.m1v", "es_360x270_b2_g15.m1v"},
                           rng);
  EXPECT_GE(c.pictures, 400);
  // The damage must reach the records' rules as well as the direct path.
  EXPECT_GT(c.fellBack, c.damagedPictures / 10);
  EXPECT_LT(c.fellBack, c.damagedPictures);
}

// MPEG-2: interlaced frame pictures (field DCT and prediction), the
// alternate scan, the intra table, the non-linear quantiser and DC
// precision 10, decoded both ways alike.
TEST(DirectDecode, Mpeg2SameAsRecordsOnCorpusPicturesAndDamagedCopies) {
  std::mt19937 rng(2028);
  const BothWaysCounts c =
      decodeMoviesBothWays({"mpeg2/m2_720x576_tff.m2v", "mpeg2/m2_altscan.m2v",
                            "mpeg2/m2_intravlc.m2v", "mpeg2/m2_nonlinear.m2v", "mpeg2/m2_dc10.m2v"},
                           rng);
  EXPECT_GE(c.pictures, 250);
  EXPECT_GT(c.fellBack, 0);
  EXPECT_LT(c.fellBack, c.damagedPictures);
}

}  // namespace
}  // namespace cinelle::test
