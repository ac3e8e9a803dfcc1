// Plays a movie with sound, in real time, inside a window given by its X
// window id: one GStreamer playbin pipeline, a clip [start frame, end frame]
// played from a frame, once or in a loop, at a rate and a volume.
//
// Every call is made on one thread (the interpreter's), which also reads the
// pipeline's bus through poll(); GStreamer's threads only pass through the
// SinkGate. Failures after set-up never stop the caller: the last one is
// kept as text in status().
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FrameClock.h"
#include "MpegElements.h"
#include "SinkChoice.h"
#include "SinkGate.h"

namespace cinelle::player {

class MoviePlayer {
 public:
  enum class SetUp { kReady, kNoGStreamer, kNoVideoSink };

  MoviePlayer() = default;
  MoviePlayer(const MoviePlayer&) = delete;
  MoviePlayer& operator=(const MoviePlayer&) = delete;
  ~MoviePlayer() { tearDown(); }

  // An empty pipeline drawing into `window` (0: a window of its own), at
  // full volume and the nominal rate. A set-up pipeline is torn down first.
  SetUp setUp(uint64_t window);
  void tearDown();
  bool isSetUp() const { return pipeline_ != nullptr; }

  // Loads a movie and shows its first picture. frameCount and nominalRate
  // come from the movie's index. Afterwards attached() tells whether it has
  // pictures to show; missingElements() lists what GStreamer lacks for
  // MPEG-1 (shown to the user once per run by the caller).
  void load(const std::string& path, double frameCount, double nominalRate);
  bool attached() const { return attached_; }
  const std::vector<MissingElement>& missingElements() const { return missing_; }

  // Shows `frame` and makes it the next to play (accurately: the frame
  // asked for, not the key frame before it).
  void playFrom(int64_t frame);
  // Where a loop restarts.
  void setClipStart(int64_t frame);
  // The last frame played.
  void setClipEnd(int64_t frame);
  void setLooping(bool looping) { looping_ = looping; }

  void play();
  void pause();
  bool playing() const { return playing_; }
  // Reads the bus: the end of the clip (stop, or restart at the clip start
  // when looping) and errors.
  void poll();

  // The frame on screen, within [0, frameCount - 1]; the last answer when
  // nothing is shown.
  int frameOnScreen();

  // volume in [0, 1], as hundredths of a decibel (volume - 1) x 6000;
  // outside -10000..0 the volume is left as it was.
  void setVolume(double volume);
  // Frames per second; the playback rate is fps / nominal rate.
  void setFrameRate(double fps);
  // The size of the window the picture fills.
  void fitTo(int width, int height);

  const std::string& status() const { return status_; }

 private:
  void seekTo(int64_t frame);
  // Takes the loaded file through READY and prerolls it from its start
  // (also after an error); false if that fails.
  bool prerollFromStart();
  // The pipeline's state change, waited for: SUCCESS or NO_PREROLL, FAILURE,
  // or ASYNC when it took longer than timeout.
  GstStateChangeReturn waitForPreroll(GstClockTime timeout);
  // Empties the bus; true when it held an error. *ended: an error or the end.
  bool drainBus(bool* ended);
  bool sampleTime(int64_t* time, double* rate, int64_t* frame = nullptr) const;
  int64_t clampFrame(int64_t frame) const;
  void applySize();

  GstElement* pipeline_ = nullptr;
  GstBus* bus_ = nullptr;
  VideoSinkChoice video_;
  GstElement* audio_ = nullptr;
  SinkGate gate_;
  uint64_t window_ = 0;

  bool attached_ = false;
  bool playing_ = false;
  bool looping_ = false;
  FrameClock clock_;
  double frameCount_ = 0;
  double nominalRate_ = 0;
  double playRate_ = 1.0;
  int64_t clipStart_ = 0;
  int64_t clipEnd_ = -1;  // none
  int currentFrame_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::vector<MissingElement> missing_;
  std::string status_;
};

}  // namespace cinelle::player
