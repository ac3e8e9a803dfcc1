// The one scheduler of work spread over threads (frames decoded in parallel,
// the DC planes of the shot scan): the work is cut into runs, numbered in the
// order their results are delivered, and threads take them in that order.
// A thread takes a run only while it lies within `window` runs of the one
// being delivered (the head): runs done ahead wait in memory, so few are.
// The owner keeps the state of its delivery under the queue's lock and waits
// on the queue for changes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace cinelle {

class RunQueue {
 public:
  using Lock = std::unique_lock<std::mutex>;

  RunQueue(size_t runs, size_t window) : runs_(runs), window_(window) {}
  RunQueue(const RunQueue&) = delete;
  RunQueue& operator=(const RunQueue&) = delete;

  size_t size() const { return runs_; }
  Lock lock() { return Lock(mutex_); }

  // Takes the next run once it lies within the window; false when none is
  // left or the work stopped.
  bool take(size_t& run) {
    Lock held(mutex_);
    wait(held, [&] { return stop_ || next_ >= runs_ || canTake(); });
    if (stop_ || next_ >= runs_) return false;
    run = next_++;
    return true;
  }

  // The rest with the lock held.
  // Whether the next run may be taken now, and taking it.
  bool canTake() const { return !stop_ && next_ < runs_ && next_ < head_ + window_; }
  size_t takeNow() { return next_++; }
  // The run being delivered is now `run`: threads waiting for the window wake.
  void moveHead(size_t run) {
    if (run == head_) return;
    head_ = run;
    changed_.notify_all();
  }
  size_t head() const { return head_; }
  // No run is taken any more; every waiting thread wakes.
  void stop() {
    stop_ = true;
    changed_.notify_all();
  }
  bool stopped() const { return stop_; }
  // Wakes the threads waiting for a change of the owner's state.
  void changed() { changed_.notify_all(); }
  template <class Ready>
  void wait(Lock& held, Ready ready) {
    changed_.wait(held, ready);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const size_t runs_, window_;
  size_t next_ = 0, head_ = 0;
  bool stop_ = false;
};

// Calls work(t) for t = 0 .. threads - 1 at once, t = 0 on the calling
// thread, and returns when every call has returned.
void onThreads(int threads, const std::function<void(int thread)>& work);

}  // namespace cinelle
