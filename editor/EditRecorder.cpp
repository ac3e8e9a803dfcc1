#include "EditRecorder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "Decoder.h"
#include "ErrorList.h"
#include "IntraEncoder.h"
#include "RangeCopy.h"

namespace cinelle {

namespace {

constexpr int kMuxRate = 4060;
constexpr int kPacketSize = 2312;
constexpr int kStdBufferSize = 46;

struct Pic {
  int frame = -1;
  int type = kUnknownPicture;
  int temporalReference = 0;
  StreamPos start = kNoPos;  // first byte of its start code
  const SequenceHeader* sequence = nullptr;
};

// 90 kHz ticks per frame of a sequence's picture rate (25 Hz when unknown).
double ticksPerFrame(const SequenceHeader* s) {
  switch (s ? s->rateCode : 0) {
    case 1: return 90000.0 * 1001 / 24000;
    case 2: return 90000.0 / 24;
    case 4: return 90000.0 * 1001 / 30000;
    case 5: return 90000.0 / 30;
    case 6: return 90000.0 / 50;
    case 7: return 90000.0 * 1001 / 60000;
    case 8: return 90000.0 / 60;
    default: return 90000.0 / 25;
  }
}

bool before(StreamPos a, StreamPos b) { return a.sum() < b.sum(); }

void seekChain(DemuxRdBitStream& s, StreamPos p, bool system) {
  if (system)
    s.seek(p);
  else
    s.seekTo(p.sum());
}

// Copies the video elementary stream from `from` up to `to` through the
// demultiplexing reader, replacing the patched bytes.
void copyChain(DemuxRdBitStream& s, StreamPos from, StreamPos to, const std::vector<BytePatch>& patches,
               bool system, WrBitStream& w) {
  seekChain(s, from, system);
  std::vector<uint8_t> patched;
  for (;;) {
    const uint8_t* p = s.current();
    const uint8_t* e = s.bufferEnd();
    if (p >= e) {
      if (s.eof()) break;
      s.refill();
      if (s.eof()) break;
      continue;
    }
    const StreamPos pos = s.position();
    long n = long(e - p);
    if (system) {
      if (pos.base > to.base || (pos.base == to.base && pos.offset >= to.offset)) break;
      if (pos.base == to.base) n = std::min<long>(n, to.offset - pos.offset);
    } else {
      if (pos.sum() >= to.sum()) break;
      n = long(std::min<int64_t>(n, to.sum() - pos.sum()));
    }
    const int64_t at = pos.sum();
    bool touched = false;
    for (const auto& patch : patches)
      if (patch.offset >= at && patch.offset < at + n) touched = true;
    if (touched) {
      patched.assign(p, p + n);
      for (const auto& patch : patches)
        if (patch.offset >= at && patch.offset < at + n) patched[size_t(patch.offset - at)] = patch.value;
      w.write(patched.data(), int(n));
    } else {
      w.write(p, int(n));
    }
    s.advanceTo(p + n);
  }
}

// The 33-bit clock difference as the low 32 bits, sign-extended.
int64_t clockOffset(int64_t clock, int64_t sourceTime) {
  return int64_t(int32_t(uint32_t(uint64_t(clock - sourceTime))));
}

}  // namespace

const char* kindName(int kind) {
  switch (kind) {
    case kSystemKind: return "a Systems stream";
    case kVideoOnlyKind: return "a Video-Only stream";
    case kAudioOnlyKind: return "an Audio-Only stream";
    default: return "Unknown";
  }
}

// Everything about the source of the clip being cut.
struct EditRecorder::Clip {
  MovieIndex& index;
  DemuxRdBitStream& stream;
  bool system = false;
  std::unique_ptr<MpegRdBitStream> reader;
  std::unique_ptr<SystemCopier> copier;
  int64_t sourceEnd = 0;

  Clip(MovieIndex& i, DemuxRdBitStream& s) : index(i), stream(s) {}

  // Position of the first byte of a start code whose code byte is at p.
  StreamPos startOf(StreamPos codeByte) {
    if (!system) return StreamPos{codeByte.sum() - 3, 0};
    if (auto p = copier->back(codeByte, 3)) return *p;
    return StreamPos{codeByte.base, codeByte.offset - 3};
  }
  StreamPos ahead(StreamPos p, int n) {
    if (!system) return StreamPos{p.sum() + n, 0};
    if (auto q = copier->forward(p, n)) return *q;
    return kNoPos;
  }
  StreamPos fileEnd() const { return StreamPos{sourceEnd, 0}; }

  std::vector<Pic> pictures(const GOPHeader* gop) {
    std::vector<Pic> list;
    for (int i = 0;; ++i) {
      const PictureHeader* p = index.gops.gopPicture(gop, i);
      if (!p) break;
      list.push_back(Pic{p->frame(), p->type, p->temporalReference, p->pos, p->sequence});
    }
    for (auto& p : list) p.start = startOf(p.start);
    return list;
  }

  // Where a GOP's bytes end: at the sequence header that changes the
  // parameters for the next GOP, or at the next GOP header; for the last
  // GOP at the sequence end code after it, or at the end of the file.
  struct End {
    StreamPos pos;
    bool isSourceEnd = false;
  };
  End endOf(const GOPHeader* gop, const std::vector<Pic>& pics) {
    if (const GOPHeader* next = index.gops.nextGOP(gop)) {
      const SequenceHeader* seq = index.sequences.lookup(next->range.first);
      if (seq && seq != index.sequences.lookup(gop->range.first) && !seq->pos.isNone() &&
          before(seq->pos, next->pos))
        return End{startOf(seq->pos), false};
      return End{startOf(next->pos), false};
    }
    StreamPos last = gop->pos;
    for (const auto& p : pics)
      if (before(last, p.start)) last = p.start;
    seekChain(stream, last, system);
    stream.skip(4);
    for (;;) {
      const int code = stream.nextStartCode();
      if (code < 0) break;
      if (code == StartCode::SequenceEnd) {
        StreamPos at = stream.position();
        at.offset -= 1;
        if (!system) at = StreamPos{at.sum(), 0};
        const StreamPos s = startOf(at);
        sourceEnd = s.sum() + 4;
        return End{s, true};
      }
      if (code == StartCode::Sequence || code == StartCode::GOP || code == StartCode::Picture) break;
    }
    return End{fileEnd(), true};
  }
};

EditRecorder::EditRecorder(std::string outputName) : outputName_(std::move(outputName)) {
  // Nothing is written before the first clip, but a name that can never be
  // created is reported at once.
  struct stat st {};
  const bool existed = ::stat(outputName_.c_str(), &st) == 0;
  FILE* f = outputName_.empty() ? nullptr : std::fopen(outputName_.c_str(), "ab");
  if (!f) {
    pushError("Cannot write to file " + outputName_);
    return;
  }
  std::fclose(f);
  if (!existed) std::remove(outputName_.c_str());
}

EditRecorder::~EditRecorder() { finish(); }

void EditRecorder::finish() {
  finished_ = true;
  mux_.reset();
  if (file_) {
    // A video elementary stream ends with the sequence end code.
    file_->putStartCode(StartCode::SequenceEnd);
    file_->flush();
    file_.reset();
  }
  writer_ = nullptr;
}

bool EditRecorder::createOutput(int kind) {
  const std::size_t errors = ErrorList::count();
  if (kind == kSystemKind) {
    mux_ = std::make_unique<MuxWrBitStream>(outputName_, kMuxRate, kPacketSize, kStdBufferSize);
    if (mux_->isOpen()) writer_ = &mux_->plain();
  } else {
    file_ = std::make_unique<FileWrBitStream>(outputName_, "wb+");
    if (file_->isOpen()) {
      fileBuffer_ = std::make_unique<char[]>(size_t(1) << 18);
      std::setvbuf(file_->handle(), fileBuffer_.get(), _IOFBF, size_t(1) << 18);
      writer_ = file_.get();
    }
  }
  if (writer_) return true;
  while (ErrorList::count() > errors) ErrorList::popLast();
  pushError("Cannot write to file " + outputName_);
  mux_.reset();
  file_.reset();
  return false;
}

int EditRecorder::cut(MovieIndex& source, int in, int out, int kind) {
  const std::string& name = source.movieName();
  reencoded_.clear();
  if (finished_) {
    pushError("The output file " + outputName_ + " is complete: no more clips can be added.");
    return -1;
  }
  DemuxRdBitStream* stream = source.stream();
  if (!stream || !stream->isOpen()) {
    pushError("Cannot open file " + name);
    return -1;
  }
  const bool system = stream->isSystem();
  if (kind == 0) kind = system ? kSystemKind : kVideoOnlyKind;

  // 2, 3: the source's parameters and the compatibility warnings.
  const SequenceHeader* first = source.firstSequence();
  if (!first || source.nFrames() <= 0) {
    pushError("`" + name + "' holds no video frames.");
    return -1;
  }
  const int width = first->horizontalSize, height = first->verticalSize;
  const float rate = first->pictureRate();
  const int bitRate = first->bitRate * 400;
  if (outputKind_ == kUnknownKind) {
    width_ = width;
    height_ = height;
    pictureRate_ = rate;
    bitRate_ = bitRate;
  } else {
    const char* tail = " Some players may not play the movie you are about to generate.";
    if (width != width_ || height != height_)
      pushError(std::string("WARNING::you are mixing MPEGs of different sizes.") + tail);
    if (rate != pictureRate_)
      pushError(std::string("WARNING::you are mixing MPEGs of different picture rates.") + tail);
    if (bitRate != bitRate_)
      pushError(std::string("WARNING::you are mixing MPEGs of different bit rate.") + tail);
  }

  // The output must never be one of its own sources: opening it for writing
  // would destroy the source before it is read.
  if (isSameFile(name, outputName_)) {
    pushError("Cannot write the output to " + outputName_ + ": it is the source file " + name +
              " of this clip.");
    return -1;
  }

  // 4: kinds, and the output file at the first clip.
  if (!system) {
    if (kind != kVideoOnlyKind) {
      pushError(std::string("Cannot extract ") + kindName(kind) + " from a Video-Only stream.");
      return -1;
    }
    if (outputKind_ != kUnknownKind && outputKind_ != kVideoOnlyKind) {
      pushError(std::string("Cannot paste a Video-Only stream to ") + kindName(outputKind_) + ".");
      return -1;
    }
  } else if (outputKind_ != kUnknownKind && outputKind_ != kind) {
    pushError(std::string("Cannot paste ") + kindName(kind) + " to " + kindName(outputKind_) + ".");
    return -1;
  }
  if (kind != kSystemKind && kind != kVideoOnlyKind) {
    pushError(std::string("Cannot write ") + kindName(kind) + ".");
    return -1;
  }
  if (outputKind_ == kUnknownKind) {
    if (!createOutput(kind)) return -1;
    outputKind_ = kind;
  }
  if (!writer_) {
    pushError("Cannot write to file " + outputName_);
    return -1;
  }
  return cutClip(source, in, out);
}

int EditRecorder::cutClip(MovieIndex& source, int in, int out) {
  const std::string& name = source.movieName();
  DemuxRdBitStream& stream = *source.stream();
  Clip clip(source, stream);
  clip.system = stream.isSystem();
  clip.sourceEnd = fileSize(name);
  if (clip.system) {
    clip.reader = std::make_unique<MpegRdBitStream>(name);
    if (!clip.reader->isOpen() || !clip.reader->isSystem()) {
      pushError("Cannot open file " + name);
      return -1;
    }
    clip.copier = std::make_unique<SystemCopier>(*clip.reader, mux_.get());
  }
  if (!source.gops.decoder()) installDecoder(source);
  GOPRecord& gops = source.gops;
  const bool systemOut = outputKind_ == kSystemKind;

  // 5, 6: the frames of the clip.
  const int lastFrame = source.nFrames() - 1;
  in = std::clamp(in, 0, lastFrame);
  out = std::clamp(out, 0, lastFrame);
  if (gopAccurate_) {
    if (const GOPHeader* g = gops.getGOP(in)) {
      int best = -1;
      for (const auto& p : clip.pictures(g))
        if (p.type == kIPicture && (best < 0 || p.frame < best)) best = p.frame;
      if (best >= 0) in = best;
    }
    if (const GOPHeader* g = gops.getGOP(out)) {
      int best = -1;
      for (const auto& p : clip.pictures(g))
        if ((p.type == kIPicture || p.type == kPPicture) && p.frame >= out && (best < 0 || p.frame < best))
          best = p.frame;
      if (best >= 0) out = best;
    }
  }
  out = std::min(out, lastFrame);
  in = std::min(in, out);

  const GOPHeader* gopIn = gops.getGOP(in);
  const GOPHeader* gopOut = gops.getGOP(out);
  const SequenceHeader* seqIn = source.sequences.find(in);
  if (!gopIn || !gopOut || !seqIn) {
    pushError("Cannot find frame " + std::to_string(in) + " of " + name + ".");
    return -1;
  }
  const std::vector<Pic> picsIn = clip.pictures(gopIn);
  const Clip::End endIn = clip.endOf(gopIn, picsIn);
  const std::vector<Pic> picsOut = gopOut == gopIn ? picsIn : clip.pictures(gopOut);
  const Clip::End endOut = gopOut == gopIn ? endIn : clip.endOf(gopOut, picsOut);

  // 7: the video positions of the clip's first picture and of the picture
  // after it.
  StreamPos startA = endIn.pos, endA = endOut.pos;
  for (const auto& p : picsIn)
    if (p.frame >= in) {
      startA = p.start;
      break;
    }
  for (const auto& p : picsOut)
    if (p.frame > out) {
      endA = p.start;
      break;
    }

  // 8: the copy starts at an I picture: the in picture itself, else the
  // first I picture coded after it in its GOP, else the end of the GOP.
  int i0 = -1;
  for (size_t i = 0; i < picsIn.size(); ++i)
    if (picsIn[i].frame == in) i0 = int(i);
  int copyIndex = -1;
  if (i0 >= 0 && picsIn[size_t(i0)].type == kIPicture) {
    copyIndex = i0;
  } else if (i0 >= 0) {
    for (size_t i = size_t(i0) + 1; i < picsIn.size(); ++i)
      if (picsIn[i].type == kIPicture) {
        copyIndex = int(i);
        break;
      }
  }
  StreamPos copyStart;
  int firstCopiedRef;
  if (copyIndex >= 0) {
    copyStart = picsIn[size_t(copyIndex)].start;
    firstCopiedRef = picsIn[size_t(copyIndex)].frame;
  } else {
    copyStart = endIn.pos;
    const GOPHeader* next = gops.nextGOP(gopIn);
    firstCopiedRef = endIn.isSourceEnd || !next ? out + 1 : next->range.first;
  }

  // 9: the copy ends at the first reference picture after out.
  StreamPos copyEnd = endOut.pos;
  int tailIndex = -1, nextRefAfterOut = out + 1;
  for (size_t i = 0; i < picsOut.size(); ++i) {
    const Pic& p = picsOut[i];
    if ((p.type == kIPicture || p.type == kPPicture) && p.frame > out) {
      copyEnd = p.start;
      tailIndex = int(i);
      nextRefAfterOut = p.frame;
      break;
    }
  }

  const double ticks = ticksPerFrame(seqIn);
  const int trIn = i0 >= 0 ? picsIn[size_t(i0)].temporalReference : in - gopIn->range.first;
  SystemCopier* copier = clip.copier.get();
  AudioSpan span;
  if (copier) {
    copier->setTimeLine(SystemCopier::TimeLine{
        timeLine_.hasVideoDts ? std::optional<int64_t>(timeLine_.videoDts) : std::nullopt,
        timeLine_.hasAudioEnd ? std::optional<double>(timeLine_.audioEnd) : std::nullopt});
  }

  // Head pictures: displayed from in, coded before the copy start.
  std::vector<const Pic*> head;
  for (int f = in; f < std::min(firstCopiedRef, out + 1); ++f)
    for (const auto& p : picsIn)
      if (p.frame == f && before(p.start, copyStart)) head.push_back(&p);
  // The decoding delay of the first copied picture, which the head pictures'
  // decoding times make room for.
  int64_t headDelay = 0;

  // 10: the clip header of a system stream.
  if (systemOut) {
    // The source time of frame in, from the picture nearest to it whose
    // packet carries its time stamps.
    std::optional<int64_t> t0;
    int bestDistance = 0;
    for (const auto& p : picsIn) {
      const int distance = std::abs(p.frame - in);
      if (t0 && distance >= bestDistance) continue;
      if (auto t = copier->pictureTimes(p.start)) {
        t0 = t->pts + std::llround((in - p.frame) * ticks);
        bestDistance = distance;
      }
    }
    if (!t0) {
      PacketInfo info;
      t0 = copier->readPacket(startA.base, info) && info.hasPTS ? info.pts : 0;
    }
    const int64_t t1 = *t0 + std::llround((out - in + 1) * ticks);
    const int64_t offset = clockOffset(clock_, *t0);
    copier->startClip(offset, *t0, t1);
    span = copier->audioSpan(startA, endA);

    const auto pack = copier->packBefore(startA.base, 1 << 16);
    PackHeader header;
    header.scr.value = mux_->monotonicScr((pack ? pack->scr : 0) + offset);
    header.muxRate = pack ? pack->muxRate : seqIn->bitRate;
    header.writeHeader(*writer_);
    SystemHeader system(seqIn->bitRate, 1, 1, {StartCode::FirstAudio}, {StartCode::FirstVideo});
    system.writeHeader(*writer_);
    writer_->flush();
    mux_->pack().scr.value = header.scr.value;
    mux_->packet().clearPTS();

    std::optional<PictureTimes> firstCopied;
    if (copyIndex >= 0) {
      firstCopied = copier->pictureTimes(copyStart);
    } else if (const GOPHeader* next = gops.nextGOP(gopIn); next && before(copyStart, copyEnd)) {
      if (const PictureHeader* p = gops.gopPicture(next, 0)) firstCopied = copier->pictureTimes(clip.startOf(p->pos));
    }
    if (firstCopied) headDelay = std::max<int64_t>(0, firstCopied->pts - firstCopied->dts);
  }

  // 11: the sequence header of frame in and the GOP header as stored.
  WrBitStream& video = systemOut ? static_cast<WrBitStream&>(*mux_) : *writer_;
  seqIn->writeHeader(video);
  gopIn->writeHeader(video);

  long pictureStartPackets = -1;  // the mux's packet count when the last picture began
  auto reencode = [&](const Pic& pic, int temporalReference, std::optional<PictureTimes> times) {
    const YUVFrame* frame = getFrame(gops, pic.frame);
    const SequenceHeader* seq = pic.sequence ? pic.sequence : seqIn;
    if (!frame || frame->width < seq->codedWidth || frame->height < seq->codedHeight) return;
    PictureHeader picture;
    makeIntra(picture, temporalReference, *frame, *seq);
    if (systemOut) {
      if (pictureStartPackets == mux_->packetCount() && mux_->bufferedBytes() > 0) mux_->flush();
      pictureStartPackets = mux_->packetCount();
      PacketHeader& h = mux_->packet();
      h.clearPTS();
      if (times) {
        h.setPTS(times->pts);
        if (times->dts != times->pts) h.setDTS(times->dts);
        h.pts.value = times->pts;
        copier->noteVideoDts(times->dts);
      }
    }
    picture.writeHeader(video);
    writeSlices(picture, video);
    reencoded_.push_back(pic.frame);
  };
  auto outputPts = [&](int frame) { return clock_ + int64_t((frame - in) * ticks); };

  // 13: head re-encoding, with decoding times spread out before the first
  // copied picture's.
  for (size_t k = 0; k < head.size(); ++k) {
    std::optional<PictureTimes> times;
    if (systemOut) {
      PictureTimes t;
      t.pts = outputPts(head[k]->frame);
      t.dts = t.pts - headDelay * int64_t(k + 1) / int64_t(head.size() + 1);
      if (auto last = copier->timeLine().videoDts; last && t.dts <= *last) t.dts = std::min(t.pts, *last + 1);
      times = t;
    }
    reencode(*head[k], int(k), times);
  }
  bool firstToMux = false;
  if (systemOut) {
    copier->copyAudio(std::min(span.start, startA.base), copyStart.base, span);
    if (head.empty())
      firstToMux = true;  // the headers share the first copied picture's packet
    else
      mux_->flush();
  } else {
    writer_->flush();
  }

  // 14, 15: the copy, as runs of consecutive pictures; the temporal
  // references of the pictures of the first GOP move down by trIn, and its
  // leading pictures displayed before in are left out.
  struct Run {
    StreamPos from, to;
    bool copy;
  };
  std::vector<Run> runs;
  std::vector<BytePatch> patches;
  auto addRun = [&](StreamPos from, StreamPos to, bool copy) {
    if (!before(from, to)) return;
    if (!runs.empty() && runs.back().copy == copy && runs.back().to == from)
      runs.back().to = to;
    else
      runs.push_back(Run{from, to, copy});
  };
  if (copyIndex >= 0) {
    StreamPos position = copyStart;
    for (size_t i = size_t(copyIndex); i < picsIn.size(); ++i) {
      const Pic& p = picsIn[i];
      const StreamPos A = p.start;
      if (!before(A, copyEnd)) break;
      const StreamPos B = i + 1 < picsIn.size() ? picsIn[i + 1].start : endIn.pos;
      position = B;
      if (p.frame < in) {
        addRun(A, B, false);
        continue;
      }
      const int newTr = p.temporalReference - trIn;
      if (newTr != p.temporalReference) {
        const StreamPos b4 = clip.ahead(A, 4), b5 = clip.ahead(A, 5);
        if (!b4.isNone() && !b5.isNone()) {
          uint8_t old5 = 0;
          seekChain(stream, b5, clip.system);
          old5 = uint8_t(stream.getc());
          patches.push_back(BytePatch{b4.sum(), uint8_t(newTr >> 2)});
          patches.push_back(BytePatch{b5.sum(), uint8_t(((newTr & 3) << 6) | (old5 & 0x3F))});
        }
      }
      addRun(A, B, true);
    }
    addRun(position, copyEnd, true);
  } else {
    addRun(copyStart, copyEnd, true);
  }
  std::sort(patches.begin(), patches.end(), [](const BytePatch& a, const BytePatch& b) { return a.offset < b.offset; });
  if (systemOut) copier->setPatches(patches);
  // Output times of the picture a run starts with, for a first piece whose
  // source packet carries another picture's: the presentation time of its
  // frame, and for a reference picture a decoding time one frame before the
  // B pictures that follow it in coded order are shown.
  std::vector<Pic> picsNext;
  if (const GOPHeader* next = gops.nextGOP(gopIn); systemOut && next && copyIndex < 0) picsNext = clip.pictures(next);
  auto runTimes = [&](StreamPos from) -> std::optional<PictureTimes> {
    for (const std::vector<Pic>* list : {&picsIn, static_cast<const std::vector<Pic>*>(&picsNext)}) {
      for (size_t i = 0; i < list->size(); ++i) {
        const Pic& p = (*list)[i];
        if (before(p.start, from)) continue;
        int bCount = 0;
        for (size_t j = i + 1; j < list->size() && (*list)[j].type == kBPicture; ++j) ++bCount;
        PictureTimes t;
        t.pts = outputPts(p.frame);
        t.dts = p.type == kBPicture ? t.pts : t.pts - int64_t((bCount + 1) * ticks);
        return t;
      }
    }
    return std::nullopt;
  };
  bool copied = false;
  for (const Run& run : runs) {
    if (systemOut) {
      if (run.copy) {
        copier->copyRange(run.from, run.to, span, firstToMux && !copied, runTimes(run.from));
        copied = true;
      } else {
        copier->copyAudio(run.from.base, run.to.base, span);
      }
    } else if (run.copy) {
      copyChain(stream, run.from, run.to, patches, clip.system, *writer_);
    }
  }
  if (systemOut && firstToMux && !copied) mux_->flush();
  if (systemOut) copier->setPatches({});

  // 19: tail re-encoding: pictures up to out coded after the copy end.
  if (tailIndex >= 0 && nextRefAfterOut >= firstCopiedRef) {
    const int trBase = gopOut == gopIn ? trIn : 0;
    if (systemOut) {
      if (auto pack = copier->packBefore(copyEnd.base, 1024)) mux_->pack().scr.value = pack->scr + copier->offset();
    }
    for (size_t i = size_t(tailIndex); i < picsOut.size(); ++i) {
      const Pic& p = picsOut[i];
      if (p.frame > out || p.frame < in) continue;
      std::optional<PictureTimes> times;
      if (systemOut) {
        PictureTimes t;
        t.pts = t.dts = outputPts(p.frame);
        if (auto last = copier->timeLine().videoDts; last && t.dts <= *last) t.dts = std::min(t.pts, *last + 1);
        times = t;
      }
      reencode(p, p.temporalReference - trBase, times);
    }
  }
  if (systemOut) {
    mux_->flush();
    // 20: the audio after the copy end.
    copier->copyAudio(copyEnd.base, std::max(endA.base, span.end), span);
    writer_->flush();
    const auto tl = copier->timeLine();
    timeLine_.hasVideoDts = tl.videoDts.has_value();
    timeLine_.videoDts = tl.videoDts.value_or(0);
    timeLine_.hasAudioEnd = tl.audioEnd.has_value();
    timeLine_.audioEnd = tl.audioEnd.value_or(0);
  } else {
    writer_->flush();
  }

  // 21
  framesWritten_ += out - in + 1;
  clock_ += int64_t((out - in + 1) * ticks);
  return 0;
}

}  // namespace cinelle
