// Running the shot detectors over an open movie, as the command-line tool
// and the `clip` command do: the detector of a kind, one pass of a detector
// over the movie's shot index, and the whole detection (split, then cull).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Detectors.h"
#include "Movie.h"
#include "ProgressCallback.h"
#include "ShotChangeFinder.h"
#include "ShotIndex.h"

namespace cinelle {

enum class ShotDetectorKind {
  Cuts,       // CutDetector
  Dissolves,  // DissolveDetector
  Adaptive,   // ShotChangeDetector: cuts, dissolves and fades in one pass
};

std::unique_ptr<ShotDetector> makeShotDetector(ShotDetectorKind kind);

// Why the detectors cannot read the movie's pictures (the decoder's words
// for MPEG-2 chroma formats other than 4:2:0 and scalable streams), or
// nullptr when they can.
const char* shotDetectionRefusal(Movie& movie);

enum class ShotPass { Split, Cull };

// One pass of the detector over the movie's shot index; a split resets the
// index to one shot first. The callback (may be null) sees every 25th frame
// of a split and every boundary kept by a cull. Damaged pictures are passed
// over and what they reported is dropped from the ErrorList; the answer is
// the shot-change detector's warning about them ("" when none). A movie the
// detectors do not support leaves the index alone and the refusal on the
// ErrorList.
std::string runShotPass(ShotDetector& detector, ShotPass pass, Movie& movie, ShotIndex& shots,
                        ProgressCallback callback, void* callbackData);

struct DetectedShots {
  std::vector<ShotChange> changes;  // the shot-change detector's, with kinds and spans
  std::string warning;              // as runShotPass answers
};

// The shots of the whole movie: a fresh index of one shot, the split pass
// (reporting to the callback), then the cull pass. The shot-change detector
// reads the pictures on `threads` threads (the same shots). A movie the
// detectors do not support gets one shot and the refusal on the ErrorList.
DetectedShots detectShots(Movie& movie, ShotDetectorKind kind, ShotIndex& shots,
                          ProgressCallback callback, void* callbackData, int threads = 1);

}  // namespace cinelle
