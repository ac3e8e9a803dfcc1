/*
 * MoviePictures answers from a MovieIndex and its PictureStore: out-of-range frames give nullptr,
 * frames without a GOP give -1, and sizes come from the first sequence header (0 without one).
 */
#include "PictureSource.h"

namespace cinelle {

const PictureHeader* MoviePictures::picture(int frame, PictureRead read) {
  if (frame < 0 || frame >= movie_.nFrames()) return nullptr;
  return pictures_.picture(frame, read);
}

int MoviePictures::gopLast(int frame) {
  if (frame < 0) return -1;
  const GOPHeader* gop = movie_.gops.getGOP(frame);
  return gop ? gop->range.last : -1;
}

int MoviePictures::width() {
  const SequenceHeader* s = movie_.firstSequence();
  return s ? s->horizontalSize : 0;
}

int MoviePictures::height() {
  const SequenceHeader* s = movie_.firstSequence();
  return s ? s->verticalSize : 0;
}

}  // namespace cinelle
