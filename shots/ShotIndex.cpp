/*
 * Keeps a movie's shots as a vector of inclusive frame ranges. Boundaries are added or removed by
 * a binary search over the shot ends, which splits a shot or merges it into its predecessor. The
 * shots file holds one formatted line per shot. It is read back by a scanf-like reader that stops
 * at the first field that is not a number, and a loaded list replaces the shots as it stands,
 * without sorting.
 */
#include "ShotIndex.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "BitStream.h"
#include "ErrorList.h"
#include "FileInfo.h"
#include "OutputFile.h"

namespace cinelle {

ShotIndex::ShotIndex(MovieIndex* movie, int lastFrame) : movie_(movie), shots_{{0, lastFrame, 1.0f}} {}

int ShotIndex::find(int frame) const {
  // Hand-written so that it stays in bounds on an unsorted loaded list.
  int lo = 0, hi = count();
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    // With shots {0..9},{10..19} and frame 10, end 9 < 10 moves lo to 1, so shot 1 is found.
    if (shots_[size_t(mid)].end < frame)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

void ShotIndex::addBoundary(int frame, float confidence) {
  // The first frame cannot start a new shot, since no shot would come before it.
  if (empty() || frame <= first() || frame > last()) return;
  const int s = find(frame);
  if (s >= count()) return;
  Shot& shot = shots_[size_t(s)];
  // A loaded list may leave frame outside the shot found.
  if (frame <= shot.start || frame > shot.end) return;
  // Example: shot {0,19} and frame 10 become {0,9} and {10,19} with the new confidence.
  const Shot tail{frame, shot.end, confidence};
  shot.end = frame - 1;
  shots_.insert(shots_.begin() + s + 1, tail);
}

void ShotIndex::removeBoundary(int frame) {
  if (empty() || frame <= first() || frame > last()) return;
  const int s = find(frame);
  // s <= 0 excludes the first shot. A shot that does not start exactly at frame means there is no
  // boundary to remove.
  if (s <= 0 || s >= count() || shots_[size_t(s)].start != frame) return;
  // The predecessor takes over the end, and the removed boundary's confidence is lost.
  shots_[size_t(s) - 1].end = shots_[size_t(s)].end;
  shots_.erase(shots_.begin() + s);
}

void ShotIndex::reset() {
  if (empty()) return;
  shots_ = {{first(), last(), 1.0f}};
}

std::string formatShotLine(const Shot& shot) {
  char line[128];
  // With '#', trailing zeros stay, so 1.0 prints as "1.00" and 0.5 as "0.50".
  std::snprintf(line, sizeof line, "%6d %6d   %#.*g\n", int(shot.start), int(shot.end),
                shot.confidence == 1.0f ? 3 : 2, double(shot.confidence));
  return line;
}

namespace {

// Formatted reading as a scanf-style reader does it: skip white space, take
// the longest number at the position, and go on right after it.
class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool readInt(int32_t& value) {
    if (!skipSpace()) return false;
    const char* p = p_;
    // from_chars rejects a leading '+', so it is skipped before a number. "+-" keeps the '+', and
    // the read fails.
    if (*p == '+' && p + 1 < end_ && *(p + 1) != '-') ++p;
    const auto [next, ec] = std::from_chars(p, end_, value);
    if (ec != std::errc()) return false;
    p_ = next;
    return true;
  }

  bool readReal(float& value) {
    if (!skipSpace()) return false;
    const char* p = p_;
    if (*p == '+' && p + 1 < end_ && *(p + 1) != '-') ++p;
    double d = 0;
    // Parsed as a double, then narrowed to float.
    const auto [next, ec] = std::from_chars(p, end_, d, std::chars_format::general);
    if (ec != std::errc()) return false;
    p_ = next;
    value = float(d);
    return true;
  }

 private:
  bool skipSpace() {
    while (p_ < end_ && std::isspace(static_cast<unsigned char>(*p_))) ++p_;
    // False at the end of the text, which ends parseShots.
    return p_ < end_;
  }
  const char* p_;
  const char* end_;
};

}  // namespace

std::vector<Shot> parseShots(std::string_view text) {
  std::vector<Shot> shots;
  FieldReader r(text);
  for (;;) {
    Shot s;
    // An incomplete final triple is dropped.
    if (!r.readInt(s.start) || !r.readInt(s.end) || !r.readReal(s.confidence)) break;
    shots.push_back(s);
  }
  return shots;
}

bool saveShots(const ShotIndex& index, const std::string& file) {
  OutputFile out(file, "w");
  if (!out.isOpen()) {
    pushError("Cannot open file " + file);
    return false;
  }
  for (const Shot& s : index.shots()) std::fputs(formatShotLine(s).c_str(), out.handle());
  if (!out.commit()) {
    pushError("Cannot write `" + file + "'.");
    return false;
  }
  return true;
}

bool loadShots(ShotIndex& index, const std::string& file) {
  if (!checkRegularFile(file)) return false;  // a device or FIFO could be read forever
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    pushError("Cannot open file " + file);
    return false;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // An empty parse empties the index, and the error below is pushed.
  index.assign(parseShots(text));
  if (index.empty()) {
    pushError("The file " + file + " is empty.");
    return false;
  }
  return true;
}

}  // namespace cinelle
