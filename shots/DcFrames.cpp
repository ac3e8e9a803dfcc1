#include "DcFrames.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "DcImage.h"
#include "Decoder.h"
#include "ErrorList.h"

namespace cinelle {
namespace {

// A picture counts as damaged when more of its macroblocks than this
// fraction (in thousandths) were lost.
constexpr int kLostPerMille = 5;

void copyGroup(const DcPlanes& from, int x, int y, int32_t luma[4], int32_t chroma[2]) {
  const int columns = 2 * from.mbWidth;
  const size_t at = size_t(2 * y) * size_t(columns) + size_t(2 * x);
  luma[0] = from.luma()[at];
  luma[1] = from.luma()[at + 1];
  luma[2] = from.luma()[at + size_t(columns)];
  luma[3] = from.luma()[at + size_t(columns) + 1];
  const size_t c = size_t(y) * size_t(from.mbWidth) + size_t(x);
  chroma[0] = from.cb()[c];
  chroma[1] = from.cr()[c];
}

// Adds the prediction of macroblock (x, y) from planes p with a luminance
// vector (mx, my) in half pels; chrominance vectors are half of it.
void addPrediction(const DcPlanes& p, int x, int y, int mx, int my, int32_t luma[4],
                   int32_t chroma[2]) {
  addDcGroupPredictionOf<2>(p.luma(), 2 * p.mbWidth, 2 * p.mbHeight, 2 * x, 2 * y, mx, my, luma);
  addDcGroupPredictionOf<1>(p.cb(), p.mbWidth, p.mbHeight, x, y, mx / 2, my / 2, &chroma[0]);
  addDcGroupPredictionOf<1>(p.cr(), p.mbWidth, p.mbHeight, x, y, mx / 2, my / 2, &chroma[1]);
}

void predict(const DcMacroblock& mb, int type, const DcPlanes* forward, const DcPlanes* backward,
             int x, int y, int32_t luma[4], int32_t chroma[2]) {
  const bool useForward = type == kPPicture || mb.forward || !mb.backward;
  const bool useBackward = type == kBPicture && (mb.backward || !mb.forward);
  if (type == kPPicture && mb.skipped) {
    if (forward) copyGroup(*forward, x, y, luma, chroma);
    return;
  }
  int count = 0;
  if (useForward && forward) {
    addPrediction(*forward, x, y, mb.vectors[0], mb.vectors[1], luma, chroma);
    ++count;
  }
  if (useBackward && backward) {
    addPrediction(*backward, x, y, mb.vectors[2], mb.vectors[3], luma, chroma);
    ++count;
  }
  if (count == 2) {
    for (int b = 0; b < 4; ++b) luma[b] >>= 1;
    chroma[0] >>= 1;
    chroma[1] >>= 1;
  }
}

}  // namespace

void buildDcPlanes(const std::vector<DcMacroblock>& mbs, int type, const DcPlanes* forward,
                   const DcPlanes* backward, DcPlanes& out) {
  const int w = out.mbWidth, h = out.mbHeight;
  if (forward && (forward->mbWidth != w || forward->mbHeight != h)) forward = nullptr;
  if (backward && (backward->mbWidth != w || backward->mbHeight != h)) backward = nullptr;
  const int columns = 2 * w;
  int32_t* luma = out.values.data();
  int32_t* cb = luma + out.lumaCount();
  int32_t* cr = cb + out.chromaCount();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const DcMacroblock& mb = mbs[size_t(y) * size_t(w) + size_t(x)];
      int32_t l[4] = {0, 0, 0, 0}, c[2] = {0, 0};
      if (!mb.read) {
        if (forward) {
          copyGroup(*forward, x, y, l, c);
        } else {
          std::fill(l, l + 4, 128);
          c[0] = c[1] = 128;
        }
      } else if (mb.intra) {
        for (int b = 0; b < 4; ++b) l[b] = mb.dc[b];
        c[0] = mb.dc[4];
        c[1] = mb.dc[5];
      } else {
        predict(mb, type, forward, backward, x, y, l, c);
        for (int b = 0; b < 4; ++b) l[b] += mb.dc[b];
        c[0] += mb.dc[4];
        c[1] += mb.dc[5];
      }
      const size_t at = size_t(2 * y) * size_t(columns) + size_t(2 * x);
      luma[at] = l[0];
      luma[at + 1] = l[1];
      luma[at + size_t(columns)] = l[2];
      luma[at + size_t(columns) + 1] = l[3];
      cb[size_t(y) * size_t(w) + size_t(x)] = c[0];
      cr[size_t(y) * size_t(w) + size_t(x)] = c[1];
    }
}

DcGopScanner::DcGopScanner(MovieIndex& movie) : movie_(movie) {
  if (const SequenceHeader* sequence = movie.firstSequence()) {
    mbWidth_ = sequence->codedWidth / 16;
    mbHeight_ = sequence->codedHeight / 16;
  }
}

const DcGopScanner::Reference* DcGopScanner::reference(int frame) const {
  if (frame < 0) return nullptr;
  for (const Reference& r : references_)
    if (r.frame == frame) return &r;
  return nullptr;
}

void DcGopScanner::keepReference(int frame, bool trusted, const DcPlanes& planes) {
  Reference& r = references_[size_t(nextReference_)];
  nextReference_ = (nextReference_ + 1) % int(references_.size());
  r.frame = frame;
  r.trusted = trusted;
  r.planes = planes;
}

bool DcGopScanner::leansBack(const GOPHeader* gop) {
  const GOPRecord::PictureCache* cache = movie_.gops.fillCache(gop);
  if (!cache) return true;
  const int first = gop->range.first;
  for (const PictureHeader& p : cache->pictures)
    if ((p.type == kPPicture && p.forwardRef < first) ||
        (p.type == kBPicture && (p.forwardRef < first || p.backwardRef < first)))
      return true;
  return false;
}

void DcGopScanner::restart() {
  firstScanned_ = -1;
  for (Reference& r : references_) r.frame = -1;
  nextReference_ = 0;
}

bool DcGopScanner::scan(const GOPHeader* gop, int last, Result& out, bool referencesOnly) {
  const int first = gop->range.first;
  const int count = last - first + 1;
  if (count <= 0 || count > 4096) return false;
  if (firstScanned_ < 0) firstScanned_ = first;
  out.first = first;
  out.last = last;
  out.damaged.clear();
  out.referenceMissing = false;
  if (int(out.planes.size()) < count) out.planes.resize(size_t(count));
  out.state.assign(size_t(count), 0);
  GOPRecord::PictureCache* cache = movie_.gops.fillCache(gop);
  DemuxRdBitStream* stream = movie_.stream();
  const size_t pictures = cache ? cache->pictures.size() : 0;
  for (size_t i = 0; i < pictures; ++i) {
    const PictureHeader& p = cache->pictures[i];
    const int k = p.frame() - first;
    if (k < 0 || k >= count || (referencesOnly && p.type == kBPicture)) continue;
    const DcPictureCoding coding = DcPictureCoding::of(p);
    if (coding.mbWidth != mbWidth_ || coding.mbHeight != mbHeight_ || mbWidth_ == 0 ||
        (coding.type != kIPicture && coding.type != kPPicture && coding.type != kBPicture))
      continue;
    if (!stream->seek(p.pos)) continue;
    stream->skip(5);
    const size_t size = gatherPicture(*stream, bytes_);
    const int read = scanDcPicture(coding, bytes_.data(), size, mbs_);
    const bool damaged =
        long(mbWidth_) * mbHeight_ - read > long(mbWidth_) * mbHeight_ * kLostPerMille / 1000;

    const Reference* forward = coding.type == kIPicture ? nullptr : reference(p.forwardRef);
    const Reference* backward = coding.type == kBPicture ? reference(p.backwardRef) : nullptr;
    // A reference that was never scanned here (it lies before the first GOP
    // scanned) is one a scan from the movie's start could have had.
    if ((coding.type != kIPicture && !forward && p.forwardRef >= 0 &&
         p.forwardRef < firstScanned_) ||
        (coding.type == kBPicture && !backward && p.backwardRef >= 0 &&
         p.backwardRef < firstScanned_))
      out.referenceMissing = true;
    bool trusted = !damaged;
    if (coding.type != kIPicture && (!forward || !forward->trusted)) trusted = false;
    if (coding.type == kBPicture && (!backward || !backward->trusted)) trusted = false;
    DcPlanes& planes = out.planes[size_t(k)];
    // Every value is written below: planes of the right size are not cleared.
    if (planes.mbWidth != mbWidth_ || planes.mbHeight != mbHeight_ ||
        planes.values.size() != size_t(6) * size_t(mbWidth_) * size_t(mbHeight_))
      planes.resize(mbWidth_, mbHeight_);
    planes.type = coding.type;
    buildDcPlanes(mbs_, coding.type, forward ? &forward->planes : nullptr,
                  backward ? &backward->planes : nullptr, planes);
    out.state[size_t(k)] = trusted ? 1 : -1;
    if (damaged) out.damaged.push_back(p.frame());
    if (coding.type != kBPicture) keepReference(p.frame(), trusted, planes);
  }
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
  DcGopScanner scanner(movie_);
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

// GOPs per run of the threaded scan: each run scans one GOP more than it
// gives, so runs are a few GOPs long.
constexpr int kGopsPerRun = 8;

// Runs scanned on worker threads, each with its own reader and index, and
// handed over in order; at most `window` runs ahead of the one being
// delivered are held.
class RunScheduler {
 public:
  struct Run {
    std::vector<int> gops;  // first frames of the GOPs, the one before the run's first
    bool context = false;   // gops[0] is that GOP before the run
    std::vector<DcGopScanner::Result> results;
    bool ready = false;
    bool failed = false;  // the thread could not open its copy of the movie
  };

  RunScheduler(const Movie& source, std::vector<Run> runs, int window)
      : source_(source), runs_(std::move(runs)), window_(size_t(window)) {}

  void work() {
    Movie copy;
    const bool opened = copy.openCopy(source_);
    const int frames = opened ? copy.nFrames() : 0;
    std::unique_ptr<DcGopScanner> scanner;
    if (opened) scanner = std::make_unique<DcGopScanner>(copy.index());
    DcGopScanner::Result context;  // the GOP before a run: only its references are kept
    for (;;) {
      size_t r;
      std::vector<DcGopScanner::Result> results;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock,
                      [&] { return stop_ || next_ >= runs_.size() || next_ < head_ + window_; });
        if (stop_ || next_ >= runs_.size()) return;
        r = next_++;
        if (!spare_.empty()) {
          results = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      Run& run = runs_[r];
      if (!opened) {
        // The run is left to the scan on one thread.
        std::lock_guard<std::mutex> lock(mutex_);
        run.failed = run.ready = true;
        changed_.notify_all();
        continue;
      }
      scanRun(copy, frames, *scanner, run, results, context);
      ErrorList::clear();
      std::lock_guard<std::mutex> lock(mutex_);
      run.results = std::move(results);
      run.ready = true;
      changed_.notify_all();
    }
  }

  // The results of run r once scanned.
  Run& wait(size_t r) {
    std::unique_lock<std::mutex> lock(mutex_);
    head_ = r;
    changed_.notify_all();
    changed_.wait(lock, [&] { return runs_[r].ready; });
    return runs_[r];
  }
  // Run r was delivered: its results' buffers serve a later run.
  void release(size_t r) {
    std::lock_guard<std::mutex> lock(mutex_);
    spare_.push_back(std::move(runs_[r].results));
    runs_[r].results.clear();
  }
  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    changed_.notify_all();
  }
  size_t size() const { return runs_.size(); }

 private:
  const Movie& source_;
  std::vector<Run> runs_;
  size_t window_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0, head_ = 0;
  bool stop_ = false;
  // Results of delivered runs, whose planes are filled again (no new pages
  // to fault in for every run).
  std::vector<std::vector<DcGopScanner::Result>> spare_;

  // Scans the GOPs of run into results (reusing the entries it holds). The
  // GOP before the run is read only when the run's first GOP leans on it,
  // and then only its reference pictures.
  static void scanRun(Movie& copy, int frames, DcGopScanner& scanner, const Run& run,
                      std::vector<DcGopScanner::Result>& results, DcGopScanner::Result& context) {
    scanner.restart();
    size_t used = 0;
    for (size_t g = 0; g < run.gops.size(); ++g) {
      const GOPHeader* gop = copy.gops().getGOP(run.gops[g]);
      if (!gop) continue;
      const int last = std::min(gop->range.last, frames - 1);
      if (run.context && g == 0) {
        const GOPHeader* first = run.gops.size() > 1 ? copy.gops().getGOP(run.gops[1]) : nullptr;
        if (first && scanner.leansBack(first)) scanner.scan(gop, last, context, true);
        continue;
      }
      if (used == results.size()) results.emplace_back();
      if (scanner.scan(gop, last, results[used])) ++used;
    }
    results.resize(used);
  }
};

}  // namespace

bool DcFrameScan::run(const Sink& sink, ProgressCallback callback, void* callbackData,
                      int frequency, int threads, const Movie* source) {
  if (threads <= 1 || !source) return run(sink, callback, callbackData, frequency);
  // The GOPs by their first frames, cut into runs.
  std::vector<RunScheduler::Run> runs;
  int previous = -1, inRun = 0;
  for (const GOPHeader* gop = movie_.gops.getGOP(0); gop; gop = movie_.gops.nextGOP(gop)) {
    if (runs.empty() || inRun == kGopsPerRun) {
      runs.emplace_back();
      inRun = 0;
      if (previous >= 0) {
        runs.back().gops.push_back(previous);
        runs.back().context = true;
      }
    }
    runs.back().gops.push_back(gop->range.first);
    previous = gop->range.first;
    ++inRun;
  }
  if (runs.size() < 2) return run(sink, callback, callbackData, frequency);

  // One run per thread ahead of the one delivered keeps the threads busy
  // (delivery is quick); more would only hold more planes, whose fresh
  // pages cost processor time to fault in.
  RunScheduler scheduler(*source, std::move(runs), threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back([&scheduler] { scheduler.work(); });
  Delivery delivery(*this, sink, callback, callbackData, frequency, 0);
  const int frames = movie_.nFrames();
  bool ok = true, again = false;
  for (size_t r = 0; r < scheduler.size() && ok && !again; ++r) {
    RunScheduler::Run& run = scheduler.wait(r);
    if (run.failed) again = true;
    for (const DcGopScanner::Result& result : run.results) {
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
    scheduler.release(r);
  }
  scheduler.stop();
  for (std::thread& t : pool) t.join();
  if (!ok) return false;
  if (!again) return delivery.deliver(nullptr, frames - 1);
  // GOPs that lean on GOPs further back: one scan from the start, handing
  // over only the frames not yet given.
  Delivery rest(*this, sink, callback, callbackData, frequency, delivery.next());
  return scanInOrder(rest);
}

}  // namespace cinelle
