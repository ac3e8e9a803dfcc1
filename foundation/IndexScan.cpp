// Building the movie index by scanning the whole video stream for sequence,
// GOP and picture start codes: what the scan reads of each code
// (ScannedCode) and how the index takes it in (MovieIndex::applyCode). The
// scan on several readers at once is in PartScan.cpp.
#include "IndexScan.h"

#include <algorithm>

#include "ErrorList.h"
#include "MessageStream.h"
#include "MovieIndex.h"
#include "StartCode.h"

namespace cinelle {

ScannedCode readCode(DemuxRdBitStream& r, int code, bool readPictures) {
  ScannedCode c;
  c.code = code;
  c.pos = r.position();
  if (code == StartCode::GOP) {
    c.headers().gop.readHeader(r);
  } else if (code == StartCode::Sequence) {
    auto& sequence = c.headers().sequence = std::make_unique<SequenceHeader>();
    sequence->readAt(r, c.pos);
  } else if (code == StartCode::Picture && readPictures) {
    // The temporal reference: the ten bits after the code byte.
    r.setBitIndex(-1);
    r.getc();
    const int b0 = r.getc();
    const int b1 = r.getc();
    c.temporalReference = ((b0 & 0xFF) << 2) | ((b1 & 0xFF) >> 6);
    r.setCurrentByte(b1);
    r.setBitIndex(5);
  }
  return c;
}

std::vector<ErrorRecord> takeErrors() {
  std::vector<ErrorRecord> errors;
  while (!ErrorList::empty()) errors.push_back(ErrorList::popLast());
  std::reverse(errors.begin(), errors.end());
  return errors;
}

void MovieIndex::genIndex(ProgressCallback callback, void* clientData, int freq, int threads) {
  ErrorList::clear();
  frequency = freq >= 1 ? freq : 1;
  // Always scan the whole stream into empty lists, also after a load that
  // failed part-way.
  clear();
  stream_->rewind();
  // Damage of a transport stream's multiplex is told as the scan meets it.
  stream_->setReportDamage(true);
  if (const TransportProgram* t = stream_->transport())
    for (const std::string& note : t->notes) pushError(note);
  const Progress progress{callback, clientData};
  if (threads <= 1 || !scanInParts(threads, progress)) scanOn(progress);
  stream_->setReportDamage(false);
  relink();
}

bool MovieIndex::scanOn(const Progress& progress) {
  for (;;) {
    const int code = stream_->nextStartCode();
    if (code < 0) return true;
    stream_->ungetc(code);
    ScannedCode c = readCode(*stream_, code, picturesCounted());
    if (!applyCode(c, progress)) return false;
  }
}

bool MovieIndex::applyCode(ScannedCode& c, const Progress& progress) {
  if (c.header)
    for (ErrorRecord& e : c.header->errors) ErrorList::push(std::move(e));
  // A header claims no frame: a GOP's range, like the movie's frame count,
  // grows with the pictures that follow it (a GOP without any stays empty).
  if (c.code == StartCode::GOP) {
    GOPHeader& gop = gops.entries.emplace_back(c.header->gop);
    gop.range = {gops.last + 1, gops.last};
    gop.pos = c.pos;
    gop.sequence = sequences.entries.empty() ? nullptr : &sequences.entries.back();
  } else if (c.code == StartCode::Sequence) {
    SequenceHeader& h = *c.header->sequence;
    h.range = {sequences.last + 1, sequences.last};
    h.pos = c.pos;
    if (sequences.entries.empty() || !h.equals(sequences.entries.back()))
      sequences.entries.push_back(std::move(h));
  }
  if (c.code != StartCode::Picture) {
    if (!ErrorList::empty()) ErrorList::printAll(messageStream());
    return true;
  }
  int frame = 0;  // pictures before the first sequence and GOP headers count as frame 0
  if (picturesCounted()) {
    frame = gops.addPicture(c.temporalReference);
    if (sequences.last < gops.last) {
      sequences.entries.back().range.last = gops.last;
      sequences.last = gops.last;
    }
  }
  if (!progress.callback || frame % frequency != 0 || frame == progress.reported) return true;
  progress.reported = frame;
  return progress.callback(progress.clientData, frame) == 0;
}

}  // namespace cinelle
