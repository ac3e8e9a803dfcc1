/*
 * Two shot detectors work over a ShotIndex. The cut split walks the movie one GOP at a time,
 * reading each picture's header and, for B pictures, the macroblocks' prediction directions, which
 * show on which side of a reference picture a cut lies. The cut cull compares the DC images around
 * weak boundaries and drops those too similar, or those followed by more change. The dissolve
 * split compares DC images three frames apart and marks the middle of runs of widespread change;
 * the dissolve cull only reports.
 */
#include "Detectors.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "DcImage.h"
#include "Picture.h"

namespace cinelle {
namespace {

// The frames a pass looks at: the index's range within the movie, so that a
// loaded shot list reaching beyond the movie is not scanned frame by frame.
struct Span {
  int first;
  int last;
};
// When the movie has no frames, last is at most -1, below any first, so the loops over the span do
// nothing.
Span scanSpan(const ShotIndex& index, PictureSource& pictures) {
  return {std::max(index.first(), 0), std::min(index.last(), pictures.frameCount() - 1)};
}

}  // namespace

void CutDetector::split(ShotIndex& index, PictureSource& pictures, ProgressCallback callback, void* callbackData,
                        int frequency) {
  if (index.empty()) return;
  if (frequency < 1) frequency = 1;
  const Span span = scanSpan(index, pictures);
  enum class Run { None, Forward, Backward };
  int lastRef = span.first == 0 ? 0 : span.first - 1;
  int t = span.first;
  while (t < span.last) {
    int gopLast = pictures.gopLast(t);
    if (gopLast < 0) break;
    gopLast = std::max(gopLast, t);
    Run state = Run::None;
    bool found = false, runStart = true;
    int countF = 0, countB = 0;
    double confF = 0, confB = 0;
    for (int f = t; f <= gopLast; ++f) {
      if (callback && f % frequency == 0 && callback(callbackData, f) != 0) break;
      const PictureHeader* picture = pictures.picture(f, PictureRead::HeaderOnly);
      if (!picture) continue;
      if (picture->type == kBPicture) {
        if (found) continue;
        const PictureHeader* full = pictures.picture(f, PictureRead::Macroblocks);
        const PictureState* st = full ? pictureState(*full) : nullptr;
        const int half = (st ? st->mbCount : 0) >> 1;
        const PredictionCounts c = predictionCounts(pictures, f);
        const int fwd = c.forward, bwd = c.backward;
        // The first B picture after a reference starts a run. The run's direction later decides
        // whether the cut falls at the next reference or just after the last one.
        if (runStart) {
          if (bwd > fwd && bwd > half) {
            confB = dominance(bwd, fwd);
            ++countB;
            state = Run::Backward;
          } else if (bwd <= fwd && fwd > half) {
            confF = dominance(fwd, bwd);
            ++countF;
            state = Run::Forward;
          }
          runStart = false;
        } else if (state == Run::Backward) {
          if (bwd > fwd && bwd > half) {
            confB = std::max(confB, dominance(bwd, fwd));
            ++countB;
          } else {
            state = Run::None;
          }
        } else if (state == Run::Forward) {
          if (fwd > bwd && fwd > half) {
            confF = std::max(confF, dominance(fwd, bwd));
            ++countF;
          } else if (bwd > fwd && bwd > half && confF > splitThreshold && dominance(bwd, fwd) > splitThreshold) {
            confB = dominance(bwd, fwd);
            index.addBoundary(f, float(confB));
            found = true;
          } else {
            state = Run::None;
          }
        }
      } else {
        // A reference picture closes the interval of B pictures before it.
        const int between = f - lastRef - 1;
        // between counts every frame since the last reference, read or not, so a missing picture
        // keeps countF and countB below it.
        if (picture->type == kIPicture && between == 0) {
          index.addBoundary(f, 1.0f);
          found = true;
        }
        if (!found) {
          // Example: references at 10 and 13, with B pictures 11 and 12 both backward-dominant,
          // give countB 2 == between 2 and a boundary at 11; both forward-dominant would put it at
          // 13.
          if (state == Run::Forward && countF == between && confF > splitThreshold)
            index.addBoundary(f, float(confF));
          else if (state == Run::Backward && countB == between && confB > splitThreshold)
            index.addBoundary(lastRef + 1, float(confB));
        }
        state = Run::None;
        found = false;
        runStart = true;
        countF = countB = 0;
        lastRef = f;
      }
    }
    t = gopLast + 1;
  }
}

void CutDetector::cull(ShotIndex& index, PictureSource& pictures, ProgressCallback callback, void* callbackData,
                       int) {
  if (index.empty()) return;
  if (callback) callback(callbackData, index[0].start);
  DcImageSource source(pictures);
  const int n = source.valueCount();
  int i = 1;
  while (i < index.count()) {
    const int b = index[i].start;
    bool keep = true;
    // Frames next to the movie's ends (or outside it) have no picture.
    if (index[i].confidence <= confidenceThreshold && b > INT_MIN && b < INT_MAX) {
      MeanSpread ma, mc;
      const int32_t* a = source.dcImage(b - 1);
      if (a) ma = meanAndSpread(a, n);
      source.holdFrame(b - 1);
      const int32_t* c = source.dcImage(b);
      if (c) mc = meanAndSpread(c, n);
      source.holdFrame(b);
      if (a && c) {
        const double d = normalisedDifference(c, mc.mean, mc.spread, a, ma.mean, ma.spread, n);
        source.releaseFrame(b - 1);
        if (d < similarityThreshold || std::isnan(d)) {
          keep = false;
        } else if (d < 0.5) {
          // A moderate difference that goes on into the next frame is motion.
          if (const int32_t* e = source.dcImage(b + 1)) {
            const MeanSpread me = meanAndSpread(e, n);
            const double d2 = normalisedDifference(c, mc.mean, mc.spread, e, me.mean, me.spread, n);
            // Example: d 0.4 and d2 0.1 give a ratio of 0.25 > 0.2, so the change goes on past b
            // and the boundary is removed.
            if (d2 / d > similarityThreshold) keep = false;
          }
        }
      }
      source.releaseFrame(b);
      source.releaseFrame(b - 1);
    }
    if (keep) {
      if (callback && callback(callbackData, b) != 0) return;
      ++i;
    } else {
      // On removal the next boundary slides into place i, so i stays; otherwise i advances so the
      // loop ends.
      const int before = index.count();
      index.removeBoundary(b);
      if (index.count() == before) ++i;  // a loaded list may not allow it
    }
  }
}

void DissolveDetector::split(ShotIndex& index, PictureSource& pictures, ProgressCallback callback,
                             void* callbackData, int frequency) {
  if (index.empty()) return;
  if (frequency < 1) frequency = 1;
  const Span span = scanSpan(index, pictures);
  if (int64_t(span.last) - span.first < minMovie) return;
  DcImageSource source(pictures);
  const int n = source.valueCount();
  if (n == 0) return;
  std::vector<int16_t> signs(size_t(n), 0);
  bool firstComparison = true, inRun = false;
  int runLength = 0;
  float runConfidence = 0;
  for (int t = span.first + 3; t < span.last; t += 3) {
    const int m = t % frequency;
    // t moves in steps of 3, and m of 0, 1 or frequency - 1 covers three residues, so one t lands
    // near each multiple. Example: with frequency 10, t = 9 and t = 21 report near 10 and 20.
    if (callback && (m < 2 || frequency - m < 2) && callback(callbackData, t) != 0) return;
    const int32_t* a = source.dcImage(t - 3);
    if (!a) continue;
    // Held so that building the second image cannot reuse the first's slot.
    source.holdFrame(t - 3);
    const int32_t* b = source.dcImage(t);
    if (!b) {
      source.releaseFrame(t - 3);
      continue;
    }
    const int count = changeCount(a, b, low, high, n, signs.data(), firstComparison);
    source.releaseFrame(t - 3);
    const double ratio = double(count) / n;
    firstComparison = false;
    if (ratio > changeThreshold) {
      if (!inRun) {
        runConfidence = float(ratio);
        runLength = 3;
        inRun = true;
      } else {
        runLength += 3;
      }
    } else {
      // Example: steps ending at 30, 33, 36 and 39 give runLength 12; at t = 42 the boundary is 42
      // - 6 - 3 = 33, the middle of frames 27..39. A run still open at the end is never reported.
      if (runLength >= minRun && runLength < maxRun) index.addBoundary(t - runLength / 2 - 3, runConfidence);
      inRun = false;
      runLength = 0;
    }
    if (t > INT_MAX - 3) break;
  }
}

void DissolveDetector::cull(ShotIndex& index, PictureSource&, ProgressCallback callback, void* callbackData,
                            int) {
  // Removes nothing; it reports each boundary, index[0] included, until the callback returns
  // non-zero.
  if (!callback) return;
  for (int i = 0; i < index.count(); ++i)
    if (callback(callbackData, index[i].start) != 0) return;
}

}  // namespace cinelle
