/*
 * Checks, for each of five MPEG-1 playback roles, whether GStreamer has a factory registered for
 * any acceptable element. Each role that has none becomes a line of a notice naming the elements
 * and the package of the first.
 */
#include "MpegElements.h"

#include <gst/gst.h>

namespace cinelle::player {
namespace {

struct Role {
  std::vector<const char*> elements;  // any one of them will do, the first is named
  const char* package;                // the package of the first
};

const std::vector<Role>& mpegRoles() {
  // Built once on first use; the order here is the order of the notice's lines.
  static const std::vector<Role> roles = {
      {{"mpegpsdemux"}, "gstreamer1.0-plugins-bad"},
      {{"mpegvideoparse"}, "gstreamer1.0-plugins-bad"},
      {{"avdec_mpeg2video", "mpeg2dec"}, "gstreamer1.0-libav"},
      {{"mpegaudioparse"}, "gstreamer1.0-plugins-good"},
      {{"mpg123audiodec", "avdec_mp2float"}, "gstreamer1.0-plugins-good"},
  };
  return roles;
}

bool registered(const char* element) {
  // A found factory comes with a reference, which is released at once since only its existence
  // matters.
  GstElementFactory* factory = gst_element_factory_find(element);
  if (!factory) return false;
  gst_object_unref(factory);
  return true;
}

}  // namespace

std::vector<MissingElement> missingMpegElements() {
  std::vector<MissingElement> missing;
  for (const Role& role : mpegRoles()) {
    bool found = false;
    // The || stops probing after the first registered alternative.
    for (const char* element : role.elements) found = found || registered(element);
    if (found) continue;
    std::string names;
    // Alternatives are joined as "a or b" for the notice.
    for (const char* element : role.elements) {
      if (!names.empty()) names += " or ";
      names += element;
    }
    missing.push_back({names, role.package});
  }
  return missing;
}

std::string missingElementsNotice(const std::vector<MissingElement>& missing) {
  std::string text = "Did not find the following MPEG-1 GStreamer element(s):\n\n";
  for (const MissingElement& m : missing)
    text += "   " + m.elements + " (package " + m.package + ")\n";
  text +=
      "\n- if this video does not play correctly please check that\n"
      "you have installed the GStreamer plugin packages correctly.\n\n"
      "- this warning will not be shown again this session.";
  return text;
}

}  // namespace cinelle::player
