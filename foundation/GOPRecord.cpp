#include "GOPRecord.h"

namespace cinelle {

int GOPRecord::addPicture(int temporalReference) {
  GOPHeader& gop = entries.back();
  const int frame = temporalReference + gop.range.first;
  if (frame > gop.range.last) {
    gop.range.last = frame;
    last = frame;
  }
  return frame;
}

}  // namespace cinelle
