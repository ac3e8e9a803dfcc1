// Every frame of every corpus stream decoded by `cinelle frames` against
// ffmpeg's decoding of the same stream. The truncating inverse DCT makes
// small differences; the pictures must still agree closely.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "CorpusUtil.h"

namespace cinelle::test {
namespace {

struct Figures {
  int frames = 0, iFrames = 0;
  double minI = 99, minY = 99, meanY = 0, meanCb = 0, meanCr = 0;
};

class FfmpegCompare : public ::testing::TestWithParam<CorpusEntry> {};

TEST_P(FfmpegCompare, FramesAgreeWithFfmpeg) {
  const CorpusEntry& e = GetParam();
  const std::vector<ProbeFrame> probe = probeFrames(e);
  ASSERT_FALSE(probe.empty()) << e.name << ": no ffprobe listing";

  // Frames both decoders give in the same order: up to the first change of
  // picture size (ffmpeg rescales after it) and, in a truncated stream,
  // before ffmpeg's last frame (it flushes the last reference picture in
  // place of the lost B pictures).
  int compare = int(probe.size());
  for (int i = 1; i < int(probe.size()); ++i)
    if (probe[i].width != probe[0].width || probe[i].height != probe[0].height) {
      compare = i - 1;  // ffmpeg drops the reference frame that precedes the change
      break;
    }
  if (e.has("truncated")) compare = int(probe.size()) - 1;
  ASSERT_GT(compare, 0);

  int status = 0;
  const Y4mStream ours = readY4mFromCommand(
      quote(CINELLE_BIN) + " frames " + quote(e.path()) + " --to " + std::to_string(compare - 1), status);
  ASSERT_EQ(status, 0) << e.name;
  ASSERT_TRUE(ours.ok) << e.name;
  EXPECT_EQ(ours.width, e.width);
  EXPECT_EQ(ours.height, e.height);
  ASSERT_EQ(int(ours.frames.size()), compare);

  const Y4mStream ref = readY4mFromCommand("ffmpeg -v error -nostdin -i " + quote(e.path()) +
                                               " -map 0:v:0 -fps_mode passthrough -pix_fmt yuv420p -f yuv4mpegpipe -",
                                           status);
  ASSERT_EQ(status, 0) << e.name;
  ASSERT_GE(int(ref.frames.size()), compare) << e.name;
  ASSERT_EQ(ref.width, ours.width);
  ASSERT_EQ(ref.height, ours.height);

  Figures f;
  for (int i = 0; i < compare; ++i) {
    const double y = psnr(ours.frames[i].y, ref.frames[i].y);
    const double cb = psnr(ours.frames[i].cb, ref.frames[i].cb);
    const double cr = psnr(ours.frames[i].cr, ref.frames[i].cr);
    ++f.frames;
    f.meanY += y;
    f.meanCb += cb;
    f.meanCr += cr;
    f.minY = std::min(f.minY, std::min(y, std::min(cb, cr)));
    if (probe[i].type == 'I') {
      ++f.iFrames;
      f.minI = std::min(f.minI, y);
      EXPECT_GE(y, 40.0) << e.name << " I frame " << i;
    }
    EXPECT_GE(y, 30.0) << e.name << " frame " << i;
    EXPECT_GE(cb, 30.0) << e.name << " frame " << i << " Cb";
    EXPECT_GE(cr, 30.0) << e.name << " frame " << i << " Cr";
  }
  f.meanY /= f.frames;
  f.meanCb /= f.frames;
  f.meanCr /= f.frames;
  EXPECT_GE(f.meanY, 36.0) << e.name;
  EXPECT_GE(f.meanCb, 36.0) << e.name;
  EXPECT_GE(f.meanCr, 36.0) << e.name;
  EXPECT_GT(f.iFrames, 0);
  std::printf("PSNR %-28s frames %4d  I min Y %5.2f  mean Y %5.2f Cb %5.2f Cr %5.2f  min %5.2f dB\n",
              e.name.c_str(), f.frames, f.minI, f.meanY, f.meanCb, f.meanCr, f.minY);
}

std::string name(const ::testing::TestParamInfo<CorpusEntry>& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Corpus, FfmpegCompare, ::testing::ValuesIn(videoStreams()), name);

// A frame the index has but no picture for is an error, not a silent gap:
// the truncated system stream lost the B pictures displayed before its last P.
TEST(FramesCommand, MissingFrameIsAnError) {
  const std::string movie = findStream("truncated,bframes", 0, 0, "");
  ASSERT_FALSE(movie.empty());
  int status = 0;
  const Y4mStream s = readY4mFromCommand(quote(CINELLE_BIN) + " frames " + quote(movie) + " 2>/dev/null", status);
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(s.frames.empty());
}

TEST(FramesCommand, RangeAndHeader) {
  const std::string movie = findStream("closed-gop,bframes", 352, 288);
  ASSERT_FALSE(movie.empty());
  int status = 0;
  const Y4mStream s =
      readY4mFromCommand(quote(CINELLE_BIN) + " frames " + quote(movie) + " --from 13 --to 17 -o -", status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(s.frames.size(), 5u);
  EXPECT_EQ(s.header, "YUV4MPEG2 W352 H288 F25:1 Ip A1:1 C420jpeg\n");
  const Y4mStream all = readY4mFromCommand(quote(CINELLE_BIN) + " frames " + quote(movie) + " --to 17", status);
  ASSERT_EQ(all.frames.size(), 18u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.frames[i].y, all.frames[13 + i].y) << i;

  readY4mFromCommand(quote(CINELLE_BIN) + " frames " + quote(movie) + " --from 5 --to 2 2>/dev/null", status);
  EXPECT_EQ(status, 2);  // a range that ends before it starts is a usage error
  readY4mFromCommand(quote(CINELLE_BIN) + " frames " + quote(movie) + " --to 100000 2>/dev/null", status);
  EXPECT_EQ(status, 1);
  readY4mFromCommand(quote(CINELLE_BIN) + " frames " + quote(movie) + " --from x 2>/dev/null", status);
  EXPECT_EQ(status, 2);
  readY4mFromCommand(quote(CINELLE_BIN) + " frames " + quote(corpusDir() + "/not_mpeg.txt") + " 2>/dev/null", status);
  EXPECT_EQ(status, 1);
}

}  // namespace
}  // namespace cinelle::test
