/*
 * Turns frame arguments into one of three kinds (a number, seconds, or an SMPTE time code) and
 * resolves them to frame numbers at a picture rate. The digit, field and decimal helpers validate
 * the pieces that splitColons yields, and parse stores them in the FrameArg. resolve needs the
 * movie's rate only for times, and timeCode writes times that resolve reads back as the same
 * frame. movieRate and resolveFrame apply this to an opened movie and print the failure.
 */
#include "FrameArg.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace cinelle::cli {
namespace {

// Digits only, at most 15 of them; nullopt otherwise.
std::optional<long long> digits(const std::string& text) {
  // Fifteen digits stay below 10^15, so value * 10 can never overflow long long.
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
  // A seconds field must be exactly two digits ("05", not "5"), and so must the minutes when hours
  // are given.
  if (text.size() < minWidth || text.size() > maxWidth) return std::nullopt;
  const auto value = digits(text);
  return value && *value <= limit ? value : std::nullopt;
}

}  // namespace

namespace {
// A decimal number of seconds: digits with at most one '.' and a digit
// somewhere ("2", "2.5", ".5", "2."); nullopt otherwise.
std::optional<double> decimalSeconds(const std::string& text) {
  const size_t dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  // A lone "." is refused, while "2." keeps its whole part and ".5" its fraction.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if ((!whole.empty() && !digits(whole)) || (!fraction.empty() && !digits(fraction)))
    return std::nullopt;
  // strtod reads the text already checked, so the whole string converts: "2." gives 2.0, ".5"
  // gives 0.5.
  return std::strtod(text.c_str(), nullptr);
}

std::vector<std::string> splitColons(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
    parts.push_back(text.substr(start, colon - start));
  parts.push_back(text.substr(start));
  return parts;
}
}  // namespace

std::optional<FrameArg> FrameArg::parse(const std::string& text) {
  FrameArg arg;
  arg.text_ = text;
  // A negative number is a frame outside every movie, which the command reports.
  const bool negative = !text.empty() && text[0] == '-';
  // "-12" gives frame -12. A lone "-" fails here, then fails below as one part without '.' or 's'.
  if (auto number = digits(negative ? text.substr(1) : text)) {
    arg.frames_ = negative ? -*number : *number;
    return arg;
  }
  const std::vector<std::string> parts = splitColons(text);
  if (parts.size() == 1) {
    // Seconds as ffmpeg writes them: "2.5" or "2.5s" ("2s").
    std::string number = text;
    // Plain digits were taken as a frame number above. One part with no '.' and no trailing 's' is
    // therefore no time.
    if (!number.empty() && number.back() == 's')
      number.pop_back();
    else if (number.find('.') == std::string::npos)
      return std::nullopt;
    const auto seconds = decimalSeconds(number);
    if (!seconds) return std::nullopt;
    arg.kind_ = Kind::Seconds;
    arg.time_ = *seconds;
    return arg;
  }
  if (parts.size() > 4) return std::nullopt;
  // [HH:]MM:SS[.fraction]: seconds; HH:MM:SS:FF: whole seconds and frames.
  const bool smpte = parts.size() == 4;
  // With "1:02:03.5", last is 2, so hours is 1, minutes "02", seconds "03" and the fraction 0.5,
  // giving 3723.5 seconds. With "2:03", last is 1 and the minutes take one or two digits.
  const size_t last = smpte ? 2 : parts.size() - 1;
  const std::string& secondsText = parts[last];
  const size_t dot = smpte ? std::string::npos : secondsText.find('.');
  const auto hours = last == 2 ? field(parts[0], 1, 6, 999999) : std::optional<long long>(0);
  const auto minutes = field(parts[last - 1], last == 2 ? 2 : 1, 2, last == 2 ? 59 : 999999);
  const auto seconds = field(secondsText.substr(0, dot), 2, 2, 59);
  const auto fraction =
      dot == std::string::npos ? std::optional<double>(0) : decimalSeconds(secondsText.substr(dot));
  const auto frames = smpte ? field(parts[3], 1, 6, 999999) : std::optional<long long>(0);
  if (!hours || !minutes || !seconds || !fraction || !frames) return std::nullopt;
  const long long whole = *hours * 3600 + *minutes * 60 + *seconds;
  arg.kind_ = smpte ? Kind::Smpte : Kind::Seconds;
  arg.time_ = static_cast<double>(whole) + *fraction;
  arg.seconds_ = whole;
  arg.frames_ = *frames;
  return arg;
}

std::optional<int> FrameArg::resolve(double rate, std::string& error) const {
  long long frame = frames_;
  if (kind_ != Kind::Number && !(rate > 0)) {
    error = "the time " + text_ + " needs the movie's picture rate, which is unknown";
    return std::nullopt;
  }
  if (kind_ == Kind::Smpte) {
    // At 29.97 the ceiling is 30, so FF runs 00-29. At 25, the code 00:00:10:05 gives 250 + 5 =
    // 255.
    if (frames_ >= static_cast<long long>(std::ceil(rate))) {
      error = "the time code " + text_ + " counts more frames than a second holds";
      return std::nullopt;
    }
    frame = std::llround(static_cast<double>(seconds_) * rate) + frames_;
  } else if (kind_ == Kind::Seconds) {
    // The first frame shown at or after the time (a little slack for the
    // times this tool prints, rounded to milliseconds).
    const double at = time_ * rate;
    // This catches huge times before the ceiling and the cast to long long.
    if (!(at < 4e9)) {
      error = "the frame " + text_ + " is beyond any movie";
      return std::nullopt;
    }
    // timeCode writes frame 2 at 29.97 as 0.067 s, so at is 2.008 and a plain ceiling would give
    // 3. The 1 ms slack, 0.030 frames, brings it to 1.978, and the ceiling gives 2.
    frame = static_cast<long long>(std::ceil(at - 1e-3 * rate));
  }
  if (frame > INT_MAX || frame < -INT_MAX) {
    error = "the frame " + text_ + " is beyond any movie";
    return std::nullopt;
  }
  return static_cast<int>(frame);
}

std::string timeCode(int frame, double rate) {
  if (!(rate > 0) || frame < 0) return "";
  // Rounding to milliseconds is what resolve's slack undoes. Hours print with at least two digits.
  const long long ms = std::llround(frame / rate * 1000.0);
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
  return text;
}

double movieRate(Movie& movie) {
  // When the movie is not open, or its index has no sequence, the rate is 0. resolve then refuses
  // times but still takes plain frame numbers.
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
