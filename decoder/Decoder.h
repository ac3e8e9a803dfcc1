// Frame decoding on demand: a FrameDecoder reads pictures through its store
// (PictureStore.h) and reconstructs them, their reference frames first.
//
// Usage (the `video` command and other callers):
//
//   Movie movie;                                  // Movie.h: reader, index and
//   movie.open(path, IndexPolicy::UseFile);       //   a decoder, owned together
//   const YUVFrame* f = movie.decoder().frame(n); // nullptr: "Invalid frame."
//   const RGBImage* img = movie.decoder().rgbFrame(n, zoom);
//                                                  // kept until the next call
//   // video mb <frame> <row> <col>:
//   int rc = movie.decoder().printMacroblock(n, row, col, messageStream());
//   //   rc 0: printed; -1: "Invalid frame."; -2: "Macroblock out of range"
//   //   was pushed on the ErrorList.
//
// Frames and macroblock records live in the decoder's store: a pointer
// returned here stays valid until the store drops the picture's GOP (a later
// call may do that). A decoder runs on one thread; decoders with readers of
// their own may share one index on several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "Image.h"
#include "MovieIndex.h"
#include "Picture.h"
#include "PictureStore.h"

namespace cinelle {

// Why a picture of an MPEG-2 sequence gives no frame: what is not decoded
// is refused by name.
inline constexpr const char* kMpeg2ChromaRefusal = "MPEG-2 4:2:2 pictures cannot be decoded yet.";
inline constexpr const char* kMpeg2Chroma444Refusal =
    "MPEG-2 4:4:4 pictures cannot be decoded yet.";
inline constexpr const char* kMpeg2ScalableRefusal =
    "Scalable MPEG-2 streams (spatial, SNR, temporal scalability, data partitioning) cannot be "
    "decoded.";
inline constexpr const char* kMpeg2NoCodingExtension =
    "An MPEG-2 picture without its picture coding extension cannot be decoded.";
inline constexpr const char* kMpeg2ReservedStructure =
    "An MPEG-2 picture of the reserved picture structure 0 cannot be decoded.";
inline constexpr const char* kMpeg2PictureType =
    "An MPEG-2 picture of a coding type other than I, P or B cannot be decoded.";
inline constexpr const char* kMpeg2CarriedMatrices =
    "MPEG-2 quant matrices carried over from an earlier GOP cannot be decoded yet.";

// The refusal of an MPEG-2 picture, or nullptr when it can be decoded.
const char* mpeg2Refusal(const PictureHeader& picture);

class FrameDecoder {
 public:
  FrameDecoder(const MovieIndex& index, DemuxRdBitStream& reader) : store_(index, reader) {}

  PictureStore& pictures() { return store_; }

  // The reconstructed frame n, decoding its reference frames first; nullptr
  // when the index has no such picture or it has no frame (D pictures, and
  // MPEG-2 pictures refused by mpeg2Refusal, which push the reason). Both
  // fields of a field pair are decoded into the frame of the first.
  const YUVFrame* frame(int n);

  // Frame n as frame() decodes it, for a caller that keeps it after the
  // picture's time in the store. A B picture's frame leaves the store:
  // nothing refers to it, and once the caller drops it its planes go back to
  // the pool, where the next frame takes them while they are still in the
  // processor's cache; asked for again, the picture is decoded again. A
  // reference picture's frame stays in the store for the pictures that refer
  // to it, shared with the caller.
  std::shared_ptr<const YUVFrame> keepFrame(int n);

  // Gives picture n the frame another decoder of the same movie made of it
  // (shared, never written), so that it is not decoded again here. False,
  // with nothing changed, when the picture's coded bytes cannot be read, it
  // has a frame already or its size differs.
  bool adoptFrame(int n, std::shared_ptr<const YUVFrame> yuv);

  // Frame n converted to RGB at zoom; replaces the current image. nullptr
  // (and no current image) when the frame cannot be decoded.
  const RGBImage* rgbFrame(int n, float zoom);
  // The conversion rgbFrame applies (Full unless set).
  void setColourRange(ColourRange range) { range_ = range; }
  ColourRange colourRange() const { return range_; }
  const RGBImage* currentImage() const { return currentImage_.get(); }
  // The part of frame n's planes (yuv) its picture shows, from the top left:
  // SequenceHeader::shownWidth x shownHeight, at most the planes' size.
  std::pair<int, int> shownSize(int n, const YUVFrame& yuv);

  // Prints macroblock (row, column) of frame n; see the usage note above.
  int printMacroblock(int n, int row, int column, std::ostream& out);

 private:
  PictureHeader* reconstruct(int n, int depth);
  const YUVFrame* reference(int n, int depth, PictureStore::Hold& hold);
  void decodeWithReferences(PictureHeader& picture, int depth);
  void decodeSecondField(PictureHeader& first, int depth);

  PictureStore store_;
  std::unique_ptr<RGBImage> currentImage_;
  ColourRange range_ = ColourRange::Full;
};

// The macroblock record of a decoded picture, or nullptr when out of range.
const Macroblock* macroblockAt(const PictureHeader& picture, int row, int column);

}  // namespace cinelle
