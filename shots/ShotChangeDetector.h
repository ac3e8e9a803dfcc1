// The shot-change detector (named "shot"): cuts, dissolves and fades in one
// pass over the movie's DC planes (DcFrameScan feeding a ShotChangeFinder).
// Its split pass puts a boundary at every change found; its cull pass keeps
// every shot and reports each shot's start.
#pragma once

#include <string>
#include <vector>

#include "Detectors.h"
#include "MovieIndex.h"
#include "ShotChangeFinder.h"

namespace cinelle {

struct ShotChangeReport {
  std::vector<ShotChange> changes;
  int damagedPictures = 0;  // pictures passed over (damaged, missing, or predicted from such)
  int firstDamaged = -1, lastDamaged = -1;
  bool stopped = false;  // the callback ended the pass

  // "" when no picture was passed over; otherwise a warning for the user.
  std::string warning() const;
};

// The changes of the whole movie. The callback (may be null) sees every
// frame number that is a multiple of frequency; a non-zero result ends the
// pass with the changes found so far. With threads > 1 and the open movie
// whose index this is, the pictures are read on that many threads (the same
// changes).
ShotChangeReport findShotChanges(MovieIndex& movie, ProgressCallback callback, void* callbackData,
                                 int frequency, const ShotChangeSettings& settings = {},
                                 int threads = 1, const Movie* source = nullptr);

class ShotChangeDetector : public ShotDetector {
 public:
  const char* name() const override { return "shot"; }
  // Works on the index's movie (the picture source is not needed).
  void split(ShotIndex& index, PictureSource& pictures, ProgressCallback callback,
             void* callbackData, int frequency) override;
  void cull(ShotIndex& index, PictureSource& pictures, ProgressCallback callback,
            void* callbackData, int frequency) override;

  // Splits read the pictures on `threads` threads, each with its own copy of
  // source (the open movie of the shot index).
  void readOnThreads(int threads, const Movie* source) {
    threads_ = threads;
    source_ = source;
  }
  // The warning of the last split ("" when none).
  const std::string& warning() const { return warning_; }
  // The changes the last split found, with their kinds and spans.
  const std::vector<ShotChange>& changes() const { return changes_; }

 private:
  std::string warning_;
  std::vector<ShotChange> changes_;
  int threads_ = 1;
  const Movie* source_ = nullptr;
};

}  // namespace cinelle
