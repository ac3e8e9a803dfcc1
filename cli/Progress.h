// A one-line progress bar on standard error, shown only when standard error
// is a terminal, the work has lasted longer than a moment and the command
// line did not ask for quiet (-q).
#pragma once

#include <chrono>
#include <string>

namespace cinelle::cli {

// -q: no progress bar anywhere.
void setProgressQuiet(bool quiet);

class ProgressBar {
 public:
  ProgressBar(std::string label, long total);
  ~ProgressBar();
  // Whether the bar may be drawn; callers skip their progress callbacks when not.
  bool enabled() const { return enabled_; }
  void update(long done);
  void finish();

 private:
  // Work shorter than this shows no bar.
  static constexpr std::chrono::milliseconds kMoment{300};

  std::string label_;
  long total_;
  bool enabled_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  int lastPercent_ = -1;
  bool finished_ = false;
};

}  // namespace cinelle::cli
