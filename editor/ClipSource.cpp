/*
 * Reads a source movie's video for cutting: it turns index GOPs into PlanGop records (pictures
 * with start positions, where the GOP's bytes end, the next GOP's first frame) and copies byte
 * ranges of the video to a writer with some bytes patched. A system stream's positions are
 * packet-based pairs that only the SystemCopier can step across, so open() must succeed before
 * startOf, ahead or endOf is used. A video-only stream's positions are plain offsets, kept as
 * StreamPos{offset, 0}. All reads share the demux stream, so every method that reads seeks first
 * and leaves the stream moved.
 */
#include "ClipSource.h"

#include <algorithm>

#include "ErrorList.h"
#include "FileInfo.h"
#include "GopPictures.h"

namespace cinelle {

// The index, decoder and stream are references into movie, so movie must outlive this source.
ClipSource::ClipSource(Movie& movie, MuxWrBitStream* mux)
    : index_(movie.index()),
      decoder_(movie.decoder()),
      stream_(*index_.stream()),
      mux_(mux),
      system_(stream_.isSystem()) {}

bool ClipSource::open() {
  const std::string& name = index_.movieName();
  // The file size is the default end of the last GOP; endOf lowers it to just past a sequence end
  // code when it finds one.
  sourceEnd_ = fileSize(name);
  if (system_) {
    reader_ = std::make_unique<MpegRdBitStream>(name);
    if (!reader_->isOpen() || !reader_->isSystem()) {
      pushError("Cannot open file " + name);
      return false;
    }
    copier_ = std::make_unique<SystemCopier>(*reader_, mux_);
    // Only a program-stream output needs the source's audio track.
    if (mux_ && mux_->programStream()) copier_->setProgramStream(findAudioTrack(*reader_));
  }
  return true;
}

void ClipSource::seek(StreamPos p) {
  if (system_)
    stream_.seek(p);
  else
    stream_.seekTo(p.sum());
}

StreamPos ClipSource::startOf(StreamPos codeByte) {
  // The code byte is the last of a 4-byte start code, so the start is 3 bytes earlier: code byte
  // 1003 gives start 1000.
  if (!system_) return StreamPos{codeByte.sum() - 3, 0};
  // The 00 00 01 prefix may lie in an earlier packet, so the copier steps back across packets;
  // failing that, the offset is lowered within the same packet.
  if (auto p = copier_->back(codeByte, 3)) return *p;
  return StreamPos{codeByte.base, codeByte.offset - 3};
}

StreamPos ClipSource::ahead(StreamPos p, int n) {
  if (!system_) return StreamPos{p.sum() + n, 0};
  if (auto q = copier_->forward(p, n)) return *q;
  return kNoPos;
}

int ClipSource::byteAt(StreamPos p) {
  seek(p);
  return stream_.getc();
}

std::vector<PlanPicture> ClipSource::pictures(const GOPHeader* gop) {
  std::vector<PlanPicture> list;
  // readGopPictures reads through stream_, moving its position.
  for (const PictureHeader& p : readGopPictures(*gop, stream_))
    list.push_back(
        PlanPicture{p.frame(), p.type, p.temporalReference, startOf(p.pos), p.sequence,
                    FrameDisplay{p.topFieldFirst, p.repeatFirstField, p.progressiveFrame},
                    p.isField(), p.quantMatrices.present || p.matricesInForce.present});
  return list;
}

PlanGop ClipSource::gop(const GOPHeader* gop) {
  PlanGop g;
  g.firstFrame = gop->range.first;
  g.pictures = pictures(gop);
  g.end = endOf(gop, g.pictures, g.endsSource);
  if (const GOPHeader* next = index_.gops.nextGOP(gop)) g.nextFirstFrame = next->range.first;
  return g;
}

StreamPos ClipSource::endOf(const GOPHeader* gop, const std::vector<PlanPicture>& pictures,
                            bool& endsSource) {
  endsSource = false;
  if (const GOPHeader* next = index_.gops.nextGOP(gop)) {
    const SequenceHeader* seq = index_.sequences.lookup(next->range.first);
    // A sequence header that differs from this GOP's and comes before the next GOP header ends
    // this GOP, so it is copied with the next GOP.
    if (seq && seq != index_.sequences.lookup(gop->range.first) && !seq->pos.isNone() &&
        before(seq->pos, next->pos))
      return startOf(seq->pos);
    return startOf(next->pos);
  }
  endsSource = true;
  StreamPos last = gop->pos;
  for (const auto& p : pictures)
    if (before(last, p.start)) last = p.start;
  // For the last GOP, scan on from its latest picture start, skipping that picture's 4-byte start
  // code.
  seek(last);
  stream_.skip(4);
  for (;;) {
    const int code = stream_.nextStartCode();
    if (code < 0) break;
    if (code == StartCode::SequenceEnd) {
      StreamPos at = stream_.position();
      // position() is just past the code byte; stepping back one gives the code byte that startOf
      // expects.
      at.offset -= 1;
      if (!system_) at = StreamPos{at.sum(), 0};
      const StreamPos s = startOf(at);
      // The 4 bytes of the end code belong to the source.
      sourceEnd_ = s.sum() + 4;
      return s;
    }
    // Any other header ends the scan; the end falls back to sourceEnd_.
    if (code == StartCode::Sequence || code == StartCode::GOP || code == StartCode::Picture) break;
  }
  return StreamPos{sourceEnd_, 0};
}

void ClipSource::copyVideo(StreamPos from, StreamPos to, const std::vector<BytePatch>& patches,
                           WrBitStream& w) {
  seek(from);
  std::vector<uint8_t> patched;
  for (;;) {
    const uint8_t* p = stream_.current();
    const uint8_t* e = stream_.bufferEnd();
    // When the buffer is used up, refill it; eof before or after the refill ends the copy.
    if (p >= e) {
      if (stream_.eof()) break;
      stream_.refill();
      if (stream_.eof()) break;
      continue;
    }
    const StreamPos pos = stream_.position();
    long n = long(e - p);
    if (system_) {
      // System positions compare by packet base, then offset; a chunk is only shortened when it is
      // in to's packet.
      if (pos.base > to.base || (pos.base == to.base && pos.offset >= to.offset)) break;
      if (pos.base == to.base) n = std::min<long>(n, to.offset - pos.offset);
    } else {
      if (pos.sum() >= to.sum()) break;
      n = long(std::min<int64_t>(n, to.sum() - pos.sum()));
    }
    const int64_t at = pos.sum();
    // Patches are matched by absolute sum() offsets in [at, at + n); only a touched chunk is
    // copied into a scratch buffer, so the stream's buffer is left as read.
    const bool touched = std::any_of(patches.begin(), patches.end(), [&](const BytePatch& patch) {
      return patch.offset >= at && patch.offset < at + n;
    });
    if (touched) {
      patched.assign(p, p + n);
      applyBytePatches(patches, at, patched.data(), patched.size());
      w.write(patched.data(), int(n));
    } else {
      w.write(p, int(n));
    }
    stream_.advanceTo(p + n);
  }
}

}  // namespace cinelle
