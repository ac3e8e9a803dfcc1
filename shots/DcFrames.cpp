#include "DcFrames.h"

#include <algorithm>
#include <memory>

#include "DcImage.h"
#include "Decoder.h"
#include "ErrorList.h"
#include "GopPictures.h"
#include "RunQueue.h"

namespace cinelle {
namespace {

// A picture counts as damaged when more of its macroblocks than this
// fraction (in thousandths) were lost.
constexpr int kLostPerMille = 5;

// A picture's planes are trusted when it was read whole and the references
// it is predicted from (forward for P, both for B) are trusted.
bool trustedPicture(int type, bool damaged, const DcReferences::Reference* forward,
                    const DcReferences::Reference* backward) {
  if (damaged) return false;
  if (type != kIPicture && (!forward || !forward->trusted)) return false;
  return type != kBPicture || (backward && backward->trusted);
}

// Builds a picture's planes (sized to the picture) on its references.
void buildPlanes(const std::vector<DcMacroblock>& mbs, int type,
                 const DcReferences::Reference* forward, const DcReferences::Reference* backward,
                 int mbWidth, int mbHeight, DcRounding rounding, DcPlanes& planes) {
  // Every value is written: planes of the right size are not cleared.
  if (planes.mbWidth != mbWidth || planes.mbHeight != mbHeight ||
      planes.values.size() != size_t(6) * size_t(mbWidth) * size_t(mbHeight))
    planes.resize(mbWidth, mbHeight);
  planes.type = type;
  buildDcPlanes(mbs, type, forward ? &forward->planes : nullptr,
                backward ? &backward->planes : nullptr, planes, rounding);
}

// Whether a P field leans on the frame before its own (not only on its
// frame's first field).
bool leansOnFrameBefore(const std::vector<DcMacroblock>& mbs) {
  for (const DcMacroblock& mb : mbs)
    if (mb.read && !mb.intra && !mb.otherField) return true;
  return false;
}

}  // namespace

DcGopScanner::DcGopScanner(const MovieIndex& movie, DemuxRdBitStream& reader, DcRounding rounding)
    : movie_(movie), reader_(reader), rounding_(rounding) {
  // The scan's owner has read the sequence header of frame 0.
  if (const SequenceHeader* sequence = movie.sequences.lookup(0); sequence && sequence->valid) {
    codedMbWidth_ = mbWidth_ = sequence->codedWidth / 16;
    codedMbHeight_ = mbHeight_ = sequence->codedHeight / 16;
    if (sequence->mpeg2) mbHeight_ = std::min(mbHeight_, (sequence->verticalSize + 15) / 16);
  }
}

const DcReferences::Reference* DcReferences::find(int frame) const {
  if (frame < 0) return nullptr;
  for (const Reference& r : held_)
    if (r.frame == frame) return &r;
  return nullptr;
}

void DcReferences::keep(int frame, bool trusted, const DcPlanes& planes) {
  Reference& r = held_[size_t(next_)];
  next_ = (next_ + 1) % int(held_.size());
  r.frame = frame;
  r.trusted = trusted;
  r.planes = planes;
}

void DcReferences::clear() {
  for (Reference& r : held_) r.frame = -1;
  next_ = 0;
}

void DcGopScanner::restart() {
  firstScanned_ = -1;
  references_.clear();
}

bool DcGopScanner::scan(const GOPHeader* gop, int last, Result& out, bool deferLeading) {
  const int first = gop->range.first;
  const int count = last - first + 1;
  if (count <= 0 || count > 4096) return false;
  if (firstScanned_ < 0) firstScanned_ = first;
  out.first = first;
  out.last = last;
  out.mbWidth = mbWidth_;
  out.mbHeight = mbHeight_;
  out.damaged.clear();
  out.references.clear();
  out.deferred.clear();
  out.referenceMissing = false;
  if (int(out.planes.size()) < count) out.planes.resize(size_t(count));
  out.state.assign(size_t(count), 0);
  const std::vector<PictureHeader> pictures = readGopPictures(*gop, reader_);
  DemuxRdBitStream* stream = &reader_;
  bool leading = deferLeading;  // no P picture read yet
  firstField_.frame = -1;
  for (const PictureHeader& p : pictures) {
    const int k = p.frame() - first;
    if (k < 0 || k >= count) continue;
    const DcPictureCoding coding = DcPictureCoding::of(p);
    if (coding.mbWidth != codedMbWidth_ || coding.mbHeight != codedMbHeight_ || mbWidth_ == 0 ||
        (coding.type != kIPicture && coding.type != kPPicture && coding.type != kBPicture) ||
        mpeg2Refusal(p))
      continue;
    if (coding.type == kPPicture) leading = false;
    if (!stream->seek(p.pos)) continue;
    stream->skip(5);
    const size_t size = gatherPicture(*stream, bytes_);
    const int read = scanDcPicture(coding, bytes_.data(), size, mbs_);
    const long total = long(coding.mbWidth) * coding.gridHeight();
    const bool damaged = total - read > total * kLostPerMille / 1000;
    if (damaged && (out.damaged.empty() || out.damaged.back() != p.frame()))
      out.damaged.push_back(p.frame());
    if (p.isField()) {
      scanField(p, coding, damaged, first, out);
      continue;
    }

    if (leading && coding.type == kBPicture && p.forwardRef < first) {
      Deferred& d = out.deferred.emplace_back();
      d.frame = p.frame();
      d.forwardRef = p.forwardRef;
      d.backwardRef = p.backwardRef;
      d.damaged = damaged;
      d.referencesBefore = int(out.references.size());
      d.mbs.swap(mbs_);
      continue;
    }
    const DcReferences::Reference* forward =
        coding.type == kIPicture ? nullptr : references_.find(p.forwardRef);
    const DcReferences::Reference* backward =
        coding.type == kBPicture ? references_.find(p.backwardRef) : nullptr;
    // A reference that was never scanned here (it lies before the first GOP
    // scanned) is one a scan from the movie's start could have had.
    if ((coding.type != kIPicture && !forward && p.forwardRef >= 0 &&
         p.forwardRef < firstScanned_) ||
        (coding.type == kBPicture && !backward && p.backwardRef >= 0 &&
         p.backwardRef < firstScanned_))
      out.referenceMissing = true;
    const bool trusted = trustedPicture(coding.type, damaged, forward, backward);
    DcPlanes& planes = out.planes[size_t(k)];
    buildPlanes(mbs_, coding.type, forward, backward, mbWidth_, mbHeight_, rounding_, planes);
    out.state[size_t(k)] = trusted ? 1 : -1;
    if (coding.type != kBPicture) {
      references_.keep(p.frame(), trusted, planes);
      out.references.push_back(p.frame());
    }
  }
  return true;
}

void DcGopScanner::scanField(const PictureHeader& p, const DcPictureCoding& coding, bool damaged,
                             int first, Result& out) {
  const int type = coding.type, rows = coding.gridHeight();
  const bool second = p.secondField && firstField_.frame == p.frame();
  // The second field of an I frame may be a P field whose forward
  // reference is the frame before; it may lean on its first field alone.
  const int forwardRef = p.forwardRef == p.frame() ? -1 : p.forwardRef;
  const DcReferences::Reference* forward =
      type == kIPicture ? nullptr : references_.find(forwardRef);
  const DcReferences::Reference* backward =
      type == kBPicture ? references_.find(p.backwardRef) : nullptr;
  if ((type != kIPicture && !forward && forwardRef >= 0 && forwardRef < firstScanned_) ||
      (type == kBPicture && !backward && p.backwardRef >= 0 && p.backwardRef < firstScanned_))
    out.referenceMissing = true;
  if (forward) dcFieldOf(forward->planes, mbWidth_, rows, fieldForward_);
  if (backward) dcFieldOf(backward->planes, mbWidth_, rows, fieldBackward_);
  DcPlanes& planes = second ? secondField_ : firstField_.planes;
  if (planes.mbWidth != mbWidth_ || planes.mbHeight != rows) planes.resize(mbWidth_, rows);
  planes.type = type;
  buildDcPlanes(mbs_, type, forward ? &fieldForward_ : nullptr,
                backward ? &fieldBackward_ : nullptr, planes, rounding_,
                second ? &firstField_.planes : nullptr);
  bool trusted = !damaged;
  if (type == kPPicture)
    trusted = trusted && ((forward && forward->trusted) || (second && !leansOnFrameBefore(mbs_)));
  if (type == kBPicture)
    trusted = trusted && forward && forward->trusted && backward && backward->trusted;
  if (second) {
    finishFrame(p, firstField_.planes, planes, trusted && firstField_.trusted, first, out);
    firstField_.frame = -1;
    return;
  }
  firstField_.frame = p.frame();
  firstField_.structure = p.pictureStructure;
  firstField_.type = type;
  firstField_.trusted = trusted;
  // A field without its partner makes a frame of its own, not trusted.
  if (!p.firstField) {
    if (out.damaged.empty() || out.damaged.back() != p.frame()) out.damaged.push_back(p.frame());
    finishFrame(p, planes, planes, false, first, out);
    firstField_.frame = -1;
  }
}

void DcGopScanner::finishFrame(const PictureHeader& p, const DcPlanes& firstField,
                               const DcPlanes& secondField, bool trusted, int first, Result& out) {
  const size_t k = size_t(p.frame() - first);
  const bool topFirst = firstField_.structure == kTopField;
  DcPlanes& planes = out.planes[k];
  joinDcFields(topFirst ? firstField : secondField, topFirst ? secondField : firstField, mbWidth_,
               mbHeight_, planes);
  planes.type = firstField_.type;
  out.state[k] = trusted ? 1 : -1;
  if (planes.type != kBPicture) {
    references_.keep(p.frame(), trusted, planes);
    out.references.push_back(p.frame());
  }
}

bool DcGopScanner::completeLeading(Result& gop, DcReferences& before, DcRounding rounding) {
  size_t kept = 0;
  auto keepUpTo = [&](size_t n) {
    for (; kept < n && kept < gop.references.size(); ++kept) {
      const size_t k = size_t(gop.references[kept] - gop.first);
      before.keep(gop.references[kept], gop.state[k] == 1, gop.planes[k]);
    }
  };
  for (Deferred& d : gop.deferred) {
    keepUpTo(size_t(d.referencesBefore));
    const DcReferences::Reference* forward = before.find(d.forwardRef);
    const DcReferences::Reference* backward = before.find(d.backwardRef);
    if (!forward) return false;
    const bool trusted = trustedPicture(kBPicture, d.damaged, forward, backward);
    const size_t k = size_t(d.frame - gop.first);
    buildPlanes(d.mbs, kBPicture, forward, backward, gop.mbWidth, gop.mbHeight, rounding,
                gop.planes[k]);
    gop.state[k] = trusted ? 1 : -1;
  }
  keepUpTo(gop.references.size());
  return true;
}

// Hands the frames to the sink in order: those of each GOP scanned, and as
// unavailable those that no GOP gives.
class DcFrameScan::Delivery {
 public:
  // Frames before `given` were handed over before: they are passed over.
  Delivery(DcFrameScan& scan, const Sink& sink, ProgressCallback callback, void* callbackData,
           int frequency, int given)
      : given_(given),
        scan_(scan),
        sink_(sink),
        callback_(callback),
        callbackData_(callbackData),
        frequency_(frequency),
        frames_(scan.movie_.nFrames()) {}

  int next() const { return next_; }
  bool done() const { return next_ >= frames_; }

  // Frames up to `upTo` (those of gop, which may be null).
  bool deliver(const DcGopScanner::Result* gop, int upTo) {
    if (gop)
      for (int frame : gop->damaged)
        if (frame >= given_) scan_.noteDamage(frame);
    const int first = gop ? gop->first : 0;
    const int count = gop ? int(gop->state.size()) : 0;
    for (; next_ <= upTo && next_ < frames_; ++next_) {
      if (next_ < given_) continue;
      if (callback_ && frequency_ > 0 && next_ % frequency_ == 0 &&
          callback_(callbackData_, next_) != 0)
        return false;
      const int k = next_ - first;
      const int state = k >= 0 && k < count ? gop->state[size_t(k)] : 0;
      if (state == 0) scan_.noteDamage(next_);
      if (!sink_(next_, state == 1 ? &gop->planes[size_t(k)] : nullptr)) return false;
    }
    return true;
  }

 private:
  int given_;
  DcFrameScan& scan_;
  const Sink& sink_;
  ProgressCallback callback_;
  void* callbackData_;
  int frequency_;
  int frames_;
  int next_ = 0;
};

void DcFrameScan::noteDamage(int frame) {
  ++damaged_;
  if (firstDamaged_ < 0 || frame < firstDamaged_) firstDamaged_ = frame;
  lastDamaged_ = std::max(lastDamaged_, frame);
}

bool DcFrameScan::run(const Sink& sink, ProgressCallback callback, void* callbackData,
                      int frequency) {
  Delivery delivery(*this, sink, callback, callbackData, frequency, 0);
  return scanInOrder(delivery);
}

bool DcFrameScan::scanInOrder(Delivery& delivery) {
  const int frames = movie_.nFrames();
  movie_.firstSequence();
  DcGopScanner scanner(movie_, *movie_.stream(), rounding_);
  DcGopScanner::Result result;
  for (const GOPHeader* gop = movie_.gops.getGOP(0); gop && !delivery.done();
       gop = movie_.gops.nextGOP(gop)) {
    const int last = std::min(gop->range.last, frames - 1);
    if (last < delivery.next() || !scanner.scan(gop, last, result)) continue;
    if (!delivery.deliver(&result, last)) return false;
  }
  return delivery.deliver(nullptr, frames - 1);
}

namespace {

// Frames per run of the threaded scan (whole GOPs, at least one): the runs
// scanned and waiting to be delivered hold their planes, so runs are short;
// a run costs only its hand-over.
constexpr int kFramesPerRun = 16;

// Runs scanned on worker threads, each with its own reader on the one index,
// and by the thread that delivers them while it waits, and handed over in
// order; at most `window` runs ahead of the one being delivered are held.
class RunScheduler {
 public:
  // What a thread gives for a run: its GOPs' planes and the reference
  // pictures held after them (the leading B pictures of the next run lean
  // on them).
  struct Output {
    std::vector<DcGopScanner::Result> results;
    DcReferences tail;
  };
  struct Run {
    std::vector<int> gops;  // first frames of the run's GOPs
    Output output;
    bool ready = false;
    bool failed = false;  // the thread could not open the movie again
  };

  RunScheduler(const Movie& source, std::vector<Run> runs, int window, DcRounding rounding)
      : source_(source),
        runs_(std::move(runs)),
        queue_(runs_.size(), size_t(window)),
        rounding_(rounding) {}

  // A worker thread's loop.
  void work() {
    VideoDemuxRdBitStream reader(source_.path());
    const bool opened = reader.isMpeg();
    DcGopScanner scanner(source_.index(), reader, rounding_);
    for (size_t r; queue_.take(r);) {
      Output output = spareOutput();
      if (!opened) {
        // The run is left to the scan on one thread.
        const RunQueue::Lock lock = queue_.lock();
        runs_[r].failed = runs_[r].ready = true;
        queue_.changed();
        continue;
      }
      scanRun(source_.index(), scanner, r, output);
      ErrorList::clear();
      publish(r, output);
    }
  }

  // Run r once scanned. Until it is, the calling thread scans the next run
  // not taken yet with its own scanner (on the index of the source movie).
  Run& wait(size_t r, DcGopScanner& scanner, const MovieIndex& index) {
    for (;;) {
      size_t mine;
      {
        RunQueue::Lock lock = queue_.lock();
        queue_.moveHead(r);
        queue_.wait(lock, [&] { return runs_[r].ready || queue_.canTake(); });
        if (runs_[r].ready) return runs_[r];
        mine = queue_.takeNow();
      }
      Output output = spareOutput();
      scanRun(index, scanner, mine, output);
      publish(mine, output);
    }
  }
  // Run r was delivered: its buffers serve a later run.
  void release(size_t r) {
    const RunQueue::Lock lock = queue_.lock();
    spare_.push_back(std::move(runs_[r].output));
    runs_[r].output = Output{};
  }
  void stop() {
    const RunQueue::Lock lock = queue_.lock();
    queue_.stop();
  }
  size_t size() const { return runs_.size(); }

 private:
  const Movie& source_;
  std::vector<Run> runs_;
  RunQueue queue_;  // its lock guards the runs' outputs and spare_
  DcRounding rounding_;
  // Outputs of delivered runs, whose planes are filled again (no new pages
  // to fault in for every run).
  std::vector<Output> spare_;

  Output spareOutput() {
    const RunQueue::Lock lock = queue_.lock();
    if (spare_.empty()) return Output{};
    Output output = std::move(spare_.back());
    spare_.pop_back();
    return output;
  }
  void publish(size_t r, Output& output) {
    const RunQueue::Lock lock = queue_.lock();
    runs_[r].output = std::move(output);
    runs_[r].ready = true;
    queue_.changed();
  }

  // Scans the GOPs of run r into output (reusing the entries it holds).
  // After the first run, the leading B pictures of the run's first GOP are
  // left to be built on the previous run's reference pictures.
  void scanRun(const MovieIndex& index, DcGopScanner& scanner, size_t r, Output& output) {
    const std::vector<int>& gops = runs_[r].gops;
    const int frames = index.nFrames();
    scanner.restart();
    std::vector<DcGopScanner::Result>& results = output.results;
    size_t used = 0;
    for (size_t g = 0; g < gops.size(); ++g) {
      const GOPHeader* gop = index.gops.lookup(gops[g]);
      if (!gop) continue;
      const int last = std::min(gop->range.last, frames - 1);
      if (used == results.size()) results.emplace_back();
      if (scanner.scan(gop, last, results[used], r > 0 && g == 0)) ++used;
    }
    results.resize(used);
    output.tail = scanner.references();
  }
};

}  // namespace

bool DcFrameScan::run(const Sink& sink, ProgressCallback callback, void* callbackData,
                      int frequency, int threads, const Movie* source) {
  if (threads <= 1 || !source) return run(sink, callback, callbackData, frequency);
  // The GOPs by their first frames, cut into runs.
  std::vector<RunScheduler::Run> runs;
  int inRun = 0;
  for (const GOPHeader* gop = movie_.gops.getGOP(0); gop; gop = movie_.gops.nextGOP(gop)) {
    if (runs.empty() || inRun >= kFramesPerRun) {
      runs.emplace_back();
      inRun = 0;
    }
    runs.back().gops.push_back(gop->range.first);
    inRun += std::max(1, gop->range.last - gop->range.first + 1);
  }
  if (runs.size() < 2) return run(sink, callback, callbackData, frequency);

  // One run per thread ahead of the one delivered keeps the threads busy
  // (delivery is quick); more would only hold more planes, whose fresh
  // pages cost processor time to fault in. This thread is one of them.
  movie_.firstSequence();
  RunScheduler scheduler(*source, std::move(runs), threads, rounding_);
  Delivery delivery(*this, sink, callback, callbackData, frequency, 0);
  const int frames = movie_.nFrames();
  bool ok = true, again = false;
  onThreads(threads, [&](int t) {
    if (t > 0) return scheduler.work();
    DcGopScanner scanner(movie_, *movie_.stream(), rounding_);
    DcReferences tail;  // the reference pictures held after the run delivered last
    for (size_t r = 0; r < scheduler.size() && ok && !again; ++r) {
      RunScheduler::Run& run = scheduler.wait(r, scanner, movie_);
      std::vector<DcGopScanner::Result>& results = run.output.results;
      if (run.failed ||
          (!results.empty() && !DcGopScanner::completeLeading(results[0], tail, rounding_)))
        again = true;
      for (const DcGopScanner::Result& result : results) {
        // A GOP leaning on GOPs before the run, or one that a scan from the
        // start would pass over (its frames already given): such streams are
        // scanned again on one thread.
        if (result.referenceMissing || result.last < delivery.next()) again = true;
        if (again) break;
        if (!delivery.deliver(&result, result.last)) {
          ok = false;
          break;
        }
      }
      std::swap(tail, run.output.tail);
      scheduler.release(r);
    }
    scheduler.stop();
  });
  if (!ok) return false;
  if (!again) return delivery.deliver(nullptr, frames - 1);
  // GOPs that lean on GOPs further back: one scan from the start, handing
  // over only the frames not yet given.
  Delivery rest(*this, sink, callback, callbackData, frequency, delivery.next());
  return scanInOrder(rest);
}

}  // namespace cinelle
