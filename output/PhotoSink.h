// A picture sink: something that shows whole RGB images of a set size (the
// Tk photo images of the GUI). The command layer provides the Tk one.
#pragma once

#include <cstdint>
#include <string>

namespace cinelle {

class PhotoSink {
 public:
  virtual ~PhotoSink() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // The class name of the implementation ("" for the base).
  virtual std::string name() const { return {}; }
  // Resizes the sink; false (with an ErrorList record) when that fails.
  virtual bool setSize(int width, int height) = 0;
  // Shows an interleaved R, G, B image of imageWidth x imageHeight pixels
  // (rows without padding) at the top left. Only the part that both the
  // image and the sink cover is written, so a size mismatch never reads
  // past the pixels. false (with an ErrorList record) when that fails.
  virtual bool put(const uint8_t* pixels, int imageWidth, int imageHeight) = 0;
};

}  // namespace cinelle
