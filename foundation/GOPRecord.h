// The GOP list of the movie index: every GOP header of the video stream with
// the display-order frames it covers and the position of its start code.
// The pictures of a GOP are not kept here: GopPictures.h reads their
// headers from the movie when someone asks.
#pragma once

#include "RecordList.h"

namespace cinelle {

// Where a picture lands among its GOP's frames: codedFrame is the number of
// frames of the GOP coded before it, temporalReference the 10-bit value of
// its header. Temporal references count modulo 1024, so a GOP of more than
// 1024 pictures goes on past the wrap: the value is taken in the round of
// 1024 nearest to the coded position. Display order strays from coding
// order only by the pictures between two anchors; a value farther than
// kMaxReorder from the coded position cannot belong to the GOP and is taken
// as damage: the picture keeps its coded position (damaged set).
struct GopPlace {
  int offset = 0;  // frame within the GOP, from 0
  bool damaged = false;
};
inline constexpr int kMaxReorder = 32;
GopPlace placeInGop(int codedFrame, int temporalReference);

class GOPRecord : public Record<GOPHeader> {
 public:
  void clear() {
    Record::clear();
    counting_ = nullptr;
  }
  GOPHeader* getGOP(int frame) { return find(frame); }
  GOPHeader* nextGOP(const GOPHeader* gop) { return next(gop); }
  GOPHeader* prevGOP(const GOPHeader* gop) { return prev(gop); }

  // Counts a picture of the last GOP met while scanning; returns its frame.
  // A picture with the temporal reference of the one before it is its
  // second field (the same frame). A damaged temporal reference is warned
  // about once per GOP.
  int addPicture(int temporalReference);

 private:
  const GOPHeader* counting_ = nullptr;  // the GOP whose pictures are counted
  int codedFrames_ = 0;
  int lastReference_ = -1;
  int lastFrame_ = 0;
  bool warned_ = false;
};

}  // namespace cinelle
