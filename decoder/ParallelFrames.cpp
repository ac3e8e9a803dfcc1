#include "ParallelFrames.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Decoder.h"
#include "ErrorList.h"

namespace cinelle {

namespace {

// A run is cut after the first GOP that brings it to this many frames.
constexpr int kRunFrames = 96;

struct Run {
  int first, last;
};

// Frames of a GOP shown before its first picture (an I picture): the leading
// B pictures of an open GOP, which need the GOP before as well.
int leadingFrames(MovieIndex& index, const GOPHeader& gop) {
  const PictureHeader* p = index.gops.gopPicture(&gop, 0);
  const int lead = p && p->type == kIPicture ? p->temporalReference : 0;
  return std::clamp(lead, 0, std::max(0, gop.range.last - gop.range.first));
}

// Runs of whole GOPs covering first..last. A run also takes the leading
// frames of the GOP after it, which come next in display order: then no run
// needs pictures of the GOP before it, and the only picture decoded twice
// is the I picture that both runs reach.
std::vector<Run> planRuns(MovieIndex& index, int first, int last) {
  std::vector<Run> runs;
  int start = first;
  const auto& gops = index.gops.entries;
  for (size_t i = 0; i + 1 < gops.size(); ++i) {
    const GOPHeader& gop = gops[i];
    if (gop.range.last < start) continue;
    if (gop.range.first > last) break;
    if (gop.range.last - start + 1 < kRunFrames) continue;
    const GOPHeader& next = gops[i + 1];
    const int end = std::min(
        std::max<int>(gop.range.last, next.range.first + leadingFrames(index, next) - 1), last);
    runs.push_back({start, end});
    start = end + 1;
  }
  if (start <= last) runs.push_back({start, last});
  return runs;
}

struct RunOutput {
  std::vector<std::vector<uint8_t>> frames;  // encoded frames not yet delivered, in order
  int ready = 0;                             // frames encoded so far
  int failedFrame = -1;
  std::vector<ErrorRecord> errors;  // the decoding thread's records at the failure, oldest first
};

class Scheduler {
 public:
  Scheduler(const Movie& movie, std::vector<Run> runs, int threads, const ParallelFrames& work)
      : movie_(movie),
        runs_(std::move(runs)),
        outputs_(runs_.size()),
        window_(threads + 1),
        work_(work) {}

  int run(int threads);

 private:
  void decodeRuns();
  void decodeRun(MovieIndex* movie, size_t r);
  void fail(size_t r, int frame);
  int deliverAll();

  const Movie& movie_;
  std::vector<Run> runs_;
  std::vector<RunOutput> outputs_;
  const size_t window_;  // runs decoded ahead of the one being delivered
  const ParallelFrames& work_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t nextRun_ = 0;
  size_t headRun_ = 0;
  bool stop_ = false;
  // Buffers of delivered frames, reused: fresh ones of a frame's size would
  // be mapped and cleared by the system for every frame.
  std::vector<std::vector<uint8_t>> spare_;

  std::vector<uint8_t> takeSpare() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.empty()) return {};
    std::vector<uint8_t> b = std::move(spare_.back());
    spare_.pop_back();
    return b;
  }
  void giveSpare(std::vector<uint8_t> b) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.size() < 16) spare_.push_back(std::move(b));
  }
};

void Scheduler::fail(size_t r, int frame) {
  std::vector<ErrorRecord> errors;
  while (!ErrorList::empty()) errors.push_back(ErrorList::popLast());
  std::reverse(errors.begin(), errors.end());
  std::lock_guard<std::mutex> lock(mutex_);
  outputs_[r].failedFrame = frame;
  outputs_[r].errors = std::move(errors);
  changed_.notify_all();
}

void Scheduler::decodeRun(MovieIndex* movie, size_t r) {
  RunOutput& out = outputs_[r];
  for (int f = runs_[r].first; f <= runs_[r].last; ++f) {
    const YUVFrame* frame = movie ? getFrame(movie->gops, f) : nullptr;
    if (!frame) return fail(r, f);
    std::vector<uint8_t> bytes = takeSpare();
    work_.encode(*frame, bytes);
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    out.frames.push_back(std::move(bytes));
    ++out.ready;
    changed_.notify_all();
  }
}

void Scheduler::decodeRuns() {
  // A reader and an index of the thread's own; when the movie cannot be
  // opened again, every frame fails with the reason.
  Movie copy;
  MovieIndex* movie = copy.openCopy(movie_) ? &copy.index() : nullptr;
  for (;;) {
    size_t r;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(
          lock, [&] { return stop_ || nextRun_ >= runs_.size() || nextRun_ < headRun_ + window_; });
      if (stop_ || nextRun_ >= runs_.size()) return;
      r = nextRun_++;
    }
    decodeRun(movie, r);
  }
}

int Scheduler::deliverAll() {
  for (size_t r = 0; r < runs_.size(); ++r) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      headRun_ = r;
      changed_.notify_all();
    }
    RunOutput& out = outputs_[r];
    for (int i = 0, count = runs_[r].last - runs_[r].first + 1; i < count; ++i) {
      std::vector<uint8_t> bytes;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return out.ready > i || out.failedFrame >= 0; });
        if (out.ready <= i) {
          for (ErrorRecord& e : out.errors) ErrorList::push(std::move(e));
          return out.failedFrame;
        }
        bytes = std::move(out.frames[size_t(i)]);
      }
      if (!work_.deliver(runs_[r].first + i, bytes)) return -2;
      giveSpare(std::move(bytes));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    out.frames.clear();
    out.frames.shrink_to_fit();
  }
  return -1;
}

int Scheduler::run(int threads) {
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back([this] { decodeRuns(); });
  const int result = deliverAll();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    changed_.notify_all();
  }
  for (auto& t : pool) t.join();
  return result;
}

}  // namespace

int defaultThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : int(std::min(n, 64u));
}

int decodeFramesInParallel(Movie& movie, int first, int last, int threads,
                           const ParallelFrames& work) {
  std::vector<Run> runs = planRuns(movie.index(), first, last);
  threads = std::clamp(threads, 1, int(std::max<size_t>(runs.size(), 1)));
  return Scheduler(movie, std::move(runs), threads, work).run(threads);
}

}  // namespace cinelle
