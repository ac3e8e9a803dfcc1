#include "FrameArg.h"

#include <climits>
#include <cmath>
#include <iostream>
#include <regex>

namespace cinelle::cli {
namespace {

// Digits only, at most 15 of them; nullopt otherwise.
std::optional<long long> digits(const std::string& text) {
  if (text.empty() || text.size() > 15) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::optional<FrameArg> FrameArg::parse(const std::string& text) {
  FrameArg arg;
  arg.text_ = text;
  // A negative number is a frame outside every movie, which the command reports.
  const bool negative = !text.empty() && text[0] == '-';
  if (auto number = digits(negative ? text.substr(1) : text)) {
    arg.frames_ = negative ? -*number : *number;
    return arg;
  }
  static const std::regex timeCode(R"(([0-9]{1,6}):([0-5][0-9]):([0-5][0-9])(\.([0-9]{1,6}))?)");
  std::smatch m;
  if (!std::regex_match(text, m, timeCode)) return std::nullopt;
  const long long hours = std::stoll(m[1]), minutes = std::stoll(m[2]), seconds = std::stoll(m[3]);
  arg.frames_ = m[5].matched ? std::stoll(m[5]) : 0;
  arg.timeCode_ = true;
  arg.seconds_ = hours * 3600 + minutes * 60 + seconds;
  return arg;
}

std::optional<int> FrameArg::resolve(double rate, std::string& error) const {
  long long frame = frames_;
  if (timeCode_) {
    if (!(rate > 0)) {
      error = "the time code " + text_ + " needs the movie's picture rate, which is unknown";
      return std::nullopt;
    }
    if (frames_ >= static_cast<long long>(std::ceil(rate))) {
      error = "the time code " + text_ + " counts more frames than a second holds";
      return std::nullopt;
    }
    frame = std::llround(static_cast<double>(seconds_) * rate) + frames_;
  }
  if (frame > INT_MAX || frame < -INT_MAX) {
    error = "the frame " + text_ + " is beyond any movie";
    return std::nullopt;
  }
  return static_cast<int>(frame);
}

double movieRate(Movie& movie) {
  const SequenceHeader* sequence = movie.isOpen() ? movie.index().firstSequence() : nullptr;
  return sequence ? sequence->pictureRate() : 0.0;
}

std::optional<int> resolveFrame(const FrameArg& arg, Movie& movie, const char* command) {
  std::string error;
  auto frame = arg.resolve(movieRate(movie), error);
  if (!frame) std::cerr << "cinelle " << command << ": " << error << "\n";
  return frame;
}

}  // namespace cinelle::cli
