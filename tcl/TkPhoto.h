// The picture sink of a Tk photo image. The image belongs to the script:
// the sink never creates or deletes it, and looks it up by name on every
// use, so an image the script deleted or replaced is never written through
// a stale handle.
#pragma once

#include <tcl.h>

#include <memory>
#include <string>

#include "PhotoSink.h"

namespace cinelle::tcl {

// True when Tk is loaded in the interpreter; Tk's functions may be called
// only then.
bool hasTk(Tcl_Interp* interp);

// "photo image \"NAME\" not found"
std::string photoNotFound(const std::string& imageName);

class TkPhoto : public PhotoSink {
 public:
  // The sink of the named photo image with its current size, or nullptr
  // when the interpreter has no such image (or no Tk).
  static std::unique_ptr<TkPhoto> find(Tcl_Interp* interp, const std::string& imageName);

  int width() const override { return width_; }
  int height() const override { return height_; }
  std::string name() const override { return "TkPhoto"; }
  bool setSize(int width, int height) override;
  bool put(const uint8_t* pixels, int imageWidth, int imageHeight) override;

  const std::string& imageName() const { return imageName_; }
  // Whether the photo image still exists.
  bool exists() const;

 private:
  TkPhoto(Tcl_Interp* interp, std::string imageName, int width, int height)
      : interp_(interp), imageName_(std::move(imageName)), width_(width), height_(height) {}

  Tcl_Interp* interp_;
  std::string imageName_;
  int width_;  // the size last found or set
  int height_;
};

}  // namespace cinelle::tcl
