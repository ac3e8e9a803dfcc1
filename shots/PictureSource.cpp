#include "PictureSource.h"

#include "Decoder.h"

namespace cinelle {

MoviePictures::MoviePictures(MovieIndex& movie) : movie_(movie) {
  if (!movie_.gops.decoder()) installDecoder(movie_);
}

const PictureHeader* MoviePictures::picture(int frame, bool headerOnly) {
  if (frame < 0 || frame >= movie_.nFrames()) return nullptr;
  return movie_.gops.getPicture(frame, headerOnly);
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
