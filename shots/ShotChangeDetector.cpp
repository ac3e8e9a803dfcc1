/*
 * Runs one DC scan over the movie and feeds each frame's planes to a ShotChangeFinder. It packs
 * the changes and the scan's damage counts into a report; the detector's split turns that report
 * into boundaries.
 */
#include "ShotChangeDetector.h"

namespace cinelle {

std::string ShotChangeReport::warning() const {
  if (damagedPictures == 0) return "";
  // Example: one damaged picture at frame 7 gives "1 picture could not be read (frames 7 to 7);
  // …".
  std::string text =
      std::to_string(damagedPictures) + (damagedPictures == 1 ? " picture" : " pictures");
  text += " could not be read (frames " + std::to_string(firstDamaged) + " to " +
          std::to_string(lastDamaged) + "); shot changes near them may be missed.";
  return text;
}

ShotChangeReport findShotChanges(MovieIndex& movie, ProgressCallback callback, void* callbackData,
                                 int frequency, const ShotChangeSettings& settings, int threads,
                                 const Movie* source) {
  ShotChangeReport report;
  ShotChangeFinder finder(settings);
  DcFrameScan scan(movie);
  report.stopped = !scan.run(
      [&](int frame, const DcPlanes* planes) {
        finder.push(frame, planes);
        return true;
      },
      callback, callbackData, frequency, threads, source);
  // finish runs even after a stop, so the frames already pushed are decided and a stopped pass
  // keeps the changes found so far.
  finder.finish();
  report.changes = finder.changes();
  report.damagedPictures = scan.damagedPictures();
  report.firstDamaged = scan.firstDamaged();
  report.lastDamaged = scan.lastDamaged();
  return report;
}

void ShotChangeDetector::split(ShotIndex& index, PictureSource&, ProgressCallback callback,
                               void* callbackData, int frequency) {
  // Earlier results are cleared first, so an early return leaves no warning and no changes.
  warning_.clear();
  changes_.clear();
  if (index.empty() || !index.movie()) return;
  const ShotChangeReport report =
      findShotChanges(*index.movie(), callback, callbackData, frequency, {}, threads_, source_);
  for (const ShotChange& c : report.changes) index.addBoundary(c.boundary(), c.confidence);
  warning_ = report.warning();
  changes_ = report.changes;
}

void ShotChangeDetector::cull(ShotIndex& index, PictureSource&, ProgressCallback callback,
                              void* callbackData, int) {
  if (!callback) return;
  for (int i = 0; i < index.count(); ++i)
    if (callback(callbackData, index[i].start) != 0) return;
}

}  // namespace cinelle
