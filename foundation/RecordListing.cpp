/*
 * Prints index records for the listing commands: the whole index after reading every lazily read
 * header, or the sequence header, the GOP with its pictures, or the picture at one frame, each
 * frame first checked against the movie's frame count.
 */
#include "RecordListing.h"

#include "GopPictures.h"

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
  // Rejects negative frames and frames past the end, which the record lookups would otherwise
  // answer with a record.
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
  // The GOP's pictures are read anew from the index's stream on each call.
  for (const PictureHeader& picture : readGopPictures(*gop, *index.stream())) picture.print(out);
  out.flush();
  return true;
}

bool printPicture(MovieIndex& index, int frame, std::ostream& out) {
  if (!inMovie(index, frame)) return false;
  const std::optional<PictureHeader> picture = pictureAt(index, frame);
  if (!picture) return false;
  picture->print(out);
  out.flush();
  return true;
}

}  // namespace cinelle
