// Random access: a frame decoded after a jump from anywhere equals, byte for
// byte, the same frame decoded sequentially; the RGB image at a zoom is the
// conversion of that frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "CorpusUtil.h"
#include "Decoder.h"
#include "ErrorList.h"
#include "Movie.h"

namespace cinelle::test {
namespace {

uint64_t hashFrame(const YUVFrame& f) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  mix(f.y.get(), size_t(f.width) * f.height);
  mix(f.cb.get(), size_t(f.width) * f.height / 4);
  mix(f.cr.get(), size_t(f.width) * f.height / 4);
  return h;
}

// A movie opened with its index built (no index file), as the tools open it.
Movie openBuilt(const std::string& path) {
  Movie movie;
  movie.open(path, IndexPolicy::IgnoreFile);
  return movie;
}

std::vector<uint64_t> sequentialHashes(const std::string& path) {
  Movie m = openBuilt(path);
  std::vector<uint64_t> hashes;
  for (int n = 0; n < m.nFrames(); ++n) {
    const YUVFrame* f = m.decoder().frame(n);
    hashes.push_back(f ? hashFrame(*f) : 0);
  }
  return hashes;
}

// Jumps: backwards through the whole movie, to every GOP's leading frames
// from the far end, and a seeded random walk.
std::vector<int> jumpOrder(MovieIndex& index) {
  const int n = index.nFrames();
  std::vector<int> order;
  for (int f = n - 1; f >= 0; --f) order.push_back(f);
  for (const GOPHeader& g : index.gops.entries) {
    order.push_back(n - 1);
    for (int f = g.range.first; f <= std::min(g.range.first + 2, g.range.last); ++f)
      order.push_back(f);
    order.push_back(0);
    order.push_back(g.range.first);
  }
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> pick(0, n - 1);
  for (int i = 0; i < 3 * n; ++i) order.push_back(pick(rng));
  return order;
}

class RandomAccess : public ::testing::TestWithParam<std::string> {};

// Every complete video stream of the corpus.
std::vector<std::string> randomAccessStreams() {
  std::vector<std::string> names;
  for (const CorpusEntry& e : videoStreams())
    if (!e.has("truncated")) names.push_back(e.name);
  return names;
}

TEST_P(RandomAccess, JumpsGiveTheSequentialFrames) {
  const std::string path = corpusDir() + "/" + GetParam();
  ErrorList::clear();
  const std::vector<uint64_t> expected = sequentialHashes(path);
  ASSERT_GT(expected.size(), 20u);
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_NE(expected[i], 0u) << "frame " << i << " did not decode";

  Movie m = openBuilt(path);
  for (int f : jumpOrder(m.index())) {
    const YUVFrame* frame = m.decoder().frame(f);
    ASSERT_NE(frame, nullptr) << "frame " << f;
    ASSERT_EQ(hashFrame(*frame), expected[size_t(f)]) << "frame " << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, RandomAccess, ::testing::ValuesIn(randomAccessStreams()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// A damaged stream: every I picture re-typed as P (so its header yields an
// f_code of 0, its macroblocks parse as P data and every GOP starts with a
// picture predicted from frame 0, the first one from itself). Decoding ends
// for every frame, in every order, with the same result.
TEST(DamagedStream, PicturesRetypedAsPredicted) {
  std::string source;
  for (const CorpusEntry& e : videoStreams())
    if (e.kind == "video" && e.has("closed-gop") && !e.has("truncated") && !e.has("bframes"))
      source = e.path();
  ASSERT_FALSE(source.empty());
  std::vector<uint8_t> bytes;
  {
    FILE* f = std::fopen(source.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
    std::fclose(f);
  }
  int retyped = 0;
  for (size_t i = 0; i + 5 < bytes.size(); ++i)
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0 &&
        ((bytes[i + 5] >> 3) & 7) == 1) {
      bytes[i + 5] = uint8_t((bytes[i + 5] & ~0x38) | (2 << 3));
      ++retyped;
    }
  ASSERT_GT(retyped, 2);
  const std::string path = ::testing::TempDir() + "/retyped.m1v";
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const std::vector<uint64_t> expected = sequentialHashes(path);
  ASSERT_GT(expected.size(), 20u);
  Movie m = openBuilt(path);
  for (int f : jumpOrder(m.index())) {
    const YUVFrame* frame = m.decoder().frame(f);
    ASSERT_NE(frame, nullptr) << "frame " << f;
    ASSERT_EQ(hashFrame(*frame), expected[size_t(f)]) << "frame " << f;
  }
  std::remove(path.c_str());
}

TEST(RGBFrame, ConvertsTheDecodedFrameAtTheZoom) {
  const std::string movie = findStream("not16", 200, 150);
  ASSERT_FALSE(movie.empty());
  Movie m = openBuilt(movie);
  const YUVFrame* yuv = m.decoder().frame(7);
  ASSERT_NE(yuv, nullptr);
  RGBImage direct(yuv->width, yuv->height);
  direct.convertFrom(*yuv);

  const RGBImage* one = m.decoder().rgbFrame(7, 1.0f);
  ASSERT_NE(one, nullptr);
  ASSERT_EQ(one->width, 208);
  ASSERT_EQ(one->height, 160);
  EXPECT_EQ(std::memcmp(one->pixels.get(), direct.pixels.get(), size_t(208) * 160 * 3), 0);

  const RGBImage* two = m.decoder().rgbFrame(7, 2.0f);
  ASSERT_NE(two, nullptr);
  ASSERT_EQ(two->width, 416);
  for (int y : {0, 77, 159})
    for (int x : {0, 100, 207}) {
      int r1, g1, b1, r2, g2, b2;
      direct.getPixel(y, x, r1, g1, b1);
      two->getPixel(2 * y + 1, 2 * x + 1, r2, g2, b2);
      EXPECT_EQ(r1, r2);
      EXPECT_EQ(g1, g2);
      EXPECT_EQ(b1, b2);
    }

  EXPECT_EQ(m.decoder().rgbFrame(100000, 1.0f), nullptr);
  EXPECT_EQ(m.decoder().currentImage(), nullptr);
}

TEST(Macroblocks, PrintAndRangeChecks) {
  const std::string movie = findStream("bframes", 352, 240);
  ASSERT_FALSE(movie.empty());
  Movie m = openBuilt(movie);
  std::ostringstream out;
  ASSERT_EQ(m.decoder().printMacroblock(0, 1, 2, out), 0);
  const std::string text = out.str();
  EXPECT_EQ(text.rfind("MB 24 (2,1)     intra ", 0), 0u) << text;
  EXPECT_NE(text.find("    prev_addr = 23\n"), std::string::npos) << text;
  EXPECT_NE(text.find("                  block(4)          "), std::string::npos);

  ErrorList::clear();
  std::ostringstream none;
  EXPECT_EQ(m.decoder().printMacroblock(0, 15, 0, none), -2);  // 15 x 22 = 330 macroblocks
  EXPECT_EQ(ErrorList::popLast().message, "Macroblock out of range");
  EXPECT_EQ(m.decoder().printMacroblock(0, -1, 3, none), -2);
  EXPECT_EQ(m.decoder().printMacroblock(100000, 0, 0, none), -1);
  EXPECT_TRUE(none.str().empty());
}

}  // namespace
}  // namespace cinelle::test
