// Building the movie index by scanning the whole video stream for sequence,
// GOP and picture start codes.
#include "ErrorList.h"
#include "MessageStream.h"
#include "MovieIndex.h"
#include "StartCode.h"

namespace cinelle {

void MovieIndex::genIndex(ProgressCallback callback, void* clientData, int freq) {
  ErrorList::clear();
  frequency = freq >= 1 ? freq : 1;
  // Always scan the whole stream into empty lists, also after a load that
  // failed part-way.
  clear();
  stream_->rewind();

  for (;;) {
    const int code = stream_->nextStartCode();
    if (code < 0) break;
    stream_->ungetc(code);
    const StreamPos pos = stream_->position();
    const int frame = handleCode(code, pos);
    if (callback && code == StartCode::Picture && frame % frequency == 0 &&
        callback(clientData, frame) != 0)
      break;
  }
  relink();
}

int MovieIndex::handleCode(int code, StreamPos pos) {
  if (code == StartCode::GOP) {
    gops.last += 1;
    GOPHeader& gop = gops.entries.emplace_back(gops.last, gops.last, pos);
    gop.sequence = sequences.entries.empty() ? nullptr : &sequences.entries.back();
    gop.readHeader(*stream_);
  } else if (code == StartCode::Sequence) {
    SequenceHeader h(sequences.last + 1, sequences.last + 1, pos);
    h.readAt(*stream_, pos);
    if (sequences.entries.empty() || !h.equals(sequences.entries.back())) {
      sequences.last = h.range.last;
      sequences.entries.push_back(std::move(h));
    }
  }
  if (code != StartCode::Picture) {
    if (!ErrorList::empty()) ErrorList::printAll(messageStream());
    return 0;
  }
  if (sequences.entries.empty() || gops.entries.empty()) return 0;
  const int frame = gops.addPicture(pos);
  if (sequences.last < gops.last) {
    sequences.entries.back().range.last = gops.last;
    sequences.last = gops.last;
  }
  return frame;
}

}  // namespace cinelle
