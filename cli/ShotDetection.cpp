/*
 * Fills a shot index for a movie, either by running a detector with a progress bar or by loading a
 * shots file. Both start from a fresh ShotIndex over frames 0 to the movie's last. Both clear the
 * error list once the records left in it are no longer needed.
 */
#include "ShotDetection.h"

#include <iostream>
#include <memory>

#include "Detectors.h"
#include "ErrorList.h"
#include "Progress.h"
#include "ShotChangeDetector.h"

namespace cinelle::cli {
namespace {

// Progress callback: data is the ProgressBar passed beside it, and frame is taken as the work done
// out of the movie's frame count.
int reportSplit(void* data, int frame) {
  static_cast<ProgressBar*>(data)->update(frame);
  return 0;
}

}  // namespace

void detectShots(Movie& movie, ShotDetectorKind kind, ShotIndex& shots) {
  const int frames = movie.index().nFrames();
  shots = ShotIndex(&movie.index(), frames - 1);
  if (kind == ShotDetectorKind::Adaptive) {
    ShotChangeReport report;
    {
      ProgressBar bar("Shot changes", frames);
      // The callback is passed only when the bar may be drawn, so a hidden bar costs the detector
      // no calls.
      report = findShotChanges(movie.index(), bar.enabled() ? reportSplit : nullptr, &bar, 25);
      bar.finish();
    }
    for (const ShotChange& change : report.changes) shots.addBoundary(change.boundary(), change.confidence);
    ErrorList::clear();
    // Printed after the bar's scope has ended, so the warning never lands on the bar's line.
    if (!report.warning().empty()) std::cerr << "warning: " << report.warning() << "\n";
    return;
  }
  MoviePictures pictures(movie);
  std::unique_ptr<ShotDetector> detector;
  if (kind == ShotDetectorKind::Dissolves)
    detector = std::make_unique<DissolveDetector>();
  else
    detector = std::make_unique<CutDetector>();
  {
    ProgressBar bar(kind == ShotDetectorKind::Dissolves ? "Dissolves" : "Cuts", frames);
    detector->split(shots, pictures, bar.enabled() ? reportSplit : nullptr, &bar, 25);
    bar.finish();
  }
  // The cull pass runs with no callback, so it shows no bar.
  detector->cull(shots, pictures, nullptr, nullptr, 1);
  // Damaged pictures are passed over; what they reported is not a failure.
  ErrorList::clear();
}

bool readShotsFile(Movie& movie, const std::string& file, ShotIndex& shots) {
  const int frames = movie.index().nFrames();
  shots = ShotIndex(&movie.index(), frames - 1);
  ErrorList::clear();
  if (!loadShots(shots, file)) {
    reportErrors();
    return false;
  }
  for (const Shot& shot : shots.shots()) {
    // A shots file that loads may still name a frame outside the movie: with 100 frames, a start
    // of 100 is refused.
    if (shot.start < 0 || shot.start >= frames) {
      std::cerr << "The shots file `" << file << "' names frame " << shot.start
                << ", which is not within the movie's frames 0 to " << frames - 1 << ".\n";
      return false;
    }
  }
  return true;
}

}  // namespace cinelle::cli
