/*
 * Probes the sink pads of the video and audio sinks on GStreamer's streaming threads, and shares
 * with the control thread, under one mutex, a seek start, a stop frame and a frame clock. A
 * generation counter, bumped by beginFile and beginSeek, leaves each pad ungated until a stream
 * start or flush stop brings it up to date. After a flushing seek the segment start moves to the
 * seek's time, and each picture is numbered, tagged with its frame and dropped outside the clip.
 */
#include "SinkGate.h"

namespace cinelle::player {

void SinkGate::attach(GstElement* videoSink, GstElement* audioSink) {
  if (videoSink) watch(videoSink, true);
  if (audioSink) watch(audioSink, false);
}

void SinkGate::watch(GstElement* sink, bool video) {
  GstPad* pad = gst_element_get_static_pad(sink, "sink");
  if (!pad) return;
  // The Pad is owned by pads_ yet passed raw to the probe, so it outlives the probe; detach
  // releases the pad reference taken here.
  auto watched = std::make_unique<Pad>();
  watched->gate = this;
  watched->video = video;
  watched->pad = pad;
  gst_segment_init(&watched->segment, GST_FORMAT_TIME);
  const auto types = static_cast<GstPadProbeType>(
      GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
      GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH);
  watched->probe = gst_pad_add_probe(pad, types, &SinkGate::onData, watched.get(), nullptr);
  std::lock_guard lock(mutex_);
  pads_.push_back(std::move(watched));
}

void SinkGate::detach() {
  std::vector<std::unique_ptr<Pad>> pads;
  {
    std::lock_guard lock(mutex_);
    pads.swap(pads_);
  }
  // Probes are removed after the lock is released, since onData takes the same mutex.
  for (auto& pad : pads) {
    gst_pad_remove_probe(pad->pad, pad->probe);
    gst_object_unref(pad->pad);
  }
}

void SinkGate::beginFile() {
  std::lock_guard lock(mutex_);
  ++generation_;
  clockKnown_ = false;
  start_ = startFrame_ = stopFrame_ = stopTime_ = -1;
  pictureSeen_ = stopReached_ = numbered_ = false;
}

void SinkGate::setClock(const FrameClock& clock) {
  std::lock_guard lock(mutex_);
  clock_ = clock;
  clockKnown_ = true;
}

void SinkGate::beginSeek(int64_t frame) {
  std::lock_guard lock(mutex_);
  ++generation_;
  startFrame_ = frame;
  // Rate 25, first picture 0, frame 10: start_ is 420 ms, half a period into the frame.
  start_ = clock_.insideOf(frame);
  pictureSeen_ = stopReached_ = numbered_ = false;
}

void SinkGate::setStop(int64_t frame) {
  std::lock_guard lock(mutex_);
  stopFrame_ = frame;
  stopTime_ = frame < 0 ? -1 : clock_.insideOf(frame);
  stopReached_ = false;
}

bool SinkGate::firstPicture(int64_t* time) const {
  std::lock_guard lock(mutex_);
  *time = firstPicture_;
  return pictureSeen_;
}

bool SinkGate::stopReached(int64_t* when) const {
  std::lock_guard lock(mutex_);
  if (when) *when = stopReachedAt_;
  return stopReached_;
}

GstPadProbeReturn SinkGate::onData(GstPad*, GstPadProbeInfo* info, gpointer data) {
  Pad& pad = *static_cast<Pad*>(data);
  SinkGate& gate = *pad.gate;
  std::lock_guard lock(gate.mutex_);
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER)
    return gate.onBuffer(pad, info, GST_PAD_PROBE_INFO_BUFFER(info));
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
    GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    // A list is judged by its first buffer only; without info, onBuffer never numbers or drops
    // pictures.
    return gst_buffer_list_length(list) ? gate.onBuffer(pad, nullptr, gst_buffer_list_get(list, 0))
                                        : GST_PAD_PROBE_OK;
  }
  return gate.onEvent(pad, info);
}

GstPadProbeReturn SinkGate::onEvent(Pad& pad, GstPadProbeInfo* info) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_STREAM_START:
      // The first data of a file: noted from here on, nothing moved.
      if (start_ < 0) pad.generation = generation_;
      break;
    case GST_EVENT_FLUSH_STOP:
      // The flush ends a flushing seek: the pad joins the current generation, and its next segment
      // moves only if a seek start is set.
      pad.generation = generation_;
      pad.moveStart = start_ >= 0;
      break;
    case GST_EVENT_SEGMENT: {
      const GstSegment* received = nullptr;
      gst_event_parse_segment(event, &received);
      gst_segment_copy_into(received, &pad.segment);
      GstSegment& segment = pad.segment;
      // The start is a stream time; the segment's start is in the time of
      // the buffers, which in a system stream runs ahead by the first pack
      // clock.
      guint64 position = 0;
      // Only a forward, unscaled time segment whose seek position lies past its start is moved.
      const bool move =
          pad.moveStart && pad.generation == generation_ && segment.format == GST_FORMAT_TIME &&
          segment.rate > 0 && segment.applied_rate == 1.0 &&
          gst_segment_position_from_stream_time_full(
              &segment, GST_FORMAT_TIME, static_cast<guint64>(start_), &position) == 1 &&
          position > segment.start;
      pad.moveStart = false;
      if (!move) break;
      // Same stream times as before for every buffer: the time of the start
      // moves with it.
      segment.time += position - segment.start;
      segment.start = position;
      if (!GST_CLOCK_TIME_IS_VALID(segment.position) || segment.position < segment.start)
        segment.position = segment.start;
      GstEvent* moved = gst_event_new_segment(&segment);
      // The new event keeps the seek's sequence number and replaces the original, which is
      // released.
      gst_event_set_seqnum(moved, gst_event_get_seqnum(event));
      gst_event_unref(event);
      GST_PAD_PROBE_INFO_DATA(info) = moved;
      break;
    }
    default:
      break;
  }
  return GST_PAD_PROBE_OK;
}

namespace {

// The caps that mark the gate's frame numbers among a picture's reference
// timestamps.
GstCaps* frameNumberCaps() {
  // Made once and kept for the process, so the meta is added and found with the same caps.
  static GstCaps* caps = gst_caps_new_empty_simple("timestamp/x-cinelle-frame");
  return caps;
}

}  // namespace

bool SinkGate::frameOf(GstBuffer* picture, int64_t* frame) {
  const GstReferenceTimestampMeta* meta =
      gst_buffer_get_reference_timestamp_meta(picture, frameNumberCaps());
  if (!meta) return false;
  *frame = static_cast<int64_t>(meta->timestamp);
  return true;
}

int64_t SinkGate::number(int64_t time) {
  const int64_t stamped = clock_.frameAt(time);
  int64_t frame = stamped;
  // Pictures are numbered one after another; a stamp that disagrees is overruled until three
  // pictures in a row disagree by the same amount. Last 10, stamps 12, 13, 14: numbers 11, 12,
  // then 14.
  if (numbered_ && stamped != lastNumber_ + 1) {
    const int64_t disagreement = stamped - (lastNumber_ + 1);
    disagreeing_ = disagreement == disagreement_ ? disagreeing_ + 1 : 1;
    disagreement_ = disagreement;
    if (disagreeing_ < 3) frame = lastNumber_ + 1;
  } else {
    disagreeing_ = 0;
  }
  numbered_ = true;
  lastNumber_ = frame;
  return frame;
}

GstPadProbeReturn SinkGate::onBuffer(Pad& pad, GstPadProbeInfo* info, GstBuffer* buffer) {
  if (pad.generation != generation_ || !GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_OK;
  guint64 magnitude = 0;
  const int sign = gst_segment_to_stream_time_full(&pad.segment, GST_FORMAT_TIME,
                                                   GST_BUFFER_PTS(buffer), &magnitude);
  // Zero means no stream time could be had; the buffer passes unchanged.
  if (sign == 0) return GST_PAD_PROBE_OK;
  const int64_t time =
      sign > 0 ? static_cast<int64_t>(magnitude) : -static_cast<int64_t>(magnitude);
  if (!pad.video) {
    const bool late = stopApplies() && time >= stopTime_;
    return late ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
  }
  if (!pictureSeen_) {
    // Recorded before any drop, so seekTo can tell where decoding began even when pictures before
    // the frame are thrown away.
    pictureSeen_ = true;
    firstPicture_ = time;
  }
  if (!clockKnown_ || !info) return GST_PAD_PROBE_OK;
  const int64_t frame = number(time);
  if (frame < startFrame_) return GST_PAD_PROBE_DROP;
  if (stopApplies() && frame > stopFrame_) {
    if (!stopReached_) {
      stopReached_ = true;
      stopReachedAt_ = g_get_monotonic_time();
    }
    return GST_PAD_PROBE_DROP;
  }
  if (frame < 0) return GST_PAD_PROBE_OK;
  // The meta needs a writable buffer, which may be a copy; it replaces the probe's data.
  buffer = gst_buffer_make_writable(buffer);
  gst_buffer_add_reference_timestamp_meta(buffer, frameNumberCaps(),
                                          static_cast<GstClockTime>(frame), GST_CLOCK_TIME_NONE);
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  return GST_PAD_PROBE_OK;
}

}  // namespace cinelle::player
