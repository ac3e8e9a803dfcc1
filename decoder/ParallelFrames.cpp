#include "ParallelFrames.h"

#include <algorithm>
#include <climits>
#include <map>
#include <thread>

#include "Decoder.h"
#include "ErrorList.h"
#include "Picture.h"
#include "RunQueue.h"

namespace cinelle {

namespace {

// Runs are cut after the first GOP that brings them to this many frames
// (mostly a single GOP); the last ones shrink to single GOPs so that the
// threads finish together. The frames a thread decodes ahead of the run
// being delivered wait in memory that has left the processor's cache and
// that the system had to clear first: short runs keep few of them (runs of
// 24 and 48 frames made `cinelle frames -j 2` 3 to 8 % slower).
constexpr int kRunFrames = 12;

struct Run {
  int first, last;
  // The first of the frames shown before the next run's first picture, an I
  // picture they are predicted from (INT_MAX: none).
  int trailing = INT_MAX;
};

// Frames of a GOP shown before its first picture (an I picture): the leading
// B pictures of an open GOP, which need the GOP before as well.
int leadingFrames(PictureStore& pictures, const GOPHeader& gop) {
  const PictureHeader* p = pictures.gopPicture(gop, 0, PictureRead::HeaderOnly);
  const int lead = p && p->type == kIPicture ? p->frame() - gop.range.first : 0;
  return std::clamp(lead, 0, std::max(0, gop.range.last - gop.range.first));
}

// The length a run starting with `remaining` frames left should reach: a
// share of what is left, so that the threads finish together.
int runTarget(int remaining, int threads) {
  return std::clamp(remaining / (2 * threads), 1, kRunFrames);
}

// Runs of whole GOPs covering first..last. A run also takes the leading
// frames of the GOP after it, which come next in display order: then no run
// needs pictures of the GOP before it, and the only picture both runs need is
// the next run's first, an I picture, which that run's thread hands over.
std::vector<Run> planRuns(Movie& movie, int first, int last, int threads) {
  std::vector<Run> runs;
  int start = first;
  const auto& gops = movie.index().gops.entries;
  for (size_t i = 0; i + 1 < gops.size(); ++i) {
    const GOPHeader& gop = gops[i];
    if (gop.range.last < start) continue;
    if (gop.range.first > last) break;
    if (gop.range.last - start + 1 < runTarget(last - start + 1, threads)) continue;
    const GOPHeader& next = gops[i + 1];
    const int end = std::min(
        std::max<int>(gop.range.last,
                      next.range.first + leadingFrames(movie.decoder().pictures(), next) - 1),
        last);
    runs.push_back({start, end, end > gop.range.last ? gop.range.last + 1 : INT_MAX});
    start = end + 1;
  }
  if (start <= last) runs.push_back({start, last, INT_MAX});
  return runs;
}

class Scheduler {
 public:
  Scheduler(Movie& movie, int first, int last, std::vector<Run> runs, int threads,
            const ParallelFrames& work)
      : movie_(movie),
        runs_(std::move(runs)),
        openings_(runs_.size()),
        queue_(runs_.size(), size_t(threads)),
        work_(work),
        next_(first),
        last_(last) {}

  int run(int threads);

 private:
  void decodeRuns(FrameDecoder& decoder);
  void decodeRunsWithOwnReader();
  void decodeRun(FrameDecoder& decoder, size_t r);
  void publishOpening(size_t r, const std::shared_ptr<const YUVFrame>& frame);
  void adoptOpening(FrameDecoder& decoder, size_t r);
  bool offer(int n, std::shared_ptr<const YUVFrame> frame);
  void fail(int n);
  void deliverWaiting(RunQueue::Lock& lock);
  void delivered(bool ok);

  Movie& movie_;
  const std::vector<Run> runs_;
  // A run's first picture, decoded by its thread, for the thread of the run
  // before, whose trailing frames are predicted from it: published once
  // decoded unless that thread went past wanting it (then it decodes the
  // picture itself, as on one thread).
  struct Opening {
    std::shared_ptr<const YUVFrame> frame;
    bool passed = false;
  };
  std::vector<Opening> openings_;  // by run, guarded by the queue's lock
  // The runs in order, at most one per thread decoded from the one holding
  // next_ on; its lock guards what follows.
  RunQueue queue_;
  const ParallelFrames& work_;

  int next_;  // the next frame to deliver
  const int last_;
  bool delivering_ = false;  // a thread is delivering: it also delivers what waits
  int result_ = -1;
  std::map<int, std::shared_ptr<const YUVFrame>> waiting_;  // frames decoded ahead, by number
  int failedFrame_ = INT_MAX;                               // the first frame known to fail
  std::vector<ErrorRecord> failedErrors_;                   // its thread's records, oldest first
};

// With the lock held: one more frame delivered (ok: the receiver goes on).
void Scheduler::delivered(bool ok) {
  ++next_;
  if (!ok) result_ = -2;
  if (!ok || next_ > last_) queue_.stop();
  size_t head = queue_.head();
  while (head + 1 < runs_.size() && next_ > runs_[head].last) ++head;
  queue_.moveHead(head);
}

// With the lock held and delivering_ set: delivers the frames waiting for
// their turn, then gives up delivering_.
void Scheduler::deliverWaiting(RunQueue::Lock& lock) {
  while (!queue_.stopped()) {
    if (next_ == failedFrame_) {
      result_ = next_;
      queue_.stop();
      break;
    }
    const auto it = waiting_.find(next_);
    if (it == waiting_.end()) break;
    std::shared_ptr<const YUVFrame> frame = std::move(it->second);
    waiting_.erase(it);
    const int n = next_;
    lock.unlock();
    const bool ok = work_.deliver(n, *frame);
    frame.reset();  // a B picture's planes go back to the pool for the next frame
    lock.lock();
    delivered(ok);
  }
  delivering_ = false;
}

// Hands a decoded frame over: delivered at once when it is the next one and
// no other thread delivers, else kept until its turn. False: stop decoding.
bool Scheduler::offer(int n, std::shared_ptr<const YUVFrame> frame) {
  RunQueue::Lock lock = queue_.lock();
  if (queue_.stopped()) return false;
  if (n == next_ && !delivering_) {
    delivering_ = true;
    lock.unlock();
    const bool ok = work_.deliver(n, *frame);
    frame.reset();
    lock.lock();
    delivered(ok);
  } else {
    waiting_.emplace(n, std::move(frame));
    if (delivering_) return true;  // the delivering thread takes it in turn
    delivering_ = true;
  }
  deliverWaiting(lock);
  return !queue_.stopped();
}

void Scheduler::fail(int n) {
  std::vector<ErrorRecord> errors;
  while (!ErrorList::empty()) errors.push_back(ErrorList::popLast());
  std::reverse(errors.begin(), errors.end());
  RunQueue::Lock lock = queue_.lock();
  if (n < failedFrame_) {
    failedFrame_ = n;
    failedErrors_ = std::move(errors);
  }
  if (delivering_) return;
  delivering_ = true;
  deliverWaiting(lock);
}

void Scheduler::publishOpening(size_t r, const std::shared_ptr<const YUVFrame>& frame) {
  const RunQueue::Lock lock = queue_.lock();
  if (!openings_[r].passed) openings_[r].frame = frame;
}

// Before run r - 1's trailing frames: their reference, from run r's thread
// when it has decoded it already.
void Scheduler::adoptOpening(FrameDecoder& decoder, size_t r) {
  if (r >= runs_.size()) return;
  std::shared_ptr<const YUVFrame> frame;
  {
    const RunQueue::Lock lock = queue_.lock();
    openings_[r].passed = true;
    frame = std::move(openings_[r].frame);
  }
  if (frame) decoder.adoptFrame(runs_[r].first, std::move(frame));
}

void Scheduler::decodeRun(FrameDecoder& decoder, size_t r) {
  const Run& run = runs_[r];
  const bool opensForPrevious = r > 0 && runs_[r - 1].trailing != INT_MAX;
  for (int n = run.first; n <= run.last; ++n) {
    if (n == run.trailing) adoptOpening(decoder, r + 1);
    std::shared_ptr<const YUVFrame> frame = decoder.keepFrame(n);
    if (!frame) return fail(n);
    if (n == run.first && opensForPrevious) publishOpening(r, frame);
    if (!offer(n, std::move(frame))) return;
  }
}

void Scheduler::decodeRuns(FrameDecoder& decoder) {
  for (size_t r; queue_.take(r);) decodeRun(decoder, r);
}

// A reader and a decoder of the thread's own over the movie's index; a
// thread that cannot open the movie again leaves its share to the others.
void Scheduler::decodeRunsWithOwnReader() {
  VideoDemuxRdBitStream reader(movie_.path());
  if (!reader.isMpeg()) {
    ErrorList::clear();
    return;
  }
  FrameDecoder decoder(movie_.index(), reader);
  decodeRuns(decoder);
}

int Scheduler::run(int threads) {
  // The calling thread decodes with the movie's own decoder.
  onThreads(threads, [this](int t) {
    if (t == 0)
      decodeRuns(movie_.decoder());
    else
      decodeRunsWithOwnReader();
  });
  if (result_ >= 0)
    for (ErrorRecord& e : failedErrors_) ErrorList::push(std::move(e));
  return result_;
}

}  // namespace

int defaultThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : int(std::min(n, 64u));
}

int decodeFramesInParallel(Movie& movie, int first, int last, int threads,
                           const ParallelFrames& work) {
  if (first > last) return -1;
  std::vector<Run> runs = planRuns(movie, first, last, std::max(threads, 1));
  threads = std::clamp(threads, 1, int(std::max<size_t>(runs.size(), 1)));
  return Scheduler(movie, first, last, std::move(runs), threads, work).run(threads);
}

}  // namespace cinelle
