/*
 * Maps a picture's 10-bit temporal reference to its frame in the GOP, and counts pictures per GOP
 * while the index is scanned, pushing a GOP's last frame out as its pictures arrive.
 */
#include "GOPRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "ErrorList.h"

namespace cinelle {

GopPlace placeInGop(int codedFrame, int temporalReference) {
  // Example: codedFrame 1030, temporalReference 5: 1025/1024 rounds to 1, so offset is 1029,
  // within 32 of 1030, and the picture takes frame 1029.
  const int rounds = int(std::lround(double(codedFrame - temporalReference) / 1024));
  const int offset = temporalReference + 1024 * rounds;
  if (std::abs(offset - codedFrame) > kMaxReorder) return {codedFrame, true};
  return {offset, false};
}

int GOPRecord::addPicture(int temporalReference) {
  GOPHeader& gop = entries.back();
  // The GOP is known by its address, so a new last entry restarts the count.
  if (&gop != counting_) {
    counting_ = &gop;
    codedFrames_ = 0;
    lastReference_ = -1;
    warned_ = false;
  } else if (temporalReference == lastReference_) {
    return lastFrame_;
  }
  lastReference_ = temporalReference;
  const GopPlace place = placeInGop(codedFrames_++, temporalReference);
  if (place.damaged && !warned_) {
    warned_ = true;
    pushError("WARNING::a picture of the GOP at byte " + std::to_string(gop.pos.sum()) +
              " has the impossible temporal reference " + std::to_string(temporalReference) +
              ": it takes the frame the GOP's other pictures leave free.");
  }
  const int frame = place.offset + gop.range.first;
  lastFrame_ = frame;
  // The GOP holds at least as many frames as it has coded.
  const int reach = std::max(frame, gop.range.first + codedFrames_ - 1);
  if (reach > gop.range.last) {
    gop.range.last = reach;
    last = reach;
  }
  return frame;
}

}  // namespace cinelle
