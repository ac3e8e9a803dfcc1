/*
 * Wraps shot detection and shots-file loading for the command line. findShots refuses unsupported
 * movies and runs detectShots with a progress bar fed through reportSplit. readShotsFile loads a
 * file into a fresh ShotIndex, then rejects any shot starting outside frames 0 to nFrames - 1.
 */
#include "MovieShots.h"

#include <iostream>

#include "ErrorList.h"
#include "OpenMovie.h"
#include "Progress.h"

namespace cinelle::cli {
namespace {

int reportSplit(void* data, int frame) {
  static_cast<ProgressBar*>(data)->update(frame);
  return 0;
}

}  // namespace

std::optional<DetectedShots> findShots(Movie& movie, ShotDetectorKind kind, ShotIndex& shots,
                                       int threads) {
  if (const char* refusal = shotDetectionRefusal(movie)) {
    std::cerr << refusal << "\n";
    return std::nullopt;
  }
  ProgressBar bar(kind == ShotDetectorKind::Adaptive    ? "Shot changes"
                  : kind == ShotDetectorKind::Dissolves ? "Dissolves"
                                                        : "Cuts",
                  movie.nFrames());
  DetectedShots found =
      detectShots(movie, kind, shots, bar.enabled() ? reportSplit : nullptr, &bar, threads);
  bar.finish();
  return found;
}

bool readShotsFile(Movie& movie, const std::string& file, ShotIndex& shots) {
  const int frames = movie.index().nFrames();
  // shots is replaced by a new ShotIndex before loading, so earlier contents do not carry over.
  shots = ShotIndex(&movie.index(), frames - 1);
  ErrorList::clear();
  if (!loadShots(shots, file)) {
    reportErrors();
    return false;
  }
  for (const Shot& shot : shots.shots()) {
    if (shot.start < 0 || shot.start >= frames) {
      std::cerr << "The shots file `" << file << "' names frame " << shot.start
                << ", which is not within the movie's frames 0 to " << frames - 1 << ".\n";
      return false;
    }
  }
  return true;
}

}  // namespace cinelle::cli
