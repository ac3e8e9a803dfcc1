// The owner of an open movie: each index policy, movies that cannot be
// opened, a decoder of another thread on the same index, a move, and the
// decoder's store keeping the GOPs of held pictures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "CorpusUtil.h"
#include "Decoder.h"
#include "ErrorList.h"
#include "Movie.h"
#include "Settings.h"

namespace cinelle::test {
namespace {

namespace fs = std::filesystem;

// A copy of a small corpus movie in a folder of its own, which is also the
// data folder, so that index files land there.
class MovieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string source = findStream("idx344");
    ASSERT_FALSE(source.empty());
    char dirTemplate[] = "/tmp/cinelle-movie-XXXXXX";
    ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
    dir = dirTemplate;
    movie = dir + "/movie.mpg";
    fs::copy_file(source, movie);
    ::setenv("CINELLE_PRO_DATA", dir.c_str(), 1);
    clearRegistryCache();
    ErrorList::clear();
  }
  void TearDown() override {
    ::unsetenv("CINELLE_PRO_DATA");
    clearRegistryCache();
    fs::remove_all(dir);
    ErrorList::clear();
  }
  std::string indexFile() const { return dir + "/movie.idx"; }

  std::string dir, movie;
};

// The luminance of a frame, or empty when it cannot be decoded.
std::vector<uint8_t> luma(Movie& m, int frame) {
  const YUVFrame* f = m.decoder().frame(frame);
  if (!f) return {};
  return std::vector<uint8_t>(f->y.get(), f->y.get() + size_t(f->width) * size_t(f->height));
}

TEST_F(MovieTest, UseFileSavesTheIndexFileAndLoadsItNextTime) {
  Movie first;
  ASSERT_TRUE(first.open(movie, IndexPolicy::UseFile)) << ErrorList::drain();
  EXPECT_TRUE(fs::exists(indexFile()));
  EXPECT_EQ(first.indexNotice(), "");
  const int frames = first.nFrames();
  ASSERT_GT(frames, 0);

  Movie second;
  ASSERT_TRUE(second.open(movie, IndexPolicy::UseFile));
  EXPECT_EQ(second.nFrames(), frames);
  EXPECT_EQ(luma(second, frames - 1), luma(first, frames - 1));
  EXPECT_FALSE(luma(second, frames - 1).empty());

  // A damaged index file (its head ours, the rest not) is named, and the
  // index built anew. A file whose head is not ours is someone else's: it is
  // left alone (the index goes to the cache).
  std::string head(8, '\0');
  std::ifstream(indexFile(), std::ios::binary).read(head.data(), 8);
  std::ofstream(indexFile(), std::ios::binary | std::ios::trunc) << head << "not an index";
  Movie third;
  ASSERT_TRUE(third.open(movie, IndexPolicy::UseFile));
  EXPECT_NE(third.indexNotice().find("The index file `" + indexFile() + "' cannot be used"),
            std::string::npos)
      << third.indexNotice();
  EXPECT_EQ(third.nFrames(), frames);
}

TEST_F(MovieTest, IgnoreFileBuildsTheIndexAndWritesNone) {
  Movie m;
  ASSERT_TRUE(m.open(movie, IndexPolicy::IgnoreFile));
  EXPECT_GT(m.nFrames(), 0);
  EXPECT_FALSE(fs::exists(indexFile()));
  EXPECT_FALSE(luma(m, 0).empty()) << "the decoder is installed";
}

TEST_F(MovieTest, EmptyLeavesTheIndexToTheCaller) {
  Movie m;
  ASSERT_TRUE(m.open(movie, IndexPolicy::Empty));
  EXPECT_TRUE(m.isOpen());
  EXPECT_EQ(m.nFrames(), 0);
  EXPECT_TRUE(luma(m, 0).empty());
  m.index().genIndex(nullptr, nullptr, 25);
  EXPECT_GT(m.nFrames(), 0);
  EXPECT_FALSE(luma(m, 0).empty());
  EXPECT_FALSE(fs::exists(indexFile()));
}

TEST_F(MovieTest, WhatIsNoMovieLeavesItClosedWithTheReason) {
  const std::string text = dir + "/text.mpg";
  std::ofstream(text) << "no start codes here\n";
  struct Case {
    std::string path, reason;
  } cases[] = {
      {text, "`" + text + "' is not an MPEG stream."},
      {dir, "is a folder, not a file."},
      {dir + "/missing.mpg", "cannot open file"},
  };
  for (const Case& c : cases) {
    Movie m;
    ASSERT_TRUE(m.open(movie, IndexPolicy::IgnoreFile));
    ErrorList::clear();
    EXPECT_FALSE(m.open(c.path, IndexPolicy::UseFile)) << c.path;
    EXPECT_FALSE(m.isOpen()) << "the movie open before is closed too";
    EXPECT_NE(ErrorList::drain().find(c.reason), std::string::npos) << c.path;
  }
}

TEST_F(MovieTest, ADecoderWithItsOwnReaderSharesTheIndexAndAMoveKeepsTheMovie) {
  Movie m;
  ASSERT_TRUE(m.open(movie, IndexPolicy::IgnoreFile));
  const int last = m.nFrames() - 1;
  std::vector<uint8_t> lastLuma = luma(m, last), fifthLuma = luma(m, 5);
  ASSERT_FALSE(lastLuma.empty());
  {
    VideoDemuxRdBitStream reader(movie);
    FrameDecoder own(m.index(), reader);
    const YUVFrame* f = own.frame(last);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f, m.decoder().frame(last)) << "each decoder keeps frames of its own";
    EXPECT_EQ(std::vector<uint8_t>(f->y.get(), f->y.get() + lastLuma.size()), lastLuma);
  }

  Movie moved = std::move(m);
  EXPECT_FALSE(m.isOpen());
  EXPECT_EQ(luma(moved, 5), fifthLuma);
  Movie again = std::move(moved);
  EXPECT_EQ(again.nFrames(), last + 1);
  EXPECT_EQ(luma(again, last), lastLuma);
}

// The store keeps two GOPs: a held picture's GOP stays while others come and
// go, and when both are held a third GOP cannot come in until one is let go.
TEST_F(MovieTest, TheStoreKeepsTheGopsOfHeldPictures) {
  Movie m;
  ASSERT_TRUE(m.open(movie, IndexPolicy::IgnoreFile));
  const auto& gops = m.index().gops.entries;
  ASSERT_GE(gops.size(), 3u);
  const int first = gops[0].range.first, second = gops[1].range.first, third = gops[2].range.first;
  PictureStore& store = m.decoder().pictures();

  PictureHeader* held = store.picture(first, PictureRead::HeaderOnly);
  ASSERT_NE(held, nullptr);
  {
    const PictureStore::Hold hold(store, held);
    ASSERT_NE(store.picture(second, PictureRead::HeaderOnly), nullptr);
    PictureHeader* late = store.picture(third, PictureRead::Macroblocks);
    ASSERT_NE(late, nullptr) << "the GOP not held makes room";
    EXPECT_TRUE(store.holdsFrame(first));
    EXPECT_FALSE(store.holdsFrame(second));
    EXPECT_EQ(store.picture(first, PictureRead::HeaderOnly), held) << "kept where it was";

    const PictureStore::Hold both(store, late);
    EXPECT_EQ(store.picture(second, PictureRead::HeaderOnly), nullptr) << "both slots held";
    EXPECT_EQ(m.decoder().frame(second), nullptr);
  }
  ASSERT_NE(m.decoder().frame(second), nullptr) << "released, the GOP comes in again";
  EXPECT_TRUE(store.holdsFrame(second));
  Movie fresh;
  ASSERT_TRUE(fresh.open(movie, IndexPolicy::IgnoreFile));
  EXPECT_EQ(luma(m, second), luma(fresh, second));
}

}  // namespace
}  // namespace cinelle::test
