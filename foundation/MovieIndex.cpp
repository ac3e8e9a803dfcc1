/*
 * Holds the index's two record lists and answers questions about the movie from them. The
 * constructor ties both lists to the same reader, and clear resets their frame ranges to empty.
 * After a scan, relink points each GOP at its sequence header. The getters read the first sequence
 * header, and the offset lookups turn a frame into the position of the start code that begins it.
 */
#include "MovieIndex.h"

#include <algorithm>

#include "GopPictures.h"

namespace cinelle {

MovieIndex::MovieIndex(DemuxRdBitStream* stream) : stream_(stream) {
  sequences.stream = stream;
  gops.stream = stream;
}

// Looks up, for each GOP, the sequence header whose frame range holds the GOP's first frame.
void MovieIndex::relink() {
  for (auto& gop : gops.entries) gop.sequence = sequences.find(gop.range.first);
}

// first 0 with last -1 is an empty range on both lists, so nFrames() gives 0.
void MovieIndex::clear() {
  sequences.clear();
  sequences.first = 0;
  sequences.last = -1;
  gops.clear();
  gops.first = 0;
  gops.last = -1;
}

void MovieIndex::print(std::ostream& out) {
  out << "Sequence" << std::endl;
  sequences.print(out);
  out << std::endl;
  out << "GOP" << std::endl;
  gops.print(out);
  out << std::endl;
}

const char* MovieIndex::checkSequence() {
  auto& list = sequences.entries;
  // With fewer than two headers nothing can differ; each entry is read through readEntry before
  // its fields are compared against the first one.
  if (list.size() < 2) return nullptr;
  for (auto& e : list) sequences.readEntry(e);
  const SequenceHeader& first = list.front();
  auto differs = [&](auto field) {
    return std::any_of(list.begin() + 1, list.end(),
                       [&](const SequenceHeader& s) { return field(s) != field(first); });
  };
  if (differs([](const SequenceHeader& s) { return s.codedWidth; }) ||
      differs([](const SequenceHeader& s) { return s.codedHeight; }))
    return "This video contains sections with different width and height. It may cause the "
           "player to crash.";
  if (differs([](const SequenceHeader& s) { return s.pictureRate(); }))
    return "This video contains sections with different picture rates. It may cause the player "
           "to crash.";
  if (differs([](const SequenceHeader& s) { return s.bitRate * 400; }))
    return "This video contains sections with different bit rates. It may cause the player to "
           "crash.";
  return nullptr;
}

std::optional<int> MovieIndex::width() {
  const SequenceHeader* s = firstSequence();
  return s ? std::optional<int>(s->codedWidth) : std::nullopt;
}

std::optional<int> MovieIndex::height() {
  const SequenceHeader* s = firstSequence();
  return s ? std::optional<int>(s->codedHeight) : std::nullopt;
}

std::optional<double> MovieIndex::frameRate() {
  const SequenceHeader* s = firstSequence();
  return s ? std::optional<double>(s->pictureRate()) : std::nullopt;
}

std::optional<std::pair<int, StreamPos>> MovieIndex::gopOffset(int frame) {
  const GOPHeader* gop = gops.getGOP(frame);
  if (!gop) return std::nullopt;
  // Stored positions are those of the code byte; stepping back three bytes over the 00 00 01
  // prefix gives the first byte, so offset 1003 becomes 1000.
  return std::make_pair(gop->range.first, StreamPos{gop->pos.base, gop->pos.offset - 3});
}

std::optional<std::pair<int, StreamPos>> MovieIndex::picOffset(int frame) {
  const std::optional<PictureHeader> p = pictureAt(*this, frame);
  if (!p) return std::nullopt;
  return std::make_pair(p->frame(), StreamPos{p->pos.base, p->pos.offset - 3});
}

}  // namespace cinelle
