#include "FrameArg.h"

#include <climits>
#include <cmath>
#include <iostream>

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

// A field of a time code: only digits, between minWidth and maxWidth of them,
// and at most limit.
std::optional<long long> field(const std::string& text, size_t minWidth, size_t maxWidth,
                               long long limit) {
  if (text.size() < minWidth || text.size() > maxWidth) return std::nullopt;
  const auto value = digits(text);
  return value && *value <= limit ? value : std::nullopt;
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
  // HOURS:MM:SS[.FRAMES]: 1 to 6 digits of hours, minutes and seconds of two digits
  // below 60, 1 to 6 digits of frames.
  const size_t colon1 = text.find(':');
  const size_t colon2 = colon1 == std::string::npos ? colon1 : text.find(':', colon1 + 1);
  if (colon2 == std::string::npos) return std::nullopt;
  const size_t dot = text.find('.', colon2 + 1);
  const auto hours = field(text.substr(0, colon1), 1, 6, 999999);
  const auto minutes = field(text.substr(colon1 + 1, colon2 - colon1 - 1), 2, 2, 59);
  const auto seconds = field(text.substr(colon2 + 1, dot - colon2 - 1), 2, 2, 59);
  const auto frames = dot == std::string::npos ? std::optional<long long>(0)
                                               : field(text.substr(dot + 1), 1, 6, 999999);
  if (!hours || !minutes || !seconds || !frames) return std::nullopt;
  arg.frames_ = *frames;
  arg.timeCode_ = true;
  arg.seconds_ = *hours * 3600 + *minutes * 60 + *seconds;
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
