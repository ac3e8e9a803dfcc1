#include "EditRecorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "ClipSource.h"
#include "Decoder.h"
#include "ErrorList.h"
#include "FileInfo.h"
#include "GopPictures.h"
#include "IntraEncoder.h"
#include "Mpeg2Syntax.h"

namespace cinelle {

namespace {

constexpr int kMuxRate = 4060;
constexpr int kPacketSize = 2312;
constexpr int kStdBufferSize = 46;

// 90 kHz ticks per frame of a sequence's picture rate (25 Hz when unknown).
double ticksPerFrame(const SequenceHeader* s) {
  switch (s ? s->rateCode : 0) {
    case 1:
      return 90000.0 * 1001 / 24000;
    case 2:
      return 90000.0 / 24;
    case 4:
      return 90000.0 * 1001 / 30000;
    case 5:
      return 90000.0 / 30;
    case 6:
      return 90000.0 / 50;
    case 7:
      return 90000.0 * 1001 / 60000;
    case 8:
      return 90000.0 / 60;
    default:
      return 90000.0 / 25;
  }
}

// The 33-bit clock difference as the low 32 bits, sign-extended.
int64_t clockOffset(int64_t clock, int64_t sourceTime) {
  return int64_t(int32_t(uint32_t(uint64_t(clock - sourceTime))));
}

// The container of an output whose first clip is of this kind and video.
Container containerFor(int kind, bool mpeg2) {
  if (kind != kSystemKind) return Container::VideoElementary;
  return mpeg2 ? Container::Mpeg2Program : Container::Mpeg1System;
}

// Refuses MPEG-2 clips whose end GOPs hold pictures the editor cannot plan
// or re-encode around: field pictures, and pictures with matrices of their
// own (the copy would lose them or keep them for the wrong pictures).
bool mpeg2Cuttable(MovieIndex& index, int in, int out) {
  const int last = index.nFrames() - 1;
  for (int f : {in, out}) {
    const GOPHeader* g = index.gops.getGOP(std::clamp(f, 0, last));
    if (!g) continue;
    for (const PictureHeader& p : readGopPictures(*g, *index.stream())) {
      if (p.isField()) {
        pushError(kCutMpeg2FieldsRefusal);
        return false;
      }
      if (p.quantMatrices.present || p.matricesInForce.present) {
        pushError(kCutMpeg2MatricesRefusal);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

const char* kindName(int kind) {
  switch (kind) {
    case kSystemKind:
      return "a Systems stream";
    case kVideoOnlyKind:
      return "a Video-Only stream";
    case kAudioOnlyKind:
      return "an Audio-Only stream";
    default:
      return "Unknown";
  }
}

EditRecorder::EditRecorder(std::string outputName) : outputName_(std::move(outputName)) {
  // Nothing is written before the first clip, but a name that can never be
  // created is reported at once. Non-blocking: a FIFO without a reader is
  // refused rather than waited for.
  struct stat st {};
  const bool existed = ::stat(outputName_.c_str(), &st) == 0;
  const int fd = outputName_.empty()
                     ? -1
                     : ::open(outputName_.c_str(),
                              O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    pushError("Cannot write to file " + outputName_);
    return;
  }
  ::close(fd);
  if (!existed) std::remove(outputName_.c_str());
}

EditRecorder::~EditRecorder() { finish(); }

bool EditRecorder::isSource(const std::string& name) const {
  const auto identity = fileIdentity(name);
  return identity && std::find(sources_.begin(), sources_.end(), *identity) != sources_.end();
}

void EditRecorder::discardOutput() {
  if (mux_) mux_->discard();
  if (file_) file_->discard();
  mux_.reset();
  file_.reset();
  writer_ = nullptr;
}

void EditRecorder::finish() {
  if (finished_) return;
  finished_ = true;
  if (failed_) {
    pushError("The output " + outputName_ + " is not written: a clip failed.");
    discardOutput();
    return;
  }
  // Renaming the output into place would destroy a source under that name.
  if (isSource(outputName_)) {
    pushError("Cannot write the output to " + outputName_ + ": it is a source file of this job.");
    failed_ = true;
    discardOutput();
    return;
  }
  mux_.reset();
  if (file_) {
    // A video elementary stream ends with the sequence end code.
    file_->putStartCode(StartCode::SequenceEnd);
    file_->flush();
    file_.reset();
  }
  writer_ = nullptr;
}

bool EditRecorder::createOutput(int kind, bool mpeg2) {
  const std::size_t errors = ErrorList::count();
  container_ = containerFor(kind, mpeg2);
  if (container_ == Container::Mpeg1System || container_ == Container::Mpeg2Program) {
    mux_ = std::make_unique<MuxWrBitStream>(outputName_, kMuxRate, kPacketSize, kStdBufferSize);
    mux_->setProgramStream(container_ == Container::Mpeg2Program);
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
  container_ = Container::Unset;
  return false;
}

bool EditRecorder::mpeg2Compatible(const SequenceHeader& first) {
  if (first.horizontalSize != width_ || first.verticalSize != height_) {
    pushError(kJoinMpeg2SizeRefusal);
    return false;
  }
  if (first.rateCode != rateCode_ || first.pictureRate() != pictureRate_) {
    pushError(kJoinMpeg2RateRefusal);
    return false;
  }
  return true;
}

int EditRecorder::cut(Movie& movie, int in, int out, int kind) {
  reencoded_.clear();
  if (finished_) {
    pushError("The output file " + outputName_ + " is complete: no more clips can be added.");
    return -1;
  }
  if (failed_) {
    pushError("The output " + outputName_ + " is not written: an earlier clip failed.");
    return -1;
  }
  const int rc = checkedCut(movie, in, out, kind);
  if (rc != 0) failed_ = true;
  return rc;
}

int EditRecorder::checkedCut(Movie& movie, int in, int out, int kind) {
  if (!movie.isOpen()) {
    pushError("Cannot open file " + movie.path());
    return -1;
  }
  MovieIndex& source = movie.index();
  if (source.transport()) {  // the copier reads program and system stream packets only
    pushError(kCutTransportRefusal);
    return -1;
  }
  const bool mpeg2 = source.isMpeg2();
  const std::string& name = source.movieName();
  DemuxRdBitStream* stream = source.stream();
  const bool system = stream->isSystem();
  if (kind == 0) kind = system ? kSystemKind : kVideoOnlyKind;

  // The source's parameters and the compatibility warnings.
  const SequenceHeader* first = source.firstSequence();
  if (!first || source.nFrames() <= 0) {
    pushError("`" + name + "' holds no video frames.");
    return -1;
  }
  const int width = first->horizontalSize, height = first->verticalSize;
  const float rate = first->pictureRate();
  const int bitRate = first->bitRate * 400;
  if (outputKind_ != kUnknownKind && mpeg2 != mpeg2_) {
    pushError(kJoinMpeg1Mpeg2Refusal);
    return -1;
  }
  if (mpeg2 && first->chromaFormat != kChroma420) {
    pushError(kCutMpeg2ChromaRefusal);
    return -1;
  }
  if (mpeg2 && outputKind_ != kUnknownKind && !mpeg2Compatible(*first)) return -1;
  if (mpeg2 && !mpeg2Cuttable(source, in, out)) return -1;
  if (outputKind_ == kUnknownKind) {
    width_ = width;
    height_ = height;
    pictureRate_ = rate;
    bitRate_ = bitRate;
    rateCode_ = first->rateCode;
    mpeg2_ = mpeg2;
  } else if (!mpeg2) {
    const char* tail = " Some players may not play the movie you are about to generate.";
    if (width != width_ || height != height_)
      pushError(std::string("WARNING::you are mixing MPEGs of different sizes.") + tail);
    if (rate != pictureRate_)
      pushError(std::string("WARNING::you are mixing MPEGs of different picture rates.") + tail);
    if (bitRate != bitRate_)
      pushError(std::string("WARNING::you are mixing MPEGs of different bit rate.") + tail);
  }

  // The output must never be one of its own sources: putting it in place
  // would destroy the source.
  if (movie.identity()) sources_.push_back(*movie.identity());
  if (movie.isFileOf(outputName_)) {
    pushError("Cannot write the output to " + outputName_ + ": it is the source file " + name +
              " of this clip.");
    return -1;
  }

  // Kinds, and the output file at the first clip.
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
    if (!createOutput(kind, mpeg2)) return -1;
    outputKind_ = kind;
  }
  if (!writer_) {
    pushError("Cannot write to file " + outputName_);
    return -1;
  }
  return cutClip(movie, in, out);
}

// One clip being written: its source, its plan and what the steps share.
struct EditRecorder::ClipCut {
  ClipSource& source;
  const ClipPlan& plan;
  const PlanGop& gopIn;
  const SequenceHeader* sequence;  // of frame in
  double ticks;                    // per frame
  int64_t clock;                   // output time of frame in
  bool systemOut;
  AudioSpan span;
  bool firstToMux = false;        // the first copied piece shares the mux's packet
  long pictureStartPackets = -1;  // the mux's packet count when the last re-encoded picture began

  int64_t outputPts(int frame) const { return clock + int64_t((frame - plan.in) * ticks); }
  // Output times of the picture a copy run starts with, from the stream's
  // structure: for a reference picture a decoding time before the B
  // pictures coded after it are shown.
  std::optional<PictureTimes> runTimes(const CopyRun& run) const {
    if (!run.first) return std::nullopt;
    PictureTimes t;
    t.pts = outputPts(run.first->frame);
    t.dts = t.pts - int64_t(run.decodingDelay * ticks);
    return t;
  }
};

int EditRecorder::cutClip(Movie& movie, int in, int out) {
  MovieIndex& index = movie.index();
  ClipSource source(movie, mux_.get());
  if (!source.open()) return -1;
  if (!movie.keptItsSize()) {
    pushError("`" + index.movieName() + "' is shorter than when it was opened.");
    return -1;
  }
  GOPRecord& gops = index.gops;

  const int lastFrame = index.nFrames() - 1;
  in = std::clamp(in, 0, lastFrame);
  out = std::clamp(out, 0, lastFrame);
  if (gopAccurate_) {
    if (const GOPHeader* g = gops.getGOP(in)) in = snapInToGop(source.pictures(g), in);
    if (const GOPHeader* g = gops.getGOP(out)) out = snapOutToGop(source.pictures(g), out);
  }
  out = std::min(out, lastFrame);
  in = std::min(in, out);

  const GOPHeader* gopIn = gops.getGOP(in);
  const GOPHeader* gopOut = gops.getGOP(out);
  const SequenceHeader* seqIn = index.sequences.find(in);
  if (!gopIn || !gopOut || !seqIn) {
    pushError("Cannot find frame " + std::to_string(in) + " of " + index.movieName() + ".");
    return -1;
  }
  const PlanGop planIn = source.gop(gopIn);
  std::optional<PlanGop> planOut, planNext;
  if (gopOut != gopIn) planOut = source.gop(gopOut);
  if (const GOPHeader* next = gops.nextGOP(gopIn))
    planNext = next == gopOut ? *planOut : source.gop(next);
  const ClipPlan plan =
      planClip(in, out, planIn, planOut ? *planOut : planIn, planNext ? &*planNext : nullptr);

  ClipCut cut{source, plan, planIn, seqIn, ticksPerFrame(seqIn), clock_, outputKind_ == kSystemKind,
              {}};
  if (cut.systemOut) startSystemClip(cut);
  // The sequence header of frame in and its GOP header as stored.
  WrBitStream& video = cut.systemOut ? *mux_ : *writer_;
  writeSequence(*seqIn, video);
  if (seqIn->mpeg2) {
    // Every picture of the clip's first GOP that is written depends only on
    // pictures written before it.
    GOPHeader closed = *gopIn;
    closed.closed = true;
    closed.broken = false;
    closed.writeHeader(video);
  } else {
    gopIn->writeHeader(video);
  }
  writeHead(cut);
  copyRuns(cut);
  writeTail(cut);
  endClip(cut);
  // Every byte copied must have been read: a source cut short while it was
  // read gives an output that lacks frames.
  if (!movie.keptItsSize() || (source.copier() && source.copier()->shortRead())) {
    pushError("`" + index.movieName() +
              "' became shorter while it was read: the clip is not whole.");
    return -1;
  }
  return 0;
}

// The pack and system headers that start a clip of a system stream, and the
// clip's place on the output's time line: the source time of frame in
// becomes the output clock.
void EditRecorder::startSystemClip(ClipCut& cut) {
  const ClipPlan& plan = cut.plan;
  SystemCopier& copier = *cut.source.copier();
  copier.setTimeLine(timeLine_);

  // The source time of frame in, from the picture nearest to it whose
  // packet carries its time stamps.
  std::optional<int64_t> t0;
  int bestDistance = 0;
  for (const PlanPicture& p : cut.gopIn.pictures) {
    const int distance = std::abs(p.frame - plan.in);
    if (t0 && distance >= bestDistance) continue;
    if (auto t = copier.pictureTimes(p.start)) {
      t0 = t->pts + std::llround((plan.in - p.frame) * cut.ticks);
      bestDistance = distance;
    }
  }
  if (!t0) {
    PacketInfo info;
    t0 = copier.readPacket(plan.startA.base, info) && info.hasPTS ? info.pts : 0;
  }
  const int64_t t1 = *t0 + std::llround((plan.out - plan.in + 1) * cut.ticks);
  const int64_t offset = clockOffset(clock_, *t0);
  copier.startClip(offset, *t0, t1);
  cut.span = copier.audioSpan(plan.startA, plan.endA);

  const auto pack = copier.packBefore(plan.startA.base, 1 << 16);
  PackHeader header;
  header.scr.value = mux_->monotonicScr((pack ? pack->scr : 0) + offset);
  header.muxRate = pack ? pack->muxRate : cut.sequence->bitRate;
  if (container_ == Container::Mpeg2Program) {
    uint8_t b[kMpeg2PackBytes];
    packBytes(b, header.scr.value, header.muxRate);
    writer_->write(b, kMpeg2PackBytes);
    mux_->pack().muxRate = header.muxRate;
  } else {
    header.writeHeader(*writer_);
  }
  const int audioId =
      container_ == Container::Mpeg2Program ? copier.audioTrack().streamId : StartCode::FirstAudio;
  SystemHeader system(cut.sequence->bitRate, 1, 1, {audioId}, {StartCode::FirstVideo});
  system.writeHeader(*writer_);
  writer_->flush();
  mux_->pack().scr.value = header.scr.value;
  mux_->packet().clearPTS();
}

// The head: the pictures shown before the copy, as intra pictures decoded
// one frame apart before the copy's first picture.
void EditRecorder::writeHead(ClipCut& cut) {
  const ClipPlan& plan = cut.plan;
  SystemCopier* copier = cut.source.copier();
  std::vector<int64_t> pts, dts;
  if (cut.systemOut) {
    for (const Reencoded& r : plan.head) pts.push_back(cut.outputPts(r.picture.frame));
    std::optional<int64_t> nextDts;
    if (const CopyRun* run = plan.firstCopy(); run && run->first) {
      if (auto t = copier->pictureTimes(run->first->start))
        nextDts = t->dts + copier->offset();
      else
        nextDts = cut.runTimes(*run)->dts;
    }
    dts = headDecodingTimes(pts, nextDts, copier->timeLine().videoDts, cut.ticks);
  }
  for (size_t k = 0; k < plan.head.size(); ++k) {
    std::optional<PictureTimes> times;
    if (cut.systemOut) times = PictureTimes{pts[k], dts[k]};
    reencode(cut, plan.head[k].picture, plan.head[k].temporalReference, times);
  }
  if (cut.systemOut) {
    copier->copyAudio(std::min(cut.span.start, plan.startA.base), plan.copyStart.base, cut.span);
    if (plan.head.empty())
      cut.firstToMux = true;  // the headers share the first copied picture's packet
    else
      mux_->flush();
  } else {
    writer_->flush();
  }
}

// The copy: the runs of pictures copied or passed over, with the temporal
// references rewritten (the 10 bits after a picture start code).
void EditRecorder::copyRuns(ClipCut& cut) {
  const ClipPlan& plan = cut.plan;
  ClipSource& source = cut.source;
  SystemCopier* copier = source.copier();
  std::vector<BytePatch> patches;
  for (const TemporalReferencePatch& p : plan.patches) {
    const StreamPos b4 = source.ahead(p.start, 4), b5 = source.ahead(p.start, 5);
    if (b4.isNone() || b5.isNone()) continue;
    const int old5 = source.byteAt(b5);
    patches.push_back(BytePatch{b4.sum(), uint8_t(p.temporalReference >> 2)});
    patches.push_back(
        BytePatch{b5.sum(), uint8_t(((p.temporalReference & 3) << 6) | (old5 & 0x3F))});
  }
  std::sort(patches.begin(), patches.end(),
            [](const BytePatch& a, const BytePatch& b) { return a.offset < b.offset; });
  if (cut.systemOut) copier->setPatches(patches);
  bool copied = false;
  for (const CopyRun& run : plan.runs) {
    if (cut.systemOut) {
      if (run.copy) {
        copier->copyRange(run.from, run.to, cut.span, cut.firstToMux && !copied, cut.runTimes(run));
        copied = true;
      } else {
        copier->copyAudio(run.from.base, run.to.base, cut.span);
      }
    } else if (run.copy) {
      source.copyVideo(run.from, run.to, patches, *writer_);
    }
  }
  if (cut.systemOut && cut.firstToMux && !copied) mux_->flush();
  if (cut.systemOut) copier->setPatches({});
}

// The tail: the pictures up to out coded after the copy, as intra pictures.
void EditRecorder::writeTail(ClipCut& cut) {
  const ClipPlan& plan = cut.plan;
  if (plan.tail.empty()) return;
  SystemCopier* copier = cut.source.copier();
  if (cut.systemOut) {
    if (auto pack = copier->packBefore(plan.copyEnd.base, 1024))
      mux_->pack().scr.value = pack->scr + copier->offset();
  }
  for (const Reencoded& r : plan.tail) {
    std::optional<PictureTimes> times;
    if (cut.systemOut) {
      PictureTimes t;
      t.pts = t.dts = cut.outputPts(r.picture.frame);
      if (auto last = copier->timeLine().videoDts; last && t.dts <= *last)
        t.dts = std::min(t.pts, *last + 1);
      times = t;
    }
    reencode(cut, r.picture, r.temporalReference, times);
  }
}

// The audio after the copy, and the output's clock and time line moved on.
void EditRecorder::endClip(ClipCut& cut) {
  const ClipPlan& plan = cut.plan;
  if (cut.systemOut) {
    SystemCopier& copier = *cut.source.copier();
    mux_->flush();
    copier.copyAudio(plan.copyEnd.base, std::max(plan.endA.base, cut.span.end), cut.span);
    writer_->flush();
    timeLine_ = copier.timeLine();
  } else {
    writer_->flush();
  }
  framesWritten_ += plan.out - plan.in + 1;
  clock_ += int64_t((plan.out - plan.in + 1) * cut.ticks);
}

// Decodes one picture of the source and writes it as an intra picture; a
// picture that cannot be decoded is left out.
void EditRecorder::reencode(ClipCut& cut, const PlanPicture& pic, int temporalReference,
                            std::optional<PictureTimes> times) {
  const YUVFrame* frame = cut.source.decoder().frame(pic.frame);
  const SequenceHeader* seq = pic.sequence ? pic.sequence : cut.sequence;
  if (!frame || frame->width < seq->codedWidth || frame->height < seq->codedHeight) return;
  PictureHeader picture;
  makeIntra(picture, temporalReference, *frame, *seq);
  if (cut.systemOut) {
    // Each picture starts a packet of its own, which carries its times.
    if (cut.pictureStartPackets == mux_->packetCount() && mux_->bufferedBytes() > 0) mux_->flush();
    cut.pictureStartPackets = mux_->packetCount();
    PacketHeader& h = mux_->packet();
    h.clearPTS();
    if (times) {
      h.setTimeStamps(times->pts, times->dts);
      cut.source.copier()->noteVideoDts(times->dts);
    }
  }
  WrBitStream& video = cut.systemOut ? static_cast<WrBitStream&>(*mux_) : *writer_;
  picture.writeHeader(video);
  if (seq->mpeg2) writeIntraCodingExtension(pic.display, video);
  writeSlices(picture, video);
  reencoded_.push_back(pic.frame);
}

}  // namespace cinelle
