// Frame numbers and playback times. GStreamer positions are stream times in
// nanoseconds; a frame number is a display-order frame of the movie. Frame f
// starts at the time of the first picture plus f frame periods: the mapping
// never goes through the duration, which a video-only stream does not even
// report before it has been played through.
#pragma once

#include <cstdint>

namespace cinelle::player {

struct FrameClock {
  int64_t firstPicture = 0;  // stream time of frame 0, ns
  double rate = 30.0;        // frames per second

  // Start of frame f.
  int64_t startOf(int64_t frame) const;
  // A time well inside frame f (half a period after its start): seeking
  // there and cutting there are immune to rounding of the time stamps.
  int64_t insideOf(int64_t frame) const;
  // The frame shown at a stream time. A picture's time stamp may have been
  // moved up to half a period late by clipping, so a quarter period of
  // slack is added before rounding down.
  int64_t frameAt(int64_t streamTime) const;
  int64_t period() const;
};

// The hundredths of a decibel of a volume in [0, 1] (1 is full volume, 0 is
// -60 dB): trunc((volume - 1) x 6000).
int hundredthsOfDb(double volume);
// The linear factor of an attenuation in hundredths of a decibel, from 0
// (full volume) to -10000 (silence); false outside that range.
bool linearGain(int hundredths, double* gain);

}  // namespace cinelle::player
