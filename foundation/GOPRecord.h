// The GOP list of the movie index and its picture cache: the pictures of a
// GOP are parsed on demand into one of two caches, with the references of
// each picture worked out, and their macroblock layers read through the
// installed decoder when asked for.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "RecordList.h"

namespace cinelle {

// Hook through which the decoder library reads a picture's macroblock layer
// when the index finds a picture that must be decoded.
class PictureDecoder {
 public:
  virtual ~PictureDecoder() = default;
  // The reader stands just after the first four bytes of the picture header.
  virtual void decodeMacroblocks(PictureHeader& picture, DemuxRdBitStream& r) = 0;
};

// How much of a picture a lookup reads: its header only (enough to
// navigate), or its macroblock layer too, through the installed decoder.
enum class PictureRead { HeaderOnly, Macroblocks };

class GOPRecord : public Record<GOPHeader> {
 public:
  struct PictureCache {
    const GOPHeader* gop = nullptr;
    std::vector<PictureHeader> pictures;
  };

  GOPHeader* getGOP(int frame) { return find(frame); }
  GOPHeader* nextGOP(const GOPHeader* gop) { return next(gop); }
  GOPHeader* prevGOP(const GOPHeader* gop) { return prev(gop); }

  // Counts a picture of the last GOP met while scanning; returns its frame.
  int addPicture(int temporalReference);

  PictureHeader* getPicture(int frame, PictureRead read);
  PictureHeader* gopPicture(const GOPHeader* gop, int i);
  PictureHeader* nextIFrame(int frame, PictureRead read);
  PictureHeader* prevIFrame(int frame, PictureRead read);
  PictureHeader* frameFromOffset(StreamPos target, int startFrame, PictureRead read);

  // Makes sure the pictures of the GOP holding frame are cached; returns the
  // cache, or nullptr when there is no such GOP.
  PictureCache* fillCache(int frame);
  PictureCache* fillCache(const GOPHeader* gop);
  // Reads the macroblock layer of a picture when that has not been done.
  void ensureDecoded(PictureHeader& picture);
  // True when one of the two caches holds the GOP of frame.
  bool isCached(int frame) const;
  // While a cache is held, fills go to the other cache only; a fill that
  // would need the held cache fails instead (deep reference chains of
  // damaged streams).
  void holdCache(const PictureHeader* picture, bool hold);
  void clearCaches();

  PictureDecoder* decoder() { return decoder_.get(); }
  void setDecoder(std::unique_ptr<PictureDecoder> decoder) { decoder_ = std::move(decoder); }

 private:
  int cacheOf(const PictureHeader* picture) const;
  std::array<PictureCache, 2> caches_;
  int current_ = 0;
  std::array<int, 2> holds_{0, 0};
  std::unique_ptr<PictureDecoder> decoder_;
};

}  // namespace cinelle
