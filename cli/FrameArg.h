// A frame named on the command line: a frame number in display order (a
// negative one names no frame of any movie); a time in seconds as ffmpeg
// writes it ("2.5", "2.5s", "[HH:]MM:SS[.mmm]"), which names the first frame
// shown at or after it; or an SMPTE time code HH:MM:SS:FF (hours, minutes
// 00-59, seconds 00-59 and frames within the second). The movie's picture
// rate turns times into frame numbers.
#pragma once

#include <optional>
#include <string>

#include "Movie.h"

namespace cinelle::cli {

class FrameArg {
 public:
  // nullopt when the text is neither a frame number nor a time code.
  static std::optional<FrameArg> parse(const std::string& text);
  // The frame at the picture rate (frames per second). nullopt, with the
  // reason in error, when a time code's frames reach the rate, or when the
  // rate is unknown for a time code, or the frame is beyond +-(2^31 - 1).
  std::optional<int> resolve(double rate, std::string& error) const;
  const std::string& text() const { return text_; }

 private:
  enum class Kind { Number, Seconds, Smpte };
  std::string text_;
  Kind kind_ = Kind::Number;
  double time_ = 0;        // a time in seconds
  long long seconds_ = 0;  // an SMPTE time code's whole seconds
  long long frames_ = 0;   // a frame number, or an SMPTE time code's frames
};

// The time at which frame is shown, HH:MM:SS.mmm ("" when the rate is
// unknown); read back as a time it names the same frame.
std::string timeCode(int frame, double rate);

// The picture rate of the sequence in force at frame 0 of an opened movie
// (0 when unknown).
double movieRate(Movie& movie);

// Resolves a frame argument against an opened movie; prints "cinelle
// COMMAND: ..." to standard error and returns nullopt when it cannot.
std::optional<int> resolveFrame(const FrameArg& arg, Movie& movie, const char* command);

}  // namespace cinelle::cli
