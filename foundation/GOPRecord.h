// The GOP list of the movie index: every GOP header of the video stream with
// the display-order frames it covers and the position of its start code.
// The pictures of a GOP are not kept here: GopPictures.h reads their
// headers from the movie when someone asks.
#pragma once

#include "RecordList.h"

namespace cinelle {

class GOPRecord : public Record<GOPHeader> {
 public:
  GOPHeader* getGOP(int frame) { return find(frame); }
  GOPHeader* nextGOP(const GOPHeader* gop) { return next(gop); }
  GOPHeader* prevGOP(const GOPHeader* gop) { return prev(gop); }

  // Counts a picture of the last GOP met while scanning; returns its frame.
  int addPicture(int temporalReference);
};

}  // namespace cinelle
