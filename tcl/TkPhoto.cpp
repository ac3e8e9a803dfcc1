#include "TkPhoto.h"

#include <tk.h>

#include <algorithm>

#include "ErrorList.h"

namespace cinelle::tcl {
namespace {

Tk_PhotoHandle findPhoto(Tcl_Interp* interp, const std::string& name) {
  if (!hasTk(interp)) return nullptr;
  return Tk_FindPhoto(interp, name.c_str());
}

// Moves a Tk failure message from the interpreter to the ErrorList.
void pushTkFailure(Tcl_Interp* interp) {
  pushError(Tcl_GetStringResult(interp));
  Tcl_ResetResult(interp);
}

}  // namespace

bool hasTk(Tcl_Interp* interp) {
  Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
  // Tk's functions are reached through its stub table, bound the first time
  // Tk is found in an interpreter (binding would load Tk where it is absent).
  const bool present = Tcl_PkgPresent(interp, "Tk", nullptr, 0) != nullptr &&
                       (tkStubsPtr || Tk_InitStubs(interp, "8.6", 0) != nullptr);
  Tcl_RestoreInterpState(interp, state);
  return present;
}

std::string photoNotFound(const std::string& imageName) {
  return "photo image \"" + imageName + "\" not found";
}

std::unique_ptr<TkPhoto> TkPhoto::find(Tcl_Interp* interp, const std::string& imageName) {
  Tk_PhotoHandle photo = findPhoto(interp, imageName);
  if (!photo) return nullptr;
  int width = 0, height = 0;
  Tk_PhotoGetSize(photo, &width, &height);
  return std::unique_ptr<TkPhoto>(new TkPhoto(interp, imageName, width, height));
}

bool TkPhoto::exists() const { return findPhoto(interp_, imageName_) != nullptr; }

bool TkPhoto::setSize(int width, int height) {
  Tk_PhotoHandle photo = findPhoto(interp_, imageName_);
  if (!photo) {
    pushError(photoNotFound(imageName_));
    return false;
  }
  if (Tk_PhotoSetSize(interp_, photo, width, height) != TCL_OK) {
    pushTkFailure(interp_);
    return false;
  }
  width_ = width;
  height_ = height;
  return true;
}

bool TkPhoto::put(const uint8_t* pixels, int imageWidth, int imageHeight) {
  Tk_PhotoHandle photo = findPhoto(interp_, imageName_);
  if (!photo) {
    pushError(photoNotFound(imageName_));
    return false;
  }
  const int width = std::min(width_, imageWidth);
  const int height = std::min(height_, imageHeight);
  if (width <= 0 || height <= 0) return true;
  Tk_PhotoImageBlock block{};
  block.pixelPtr = const_cast<unsigned char*>(pixels);
  block.width = width;
  block.height = height;
  block.pitch = 3 * imageWidth;
  block.pixelSize = 3;
  block.offset[0] = 0;
  block.offset[1] = 1;
  block.offset[2] = 2;
  block.offset[3] = 0;  // the same as offset[0]: no alpha, every pixel opaque
  if (Tk_PhotoPutBlock(interp_, photo, &block, 0, 0, width, height, TK_PHOTO_COMPOSITE_SET) !=
      TCL_OK) {
    pushTkFailure(interp_);
    return false;
  }
  return true;
}

}  // namespace cinelle::tcl
