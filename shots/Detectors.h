// Shot boundary detectors working on a ShotIndex. Each offers a split pass,
// which scans the movie and adds boundaries to an index reset to one shot,
// and a cull pass, which reviews the boundaries, removes those that fail the
// detector's check and reports every one that stays through the callback.
#pragma once

#include "PictureSource.h"
#include "ProgressCallback.h"
#include "ShotIndex.h"

namespace cinelle {

class ShotDetector {
 public:
  virtual ~ShotDetector() = default;
  virtual const char* name() const = 0;
  // callback may be null; a non-zero result ends the pass (the cut split:
  // the scan of the current GOP).
  virtual void split(ShotIndex& index, PictureSource& pictures, ProgressCallback callback, void* callbackData,
                     int frequency) = 0;
  virtual void cull(ShotIndex& index, PictureSource& pictures, ProgressCallback callback, void* callbackData,
                    int frequency) = 0;
};

// Hard cuts from the prediction directions of B pictures (and I pictures
// that directly follow a P picture), confirmed by comparing the DC images
// on both sides of each boundary.
class CutDetector : public ShotDetector {
 public:
  const char* name() const override { return "cut"; }
  void split(ShotIndex& index, PictureSource& pictures, ProgressCallback callback, void* callbackData,
             int frequency) override;
  void cull(ShotIndex& index, PictureSource& pictures, ProgressCallback callback, void* callbackData,
            int frequency) override;

  const float splitThreshold = 0.8f;       // least dominance of a split boundary
  const float similarityThreshold = 0.2f;  // least difference across a kept boundary
  const float confidenceThreshold = 1.0f;  // boundaries above it are kept untested
};

// Dissolves as runs of frame steps (every third frame) in which many blocks
// keep changing in the same direction.
class DissolveDetector : public ShotDetector {
 public:
  const char* name() const override { return "dsv"; }
  void split(ShotIndex& index, PictureSource& pictures, ProgressCallback callback, void* callbackData,
             int frequency) override;
  void cull(ShotIndex& index, PictureSource& pictures, ProgressCallback callback, void* callbackData,
            int frequency) override;

  const float changeThreshold = 0.25f;  // change ratio of a step inside a run
  const int minRun = 10;                // shortest run reported, in frames
  const int maxRun = 100;               // runs this long or longer are not reported
  const int minMovie = 30;              // shorter movies are not scanned
  const int low = 3;                    // smallest block change that counts
  const int high = 30;                  // largest block change that counts
};

}  // namespace cinelle
