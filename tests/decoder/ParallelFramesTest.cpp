// Frames decoded on several threads: every frame in display order with the
// bytes one thread gives, a stop asked for by the receiver, and the first
// frame that cannot be decoded.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "CorpusUtil.h"
#include "Decoder.h"
#include "ErrorList.h"
#include "ParallelFrames.h"

namespace cinelle::test {
namespace {

struct Opened {
  Movie movie;
  MovieIndex* index = nullptr;
};

Opened open(const std::string& path) {
  Opened m;
  m.movie.open(path, IndexPolicy::IgnoreFile);
  m.index = &m.movie.index();
  ErrorList::clear();
  return m;
}

// The three planes of a frame.
std::vector<uint8_t> planes(const YUVFrame& f) {
  const size_t luma = size_t(f.width) * size_t(f.height);
  std::vector<uint8_t> bytes(f.y.get(), f.y.get() + luma);
  bytes.insert(bytes.end(), f.cb.get(), f.cb.get() + luma / 4);
  bytes.insert(bytes.end(), f.cr.get(), f.cr.get() + luma / 4);
  return bytes;
}

// Sequential decoding on this thread: the frames, or up to the first that fails.
std::vector<std::vector<uint8_t>> sequential(const std::string& path, int& failed) {
  Opened m = open(path);
  std::vector<std::vector<uint8_t>> frames;
  failed = -1;
  for (int n = 0; n < m.index->nFrames(); ++n) {
    const YUVFrame* f = m.movie.decoder().frame(n);
    if (!f) {
      failed = n;
      break;
    }
    frames.push_back(planes(*f));
  }
  return frames;
}

TEST(ParallelFrames, SameFramesInOrderOnAnyNumberOfThreads) {
  // 300 frames in 25 closed GOPs, and 120 frames in open GOPs whose leading B
  // pictures reach into the GOP before a run.
  for (const std::string& path : {findStream("idx344"), findStream("open-gop,bframes", 352, 240)}) {
    ASSERT_FALSE(path.empty());
    int failed;
    const auto want = sequential(path, failed);
    ASSERT_EQ(failed, -1);
    for (int threads : {1, 2, 3, 5}) {
      Opened m = open(path);
      std::vector<int> order;
      ParallelFrames work;
      work.deliver = [&](int n, const YUVFrame& f) {
        EXPECT_EQ(planes(f), want.at(size_t(n)))
            << path << " frame " << n << " on " << threads << " threads";
        order.push_back(n);
        return true;
      };
      EXPECT_EQ(decodeFramesInParallel(m.movie, 0, m.index->nFrames() - 1, threads, work), -1);
      ASSERT_EQ(order.size(), want.size());
      for (size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], int(i));
      // The B pictures' frames left the movie's decoder once delivered:
      // asked for again, last to first, they are decoded again to the same bytes.
      for (int n = m.index->nFrames() - 1; n >= 0; --n) {
        const YUVFrame* f = m.movie.decoder().frame(n);
        ASSERT_NE(f, nullptr) << path << " frame " << n;
        ASSERT_EQ(planes(*f), want[size_t(n)]) << path << " frame " << n << " asked for again";
      }
    }
  }
}

// The next run's first picture reaches the thread of the run before from the
// thread that decoded it: a decoder takes a frame another decoder of the same
// movie made as it is, and the leading B pictures predicted from it come out
// as on one thread; a picture with a frame already, or a frame of another
// size, is refused.
TEST(ParallelFrames, AFrameFromAnotherDecoderOfTheMovie) {
  const std::string path = findStream("open-gop,bframes", 352, 240);
  ASSERT_FALSE(path.empty());
  int failed;
  const auto want = sequential(path, failed);
  Opened made = open(path);
  Opened taking = open(path);
  // The I picture of the second GOP, shown after leading B pictures.
  FrameDecoder& decoder = taking.movie.decoder();
  const GOPHeader& second = taking.index->gops.entries.at(1);
  int opening = -1;
  for (int n = second.range.first; n <= second.range.last && opening < 0; ++n) {
    const PictureHeader* p = decoder.pictures().picture(n, PictureRead::HeaderOnly);
    if (p && p->type == kIPicture) opening = n;
  }
  ASSERT_GT(opening, second.range.first) << "the GOP has leading B pictures";

  const std::shared_ptr<const YUVFrame> frame = made.movie.decoder().keepFrame(opening);
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(decoder.adoptFrame(opening, frame));
  EXPECT_EQ(decoder.frame(opening), frame.get()) << "taken, not decoded again";
  for (int n = second.range.first; n < opening; ++n) {
    const YUVFrame* f = decoder.frame(n);
    ASSERT_NE(f, nullptr) << n;
    EXPECT_EQ(planes(*f), want.at(size_t(n))) << "leading frame " << n;
  }
  EXPECT_FALSE(decoder.adoptFrame(opening, frame)) << "the picture has its frame";
  EXPECT_EQ(decoder.frame(opening), frame.get());

  const auto other = std::make_shared<const YUVFrame>(frame->width + 16, frame->height);
  const int next = second.range.last + 1;
  EXPECT_FALSE(decoder.adoptFrame(next, other)) << "another size";
  const YUVFrame* decoded = decoder.frame(next);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(planes(*decoded), want.at(size_t(next)));
}

// One thread decodes on the calling thread; two hand frames over between threads.
TEST(ParallelFrames, ARangeAndAStop) {
  const std::string path = findStream("idx344");
  int failed;
  const auto want = sequential(path, failed);
  for (int threads : {1, 2}) {
    Opened m = open(path);
    int delivered = 0;
    ParallelFrames work;
    work.deliver = [&](int n, const YUVFrame& f) {
      EXPECT_EQ(n, 101 + delivered) << threads << " threads";
      EXPECT_EQ(planes(f), want.at(size_t(n))) << threads << " threads";
      return ++delivered < 150;  // the receiver stops the run part-way
    };
    EXPECT_EQ(decodeFramesInParallel(m.movie, 101, 290, threads, work), -2);
    EXPECT_EQ(delivered, 150) << threads << " threads";
  }
}

TEST(ParallelFrames, TheFirstFrameThatCannotBeDecoded) {
  const std::string path = findStream("truncated", 0, 0, "");
  ASSERT_FALSE(path.empty());
  int failed;
  const auto want = sequential(path, failed);
  ASSERT_GE(failed, 0) << "the truncated stream decodes to its end";
  for (int threads : {1, 2}) {
    Opened m = open(path);
    int delivered = 0;
    ParallelFrames work;
    work.deliver = [&](int n, const YUVFrame& f) {
      EXPECT_EQ(planes(f), want.at(size_t(n))) << threads << " threads";
      ++delivered;
      return true;
    };
    EXPECT_EQ(decodeFramesInParallel(m.movie, 0, m.index->nFrames() - 1, threads, work), failed);
    EXPECT_EQ(delivered, failed) << threads << " threads";
  }
}

}  // namespace
}  // namespace cinelle::test
