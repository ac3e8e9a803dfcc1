#include "SinkChoice.h"

#include <filesystem>

namespace cinelle::player {
namespace {

// The element, when it exists and reaches READY, left in READY: an X sink
// keeps its display connection from then on (opening one may fail now and
// then on a loaded X server, so an element that has one keeps it). Tried
// `attempts` times, a tenth of a second apart.
GstElement* usable(const char* factory, int attempts = 1) {
  GstElement* element = gst_element_factory_make(factory, nullptr);
  if (!element) return nullptr;
  gst_object_ref_sink(element);
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt) g_usleep(G_USEC_PER_SEC / 10);
    if (gst_element_set_state(element, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS) return element;
    gst_element_set_state(element, GST_STATE_NULL);
  }
  gst_object_unref(element);
  return nullptr;
}

bool hasSoundCard() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", error))
    if (entry.path().filename().string().rfind("pcm", 0) == 0) return true;
  return false;
}

// videoconvert ! videoscale ! capsfilter ! sink, with a ghost sink pad.
GstElement* scalingBin(GstElement* sink, GstElement** capsfilter) {
  GstElement* bin = gst_bin_new("xplayer-video");
  GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
  GstElement* scale = gst_element_factory_make("videoscale", nullptr);
  *capsfilter = gst_element_factory_make("capsfilter", nullptr);
  if (!convert || !scale || !*capsfilter) {
    for (GstElement* e : {convert, scale, *capsfilter})
      if (e) gst_object_unref(gst_object_ref_sink(e));
    gst_object_unref(gst_object_ref_sink(bin));
    *capsfilter = nullptr;
    return nullptr;
  }
  gst_bin_add_many(GST_BIN(bin), convert, scale, *capsfilter, sink,
                   nullptr);  // the bin takes its own reference of sink
  gst_element_link_many(convert, scale, *capsfilter, sink, nullptr);
  GstPad* target = gst_element_get_static_pad(convert, "sink");
  gst_element_add_pad(bin, gst_ghost_pad_new("sink", target));
  gst_object_unref(target);
  return bin;
}

}  // namespace

VideoSinkChoice chooseVideoSink() {
  VideoSinkChoice choice;
  if ((choice.sink = usable("xvimagesink"))) {
    choice.element = GST_ELEMENT(gst_object_ref(choice.sink));
    return choice;
  }
  if ((choice.sink = usable("ximagesink", 3))) {
    choice.element = scalingBin(choice.sink, &choice.scaleCaps);
    if (choice.element) {
      gst_object_ref_sink(choice.element);
      return choice;
    }
    gst_element_set_state(choice.sink, GST_STATE_NULL);
    gst_object_unref(choice.sink);
    choice.sink = nullptr;
  }
  return choice;
}

GstElement* chooseAudioSink() {
  if (GstElement* sink = usable("pulsesink")) return sink;
  if (hasSoundCard())
    if (GstElement* sink = usable("alsasink")) return sink;
  if (GstElement* sink = gst_element_factory_make("fakeaudiosink", nullptr))
    return GST_ELEMENT(gst_object_ref_sink(sink));
  // Without fakeaudiosink, a fake sink that waits for the clock as a sound
  // device would.
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  if (sink) g_object_set(sink, "sync", TRUE, nullptr);
  return sink ? GST_ELEMENT(gst_object_ref_sink(sink)) : nullptr;
}

}  // namespace cinelle::player
