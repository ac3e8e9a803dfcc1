// Watches the sink pads of the video and the audio sink and keeps what they
// play inside the clip.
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
// Stop: pictures and sound at or after the stop are held back, and the gate
// notes when the first such picture came (the one before it has just been
// shown). The demuxer is not told the stop: it ends a system stream at its
// own estimate of the duration, before the last pictures. A stop at or
// before the frame of the last seek belongs to an earlier clip and is not
// applied.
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

  // A new file: the notes start afresh with its first data.
  void beginFile();
  // Right before a flushing seek: the segments after its flush start at
  // `start` (stream time, ns), and the notes start afresh.
  void beginSeek(int64_t start);
  // Stream time from which nothing is played; -1 for none.
  void setStop(int64_t stop);

  // Whether a picture came since the file or the seek began, and its stream time.
  bool firstPicture(int64_t* time) const;
  // Whether a picture at or after the stop came since then, and when
  // (g_get_monotonic_time).
  bool stopReached(int64_t* when) const;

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
  GstPadProbeReturn onBuffer(Pad& pad, GstBuffer* buffer);
  void watch(GstElement* sink, bool video);

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Pad>> pads_;
  uint64_t generation_ = 0;
  int64_t start_ = -1;
  int64_t stop_ = -1;
  bool pictureSeen_ = false;
  int64_t firstPicture_ = 0;
  bool stopReached_ = false;
  int64_t stopReachedAt_ = 0;
};

}  // namespace cinelle::player
