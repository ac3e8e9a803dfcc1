/*
 * Converts between frame numbers and nanosecond stream times by floating-point arithmetic with the
 * rate, rounded to whole nanoseconds, and maps volumes to linear gains.
 */
#include "FrameClock.h"

#include <cmath>

namespace cinelle::player {
namespace {
constexpr double kSecond = 1e9;
}

int64_t FrameClock::startOf(int64_t frame) const {
  return firstPicture + std::llround(static_cast<double>(frame) * kSecond / rate);
}

int64_t FrameClock::insideOf(int64_t frame) const {
  return firstPicture + std::llround((static_cast<double>(frame) + 0.5) * kSecond / rate);
}

int64_t FrameClock::frameAt(int64_t streamTime) const {
  const double frames = static_cast<double>(streamTime - firstPicture) * rate / kSecond;
  // At 25 fps, 30 ms is 0.75 frames; adding 0.25 gives 1.0, so this returns frame 1.
  return static_cast<int64_t>(std::floor(frames + 0.25));
}

int64_t FrameClock::period() const { return std::llround(kSecond / rate); }

int hundredthsOfDb(double volume) {
  // Far outside the range either way; kept inside int.
  const double value = std::trunc((volume - 1.0) * 6000.0);
  // Volume 0.5 gives -3000; NaN fails this test and becomes the lowest value.
  if (!(value > -1e9)) return -1000000000;
  return value < 1e9 ? static_cast<int>(value) : 1000000000;
}

bool linearGain(int hundredths, double* gain) {
  // -3000 gives 10^-1.5, about 0.032; -10000 becomes exactly 0 rather than 10^-5.
  if (hundredths > 0 || hundredths < -10000) return false;
  *gain = hundredths == -10000 ? 0.0 : std::pow(10.0, hundredths / 2000.0);
  return true;
}

}  // namespace cinelle::player
