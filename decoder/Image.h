// Decoded frame stores and RGB images: YUVFrame (planar 4:2:0 at the
// macroblock-aligned size), RGBImage (interleaved 8-bit R, G, B at a zoom),
// the table-driven colour conversion and the general resampler.
#pragma once

#include <cstdint>
#include <memory>

namespace cinelle {

class ImageBase {
 public:
  virtual ~ImageBase() = default;
  int width = 0;
  int height = 0;
  bool incomplete = true;  // true until the buffers are allocated
};

class YUVFrame : public ImageBase {
 public:
  // Planes of a width x height frame (both multiples of 16); their content
  // is undefined until written.
  YUVFrame(int width, int height);
  YUVFrame(YUVFrame&&) = default;
  // Gives the planes back to a small pool for the next frame.
  ~YUVFrame() override;
  int chromaWidth() const { return width / 2; }
  int chromaHeight() const { return height / 2; }

  std::unique_ptr<uint8_t[]> y, cb, cr;
};

class PixelImage : public ImageBase {
 public:
  PixelImage(int width, int height, int bytesPerPixel);
  virtual void convertFrom(const YUVFrame& frame) = 0;
  virtual void getPixel(int row, int column, int& a, int& b, int& c) const = 0;
  virtual void fill(int a, int b, int c) = 0;
  virtual void setPixel(int row, int column, int a, int b, int c) = 0;

  int bytesPerPixel;
  std::unique_ptr<uint8_t[]> pixels;  // rows top to bottom, no padding
};

// Largest side of a zoomed picture.
inline constexpr int kMaxZoomedSide = 16384;

// True when trunc(width * zoom) x trunc(height * zoom) is at least 1 x 1
// and at most kMaxZoomedSide on each side: the sizes an RGBImage of a
// width x height frame at zoom may have.
bool zoomFits(int width, int height, float zoom);

// How samples map to RGB. Full takes luma and chroma over 0..255 (as JFIF
// does); Video is ITU-R BT.601 video range (luma 16..235, chroma 16..240),
// the conversion video players and ffmpeg use, so that black is black.
enum class ColourRange { Full, Video };

class RGBImage : public PixelImage {
 public:
  RGBImage(int width, int height, ColourRange range = ColourRange::Full)
      : PixelImage(width, height, 3), range(range) {}
  // The frame converted and resampled by zoom: trunc(size * zoom) pixels.
  RGBImage(const YUVFrame& frame, float zoom, ColourRange range = ColourRange::Full);
  // The frame's top left shownWidth x shownHeight samples (at most the
  // frame's size), converted and resampled by zoom.
  RGBImage(const YUVFrame& frame, float zoom, int shownWidth, int shownHeight,
           ColourRange range = ColourRange::Full);

  // Converts a frame of this image's size (an incomplete one gives black).
  void convertFrom(const YUVFrame& frame) override;
  void getPixel(int row, int column, int& r, int& g, int& b) const override;
  void fill(int r, int g, int b) override;
  void setPixel(int row, int column, int r, int g, int b) override;

  ColourRange range;  // the conversion convertFrom applies
};

// The chroma terms of the conversion: R = Y + Rcr[Cr], G = Y + Gcb[Cb] -
// Gcr[Cr], B = Y + Bcb[Cb], each saturated to 0..255.
struct ColourTables {
  int rcr[256], gcb[256], gcr[256], bcb[256];
};
const ColourTables& colourTables();

// Resamples an interleaved 8-bit image of 1..4 components per pixel into a
// caller-owned buffer. algorithm 0 takes the nearest sample, any other value
// averages (area averaging when reducing, linear interpolation when
// enlarging). Sizes must be at least 1.
void scaleImage(const uint8_t* source, int sourceWidth, int sourceHeight, uint8_t* destination,
                int destinationWidth, int destinationHeight, int bytesPerPixel, int algorithm);

}  // namespace cinelle
