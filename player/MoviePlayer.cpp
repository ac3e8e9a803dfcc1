#include "MoviePlayer.h"

#include <gst/video/videooverlay.h>

#include <algorithm>
#include <cmath>

namespace cinelle::player {
namespace {

constexpr GstClockTime kLoadTimeout = 10 * GST_SECOND;
constexpr GstClockTime kSeekTimeout = 5 * GST_SECOND;
// How much earlier than the frame the second try of a seek starts; each
// further try doubles it. A system stream demuxer lands about a second
// late, then at the next key picture.
constexpr int64_t kFirstMargin = 3 * GST_SECOND / 2;
// playbin's flag for subtitles, which a movie of ours never has.
constexpr guint kPlayFlagText = 1u << 2;
// playbin's flag for deinterlacing interlaced pictures before the sink. Its
// deinterlacer makes a picture of each field, twice as many pictures as
// frames: counted as frames, they made playFrom f of an interlaced MPEG-2
// movie show frame f / 2, and each is another picture than the frame's.
// Frames go to the sink whole, both fields woven as the decoder's snapshots
// have them.
constexpr guint kPlayFlagDeinterlace = 1u << 9;

bool gstreamerReady() {
  static const bool ready = gst_init_check(nullptr, nullptr, nullptr);
  return ready;
}

void setIfPresent(GstElement* element, const char* property, gboolean value) {
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), property))
    g_object_set(element, property, value, nullptr);
}

std::string errorText(GstMessage* message) {
  GError* error = nullptr;
  gst_message_parse_error(message, &error, nullptr);
  std::string text = error ? error->message : "GStreamer error";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

MoviePlayer::SetUp MoviePlayer::setUp(uint64_t window) {
  tearDown();
  if (!gstreamerReady()) return SetUp::kNoGStreamer;
  GstElement* playbin = gst_element_factory_make("playbin", "xplayer");
  if (!playbin) return SetUp::kNoGStreamer;
  video_ = chooseVideoSink();
  if (!video_.sink) {
    gst_object_unref(gst_object_ref_sink(playbin));
    return SetUp::kNoVideoSink;
  }
  pipeline_ = GST_ELEMENT(gst_object_ref_sink(playbin));
  bus_ = gst_element_get_bus(pipeline_);
  audio_ = chooseAudioSink();

  // The sink leaves the window's input to Tk (selecting pointer events
  // there would fail for a second client) and fills it, as the picture
  // canvas is the movie's size times the zoom.
  setIfPresent(video_.sink, "handle-events", FALSE);
  setIfPresent(video_.sink, "force-aspect-ratio", FALSE);
  window_ = window;
  g_object_set(pipeline_, "video-sink", video_.element, nullptr);
  if (audio_) g_object_set(pipeline_, "audio-sink", audio_, nullptr);
  guint flags = 0;
  g_object_get(pipeline_, "flags", &flags, nullptr);
  g_object_set(pipeline_, "flags", flags & ~(kPlayFlagText | kPlayFlagDeinterlace), nullptr);
  gate_.attach(video_.sink, audio_);
  playRate_ = 1.0;
  applySize();
  return SetUp::kReady;
}

void MoviePlayer::tearDown() {
  attached_ = false;
  playing_ = false;
  if (!pipeline_) return;
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  // Sinks playbin has not taken in yet are still in READY.
  gst_element_set_state(video_.element, GST_STATE_NULL);
  gst_element_set_state(video_.sink, GST_STATE_NULL);
  if (audio_) gst_element_set_state(audio_, GST_STATE_NULL);
  gate_.detach();
  gst_object_unref(bus_);
  gst_object_unref(pipeline_);
  gst_object_unref(video_.element);
  gst_object_unref(video_.sink);
  if (audio_) gst_object_unref(audio_);
  pipeline_ = nullptr;
  bus_ = nullptr;
  video_ = {};
  audio_ = nullptr;
}

void MoviePlayer::load(const std::string& path, double frameCount, double nominalRate) {
  attached_ = false;
  playing_ = false;
  frameCount_ = std::isfinite(frameCount) ? std::clamp(frameCount, 0.0, 2147483647.0) : 0.0;
  nominalRate_ = nominalRate;
  currentFrame_ = 0;
  clipStart_ = 0;
  clipEnd_ = -1;
  if (!pipeline_) return;
  missing_ = missingMpegElements();
  // READY rather than NULL: the sinks keep their devices.
  gst_element_set_state(pipeline_, GST_STATE_READY);
  GError* error = nullptr;
  gchar* uri = gst_filename_to_uri(path.c_str(), &error);
  if (!uri) {
    status_ = error ? error->message : "no such file";
    if (error) g_error_free(error);
    return;
  }
  g_object_set(pipeline_, "uri", uri, nullptr);
  g_free(uri);
  gate_.beginFile();
  gate_.setStop(-1);
  int64_t first = 0;
  double rate = 0;
  if (!prerollFromStart() || !sampleTime(&first, &rate)) {
    if (status_.empty()) status_ = "no picture to show";
    gst_element_set_state(pipeline_, GST_STATE_READY);
    return;
  }
  // The stream's own rate is exact (30000/1001); the index's is rounded.
  clock_.firstPicture = first;
  clock_.rate = rate > 0 ? rate : nominalRate >= 1 && nominalRate <= 1000 ? nominalRate : 30.0;
  gate_.setClock(clock_);
  attached_ = true;
}

void MoviePlayer::playFrom(int64_t frame) { seekTo(clampFrame(frame)); }

void MoviePlayer::setClipStart(int64_t frame) { clipStart_ = clampFrame(frame); }

void MoviePlayer::setClipEnd(int64_t frame) {
  clipEnd_ = std::max<int64_t>(frame, 0);
  if (attached_) gate_.setStop(clipEnd_);
}

void MoviePlayer::play() {
  if (!attached_) return;
  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    status_ = "cannot play";
    return;
  }
  playing_ = true;
}

void MoviePlayer::pause() {
  if (!playing_) return;
  gst_element_set_state(pipeline_, GST_STATE_PAUSED);
  playing_ = false;
}

void MoviePlayer::poll() {
  if (!pipeline_) return;
  bool ended = false;
  const bool failed = drainBus(&ended);
  // The picture after the stop came right after the last one was shown;
  // that one stays for its period.
  int64_t reached = 0;
  if (playing_ && gate_.stopReached(&reached) &&
      g_get_monotonic_time() - reached >= static_cast<int64_t>(clock_.period() / 1000 / playRate_))
    ended = true;
  if (!ended || !playing_) return;
  if (looping_ && !failed) {
    seekTo(clipStart_);
    return;
  }
  gst_element_set_state(pipeline_, GST_STATE_PAUSED);
  playing_ = false;
  // A loaded machine drops late pictures, the last one too: the clip's last
  // frame is shown all the same.
  const int64_t last = clampFrame(clipEnd_);
  if (!failed && clipEnd_ >= 0 && frameOnScreen() != last) seekTo(last);
}

int MoviePlayer::frameOnScreen() {
  int64_t time = 0;
  int64_t frame = 0;
  if (attached_ && sampleTime(&time, nullptr, &frame))
    currentFrame_ = static_cast<int>(clampFrame(frame));
  return currentFrame_;
}

void MoviePlayer::setVolume(double volume) {
  double gain = 1.0;
  if (!linearGain(hundredthsOfDb(volume), &gain)) {
    status_ = "volume out of range";
    return;
  }
  if (pipeline_) g_object_set(pipeline_, "volume", gain, nullptr);
}

void MoviePlayer::setFrameRate(double fps) {
  if (nominalRate_ == 0) nominalRate_ = 30.0;
  const double rate = fps / nominalRate_;
  if (!std::isfinite(rate) || rate <= 0) {
    status_ = "rate out of range";
    return;
  }
  playRate_ = rate;
  // The new rate applies from the picture on screen on.
  if (attached_) seekTo(frameOnScreen());
}

void MoviePlayer::fitTo(int width, int height) {
  width_ = width;
  height_ = height;
  if (!pipeline_) return;
  applySize();
  if (attached_ && video_.scaleCaps && !playing_) seekTo(frameOnScreen());
  gst_video_overlay_expose(GST_VIDEO_OVERLAY(video_.sink));
}

void MoviePlayer::applySize() {
  if (!video_.scaleCaps || width_ <= 0 || height_ <= 0) return;
  GstCaps* caps =
      gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, width_, "height", G_TYPE_INT, height_,
                          "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
  g_object_set(video_.scaleCaps, "caps", caps, nullptr);
  gst_caps_unref(caps);
}

// A seek lands on the frame asked for only when decoding starts at a key
// picture before it. The video-only parser finds that picture itself; the
// system stream demuxer lands late, so the seek is tried again from further
// back until the first picture decoded comes no later than the frame. The
// sinks skip the pictures before the frame (SinkGate).
void MoviePlayer::seekTo(int64_t frame) {
  if (!attached_) return;
  if (playing_) gst_element_set_state(pipeline_, GST_STATE_PAUSED);
  const int64_t target = clock_.insideOf(frame);
  const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
  for (int64_t margin = 0;; margin = margin ? 2 * margin : kFirstMargin) {
    const int64_t start = std::max<int64_t>(target - margin, 0);
    drainBus(nullptr);
    gate_.beginSeek(frame);
    if (!gst_element_seek(pipeline_, playRate_, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, start,
                          GST_SEEK_TYPE_NONE, -1)) {
      status_ = "cannot seek";
      break;
    }
    const GstStateChangeReturn prerolled = waitForPreroll(kSeekTimeout);
    // Too slow a machine gets no further tries, each slower than the last.
    if (prerolled == GST_STATE_CHANGE_ASYNC) break;
    // Landing after the last picture is an error (no picture decoded),
    // after which the pipeline takes no further seek: it starts afresh.
    if (prerolled == GST_STATE_CHANGE_FAILURE && !prerollFromStart()) break;
    int64_t first = 0;
    if (prerolled != GST_STATE_CHANGE_FAILURE && gate_.firstPicture(&first) && first <= target)
      break;
    if (start == 0) break;
  }
  drainBus(nullptr);
  if (playing_) gst_element_set_state(pipeline_, GST_STATE_PLAYING);
}

bool MoviePlayer::prerollFromStart() {
  gst_element_set_state(pipeline_, GST_STATE_READY);
  drainBus(nullptr);
  // Going through READY, playbin may take the sink through NULL, where it
  // forgets the window.
  if (window_)
    gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(video_.sink),
                                        static_cast<guintptr>(window_));
  gst_element_set_state(pipeline_, GST_STATE_PAUSED);
  const GstStateChangeReturn prerolled = waitForPreroll(kLoadTimeout);
  return prerolled != GST_STATE_CHANGE_FAILURE && prerolled != GST_STATE_CHANGE_ASYNC;
}

GstStateChangeReturn MoviePlayer::waitForPreroll(GstClockTime timeout) {
  const GstStateChangeReturn result = gst_element_get_state(pipeline_, nullptr, nullptr, timeout);
  if (result == GST_STATE_CHANGE_SUCCESS || result == GST_STATE_CHANGE_NO_PREROLL) return result;
  drainBus(nullptr);
  if (status_.empty())
    status_ = result == GST_STATE_CHANGE_ASYNC ? "timed out" : "cannot play the file";
  return result;
}

bool MoviePlayer::drainBus(bool* ended) {
  bool failed = false;
  while (GstMessage* message = gst_bus_pop(bus_)) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
      status_ = errorText(message);
      failed = true;
      if (ended) *ended = true;
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
      if (ended) *ended = true;
    }
    gst_message_unref(message);
  }
  return failed;
}

// Stream time of the picture on screen, the stream's frame rate, and the
// picture's frame number (the gate's, else from its time).
bool MoviePlayer::sampleTime(int64_t* time, double* rate, int64_t* frame) const {
  GstSample* sample = nullptr;
  g_object_get(video_.sink, "last-sample", &sample, nullptr);
  if (!sample) return false;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  const GstSegment* segment = gst_sample_get_segment(sample);
  guint64 magnitude = 0;
  const int sign = buffer && segment && GST_BUFFER_PTS_IS_VALID(buffer)
                       ? gst_segment_to_stream_time_full(segment, GST_FORMAT_TIME,
                                                         GST_BUFFER_PTS(buffer), &magnitude)
                       : 0;
  *time = sign >= 0 ? static_cast<int64_t>(magnitude) : -static_cast<int64_t>(magnitude);
  if (frame && !(buffer && SinkGate::frameOf(buffer, frame))) *frame = clock_.frameAt(*time);
  if (rate) {
    int n = 0, d = 0;
    GstCaps* caps = gst_sample_get_caps(sample);
    const GstStructure* s =
        caps && gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    *rate = s && gst_structure_get_fraction(s, "framerate", &n, &d) && n > 0 && d > 0
                ? double(n) / d
                : 0.0;
  }
  gst_sample_unref(sample);
  return sign != 0;
}

int64_t MoviePlayer::clampFrame(int64_t frame) const {
  const int64_t last = frameCount_ >= 1 ? static_cast<int64_t>(frameCount_) - 1 : 0;
  return std::clamp<int64_t>(frame, 0, std::max<int64_t>(last, 0));
}

}  // namespace cinelle::player
