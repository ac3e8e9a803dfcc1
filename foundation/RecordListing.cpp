#include "RecordListing.h"

namespace cinelle {
namespace {
// The index's lookups answer the first records for a negative frame.
bool inMovie(MovieIndex& index, int frame) { return frame >= 0 && frame < index.nFrames(); }
}  // namespace

void printIndex(MovieIndex& index, std::ostream& out) {
  for (auto& sequence : index.sequences.entries) index.sequences.readEntry(sequence);
  for (auto& gop : index.gops.entries) index.gops.readEntry(gop);
  index.print(out);
  out.flush();
}

bool printSequence(MovieIndex& index, int frame, std::ostream& out) {
  if (!inMovie(index, frame)) return false;
  const SequenceHeader* sequence = index.sequences.find(frame);
  if (!sequence) return false;
  sequence->print(out);
  out.flush();
  return true;
}

bool printGop(MovieIndex& index, int frame, std::ostream& out) {
  if (!inMovie(index, frame)) return false;
  GOPHeader* gop = index.gops.getGOP(frame);
  if (!gop) return false;
  gop->print(out);
  for (int i = 0;; ++i) {
    PictureHeader* picture = index.gops.gopPicture(gop, i);
    if (!picture) break;
    picture->print(out);
  }
  out.flush();
  return true;
}

bool printPicture(MovieIndex& index, int frame, std::ostream& out) {
  if (!inMovie(index, frame)) return false;
  const PictureHeader* picture = index.gops.getPicture(frame, PictureRead::Macroblocks);
  if (!picture) return false;
  picture->print(out);
  out.flush();
  return true;
}

}  // namespace cinelle
