// Frame decoding on demand for a MovieIndex.
//
// Usage (the `video` command and other callers):
//
//   Movie movie;                                  // Movie.h: reader, index and
//   movie.open(path, IndexPolicy::UseFile);       //   the decoder installed
//   const YUVFrame* f = getFrame(movie.gops(), n); // nullptr: "Invalid frame."
//   const RGBImage* img = getRGBFrame(movie.gops(), n, zoom);
//                                                  // kept until the next call
//   // video pic / picOffset: gops.getPicture(n, PictureRead::Macroblocks)
//   // also reads the macroblock layer (through the installed decoder).
//   // video mb <frame> <row> <col>:
//   int rc = printMacroblock(movie.gops(), n, row, col, messageStream());
//   //   rc 0: printed; -1: "Invalid frame."; -2: "Macroblock out of range"
//   //   was pushed on the ErrorList.
//
// Frames and macroblock records live on the cached PictureHeaders: a
// pointer returned here stays valid until the picture cache holding the
// picture is refilled (a later call may do that). Everything runs on one
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "Image.h"
#include "MovieIndex.h"
#include "Picture.h"

namespace cinelle {

// The picture decoder owned by a GOPRecord: reads macroblock layers from the
// movie's reader and keeps the current RGB image.
class FrameDecoder : public PictureDecoder {
 public:
  void decodeMacroblocks(PictureHeader& picture, DemuxRdBitStream& r) override;

  std::unique_ptr<RGBImage> currentImage;

 private:
  std::vector<uint8_t> bytes_;  // the picture's coded bytes, reused
};

// Installs a FrameDecoder into the index's GOP list (replacing any other);
// Movie does so for every movie it opens.
void installDecoder(MovieIndex& index);

// Copies the coded bytes of one picture, from the reader's position up to
// and including the next start code that is not a slice, user data or
// extension start code (or the end of data), into bytes followed by
// kBitBufferPadding zero bytes; returns the number of coded bytes.
size_t gatherPicture(DemuxRdBitStream& r, std::vector<uint8_t>& bytes);

// The reconstructed frame n, decoding its reference frames first; nullptr
// when the index has no such picture or it has no frame (D pictures).
const YUVFrame* getFrame(GOPRecord& gops, int frame);

// Frame n as getFrame decodes it, for a caller that keeps it after the
// picture's time in the cache. A B picture's frame leaves the cache: nothing
// refers to it, and once the caller drops it its planes go back to the pool,
// where the next frame takes them while they are still in the processor's
// cache (a frame left in the cache stays there for two GOPs); asked for
// again, the picture is decoded again. A reference picture's frame stays in
// the cache for the pictures that refer to it, shared with the caller.
std::shared_ptr<const YUVFrame> keepFrame(GOPRecord& gops, int frame);

// Gives picture n the frame another decoder of the same movie made of it
// (shared, never written), so that it is not decoded again here. False, with
// nothing changed, when the picture's coded bytes cannot be read, it has a
// frame already or its size differs.
bool adoptFrame(GOPRecord& gops, int frame, std::shared_ptr<const YUVFrame> yuv);

// The frame converted to RGB at zoom; replaces the decoder's current image.
// nullptr (and no current image) when the frame cannot be decoded.
const RGBImage* getRGBFrame(GOPRecord& gops, int frame, float zoom);

// The macroblock record of a decoded picture, or nullptr when out of range.
const Macroblock* macroblockAt(const PictureHeader& picture, int row, int column);

// Prints macroblock (row, column) of frame; see the usage note above.
int printMacroblock(GOPRecord& gops, int frame, int row, int column, std::ostream& out);

}  // namespace cinelle
