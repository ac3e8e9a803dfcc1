// Watches the sink pads of the video and the audio sink, keeps what they
// play inside the clip, and numbers the pictures.
//
// Start: a system stream demuxer lands up to a second or more after a time
// it is asked to seek to (it looks for the pack clock, and the pictures of a
// pack are shown later than it), so the player seeks earlier than the frame
// it wants and the gate moves the start of the sinks' next segment up to
// that frame: the sinks skip what comes before it, and the frame is the
// first one shown, at once. The gate notes the first picture that reached
// the video sink, so that the player can tell whether it started early
// enough.
//
// Frame numbers: each picture is labelled with its frame number, which
// frameOf() reads back from the picture on screen. Pictures reach the sink
// one frame after the other, and their time stamps name the frame, except
// here and there in a system stream, where GStreamer gives two or three
// pictures in a row the stamp of the last of them. So a picture is the frame
// after the one before it; its stamp decides only for the first picture
// after a seek, and when three pictures in a row disagree with the count by
// the same number of frames (pictures that were never decoded).
//
// Stop: pictures after the clip's last frame, and sound after its middle,
// are held back, and the gate notes when the first such picture came (the
// last frame has just been shown). The demuxer is not told the stop: it ends
// a system stream at its own estimate of the duration, before the last
// pictures. A last frame before the frame of the last seek belongs to an
// earlier clip and is not applied.
//
// Streaming threads run the probes; the player's thread sets the start and
// the stop and reads the notes. A seek begins a new generation: what the
// pads pass before its flush belongs to the old one and is not noted.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "FrameClock.h"

namespace cinelle::player {

class SinkGate {
 public:
  SinkGate() = default;
  SinkGate(const SinkGate&) = delete;
  SinkGate& operator=(const SinkGate&) = delete;
  ~SinkGate() { detach(); }

  // Watch the sink pads of these elements (either may be null). Detach only
  // while no data flows (pipeline in NULL).
  void attach(GstElement* videoSink, GstElement* audioSink);
  void detach();

  // A new file: the notes start afresh with its first data; pictures are
  // numbered once its clock is known.
  void beginFile();
  void setClock(const FrameClock& clock);
  // Right before a flushing seek to `frame`: the segments after its flush
  // start inside that frame, the pictures before it are held back, and the
  // notes start afresh. Needs the clock.
  void beginSeek(int64_t frame);
  // The last frame played; -1 for none. Needs the clock.
  void setStop(int64_t frame);

  // Whether a picture came since the file or the seek began, and its stream time.
  bool firstPicture(int64_t* time) const;
  // Whether a picture after the stop came since then, and when
  // (g_get_monotonic_time).
  bool stopReached(int64_t* when) const;
  // The frame number the gate gave a picture, if it gave one.
  static bool frameOf(GstBuffer* picture, int64_t* frame);

 private:
  struct Pad {
    SinkGate* gate = nullptr;
    bool video = false;
    GstPad* pad = nullptr;
    gulong probe = 0;
    uint64_t generation = 0;
    bool moveStart = false;  // the next segment is the first after a seek's flush
    GstSegment segment{};
  };

  static GstPadProbeReturn onData(GstPad* pad, GstPadProbeInfo* info, gpointer data);
  GstPadProbeReturn onEvent(Pad& pad, GstPadProbeInfo* info);
  GstPadProbeReturn onBuffer(Pad& pad, GstPadProbeInfo* info, GstBuffer* buffer);
  int64_t number(int64_t time);
  bool stopApplies() const { return stopFrame_ >= 0 && stopFrame_ >= startFrame_; }
  void watch(GstElement* sink, bool video);

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Pad>> pads_;
  uint64_t generation_ = 0;
  FrameClock clock_;
  bool clockKnown_ = false;
  int64_t start_ = -1;  // stream time inside the frame sought to
  int64_t startFrame_ = -1;
  int64_t stopFrame_ = -1;
  int64_t stopTime_ = -1;  // inside the last frame, for the sound
  bool pictureSeen_ = false;
  int64_t firstPicture_ = 0;
  bool stopReached_ = false;
  int64_t stopReachedAt_ = 0;
  // Numbering: the last picture's number, and pictures in a row whose
  // stamps disagree with the count by `disagreement` frames.
  bool numbered_ = false;
  int64_t lastNumber_ = 0;
  int64_t disagreement_ = 0;
  int disagreeing_ = 0;
};

}  // namespace cinelle::player
