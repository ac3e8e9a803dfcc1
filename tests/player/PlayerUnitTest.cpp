// Frame and time arithmetic of the player, and the volume scale.
#include <gtest/gtest.h>

#include "FrameClock.h"

namespace cinelle::player {
namespace {

TEST(FrameClock, FramesOfAVideoOnlyAndASystemStream) {
  // 30000/1001 from 0; 25 from the first picture of a system stream at 0.54 s.
  const FrameClock ntsc{0, 30000.0 / 1001.0};
  const FrameClock pal{540000000, 25.0};
  struct Case {
    const FrameClock& clock;
    int64_t frame, start;
  } cases[] = {{ntsc, 0, 0},           {ntsc, 1, 33366667},
               {ntsc, 53, 1768433333}, {ntsc, 17982, 599999400000},
               {pal, 0, 540000000},    {pal, 99, 4500000000}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.clock.startOf(c.frame), c.start) << c.frame;
    // A time stamp a little early or late, and one moved up to half a
    // period by clipping, still name the frame.
    for (int64_t offset : {int64_t{-1000}, int64_t{0}, int64_t{1000}, c.clock.period() / 2})
      EXPECT_EQ(c.clock.frameAt(c.start + offset), c.frame) << c.frame << " " << offset;
    EXPECT_NEAR(c.clock.insideOf(c.frame), c.start + c.clock.period() / 2, 1) << c.frame;
  }
  EXPECT_EQ(pal.frameAt(0), -14);  // before the first picture
}

TEST(FrameClock, VolumeInHundredthsOfADecibel) {
  struct Case {
    double volume;
    int hundredths;
    bool accepted;
    double gain;
  } cases[] = {{1.0, 0, true, 1.0},      {0.5, -3000, true, 0.0316228}, {0.0, -6000, true, 0.001},
               {0.99999, -0, true, 1.0}, {-0.6666667, -10000, true, 0}, {-1.0, -12000, false, 0},
               {1.5, 3000, false, 0},    {1e300, 1000000000, false, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(hundredthsOfDb(c.volume), c.hundredths) << c.volume;
    double gain = -1;
    EXPECT_EQ(linearGain(c.hundredths, &gain), c.accepted) << c.volume;
    if (c.accepted) {
      EXPECT_NEAR(gain, c.gain, 1e-6) << c.volume;
    }
  }
}

}  // namespace
}  // namespace cinelle::player
