/*
 * Draws a progress bar on standard error. The constructor decides once whether it may appear.
 * update redraws it only after the first moment has passed and the whole percentage has changed.
 * finish, also run by the destructor, completes a shown bar at 100% and ends its line.
 */
#include "Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace cinelle::cli {
namespace {
bool gQuiet = false;
}  // namespace

void setProgressQuiet(bool quiet) { gQuiet = quiet; }

ProgressBar::ProgressBar(std::string label, long total)
    : label_(std::move(label)), total_(total), enabled_(!gQuiet && total > 0 && ::isatty(2)) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(long done) {
  if (!enabled_ || finished_) return;
  if (lastPercent_ < 0 && std::chrono::steady_clock::now() - start_ < kMoment) return;
  // Whole percent, clamped: 37 of 150 done gives 24%, drawn as 9 of 40 marks.
  const int percent = static_cast<int>(std::clamp(done * 100 / total_, 0L, 100L));
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  constexpr int kWidth = 40;
  const int filled = percent * kWidth / 100;
  // The leading carriage return redraws over the same line; %.*s takes filled marks and %*s pads
  // the rest with spaces.
  std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label_.c_str(), filled,
               "########################################", kWidth - filled, "", percent);
  std::fflush(stderr);
}

void ProgressBar::finish() {
  // A bar that was never shown (nothing to do, or done in a moment) stays hidden.
  if (!enabled_ || finished_ || lastPercent_ < 0) return;
  update(total_);
  std::fputc('\n', stderr);
  finished_ = true;
}

}  // namespace cinelle::cli
