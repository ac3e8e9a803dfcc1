// A one-line progress bar on standard error, shown only when standard error
// is a terminal.
#pragma once

#include <string>

namespace cinelle::cli {

class ProgressBar {
 public:
  ProgressBar(std::string label, long total);
  ~ProgressBar();
  bool enabled() const { return enabled_; }
  void update(long done);
  void finish();

 private:
  std::string label_;
  long total_;
  bool enabled_;
  int lastPercent_ = -1;
  bool finished_ = false;
};

}  // namespace cinelle::cli
