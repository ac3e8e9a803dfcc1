// The shot index of a movie: consecutive inclusive frame ranges, each with
// the confidence of the boundary at its start, and the shots file that
// saves and loads it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cinelle {

class MovieIndex;

struct Shot {
  int32_t start = 0;
  int32_t end = -1;
  float confidence = 1.0f;
  bool operator==(const Shot&) const = default;
};

// Every operation but assign() keeps the shots sorted and contiguous over
// first()..last(); assign() takes a loaded list as it stands, and the
// operations stay within bounds on such a list.
class ShotIndex {
 public:
  ShotIndex() = default;
  // One shot {0, lastFrame, 1.0} of the movie (not owned).
  ShotIndex(MovieIndex* movie, int lastFrame);

  MovieIndex* movie() const { return movie_; }
  bool empty() const { return shots_.empty(); }
  int count() const { return int(shots_.size()); }
  const Shot& operator[](int i) const { return shots_[size_t(i)]; }
  const std::vector<Shot>& shots() const { return shots_; }
  // Start of the first shot and end of the last; meaningless when empty.
  int first() const { return shots_.front().start; }
  int last() const { return shots_.back().end; }

  // Position of the first shot whose end >= frame, by binary search over
  // the ends; count() when there is none.
  int find(int frame) const;
  // Splits the shot containing frame so that frame starts a shot with the
  // given confidence; nothing when frame <= first(), frame > last() or
  // frame already starts a shot.
  void addBoundary(int frame, float confidence);
  // Merges the shot starting at frame into its predecessor; nothing unless
  // first() < frame <= last() and a shot starts at frame.
  void removeBoundary(int frame);
  // One shot {first(), last(), 1.0}; nothing when empty.
  void reset();
  void assign(std::vector<Shot> shots) { shots_ = std::move(shots); }

 private:
  MovieIndex* movie_ = nullptr;
  std::vector<Shot> shots_;
};

// One line of the shots file: "%6d %6d   " and the confidence as %#.3g when
// it is 1.0, %#.2g otherwise, then a newline.
std::string formatShotLine(const Shot& shot);

// Whitespace-separated triples (integer, integer, real) up to the end of
// the text or the first field that is not a number; a final triple needs
// no line end.
std::vector<Shot> parseShots(std::string_view text);

// Writes the index to file, one line per shot, flushed line by line.
// Pushes "Cannot open file NAME" and returns false when it cannot be
// created.
bool saveShots(const ShotIndex& index, const std::string& file);
// Replaces the index's shots with the file's. Pushes "Cannot open file
// NAME" (index unchanged) or "The file NAME is empty." (index emptied) and
// returns false on failure.
bool loadShots(ShotIndex& index, const std::string& file);

}  // namespace cinelle
