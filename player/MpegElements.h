// The GStreamer elements an MPEG-1 movie needs, and the Debian packages that
// bring them: what to tell a user whose installation lacks some.
#pragma once

#include <string>
#include <vector>

namespace cinelle::player {

struct MissingElement {
  std::string elements;  // "mpegpsdemux", or alternatives "mpg123audiodec or avdec_mp2float"
  std::string package;   // the Debian package to install
};

// The roles (system stream demuxer, video parser and decoder, audio parser
// and decoder) for which no element is registered. Needs GStreamer set up.
std::vector<MissingElement> missingMpegElements();

// Title and text of the notice that lists missing elements.
inline constexpr const char* kMissingElementsTitle = "Trying to load MPEG-1 GStreamer elements";
std::string missingElementsNotice(const std::vector<MissingElement>& missing);

}  // namespace cinelle::player
