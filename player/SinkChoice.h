// The sinks playback draws and sounds through, chosen once per set-up by
// trying each candidate up to READY (which opens its device) so that a sink
// that cannot work on this machine is never put in the pipeline. The chosen
// sinks are left in READY; whoever owns them sets them back to NULL.
#pragma once

#include <gst/gst.h>

namespace cinelle::player {

struct VideoSinkChoice {
  GstElement* sink = nullptr;  // the element that draws (owns a reference), or null
  GstElement* scaleCaps =
      nullptr;  // capsfilter that sets the picture size, when the sink cannot scale
  GstElement* element = nullptr;  // what playbin gets as its video sink (a bin around sink)
};

// xvimagesink, which scales in the X server; without XVideo (Xvfb, many
// remote displays) ximagesink behind videoscale and a size capsfilter.
VideoSinkChoice chooseVideoSink();

// A sound device (pulsesink; alsasink only where the kernel lists sound
// cards, since probing ALSA without one prints on standard error), else
// fakeaudiosink, which keeps the timing of real audio without a device.
// Never null when a fallback element exists.
GstElement* chooseAudioSink();

}  // namespace cinelle::player
