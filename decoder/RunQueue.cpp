/*
 * Runs a work function on several threads at once; with threads at most 1, no thread starts and
 * only work(0) runs.
 */
#include "RunQueue.h"

#include <thread>
#include <vector>

namespace cinelle {

void onThreads(int threads, const std::function<void(int thread)>& work) {
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
  work(0);
  for (std::thread& t : pool) t.join();
}

}  // namespace cinelle
