// Shot changes from the DC planes of consecutive frames, in one forward
// pass: hard cuts, dissolves and fades.
//
// A cut is a frame whose difference from the frame before it (of the DC
// planes and of their colour histograms) stands well above the local level
// of change around it, so that steady fast motion and noise do not fire
// while a low-contrast cut between still shots does; a flash (the picture
// comes back after a few frames) is not a cut. A gradual transition is
// found by a window test around each frame, on per-macroblock values
// (coarse enough that moderate motion changes them little): the frames at
// the two ends of the window differ much more than the frames within the
// shots on either side over the same distance, no single step inside the
// window carries the change, and the middle frame is close to the average
// of the two ends, as a blend is. Changes closer than the minimum shot length become
// one; a fade out followed by a fade in is one change.
//
// Memory: a ring of recent frames (about four times the longest transition
// looked for) and the list of changes found.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "DcFrames.h"

namespace cinelle {

enum class ShotChangeKind { Cut, Dissolve, Fade };
const char* shotChangeKindName(ShotChangeKind kind);

struct ShotChange {
  ShotChangeKind kind = ShotChangeKind::Cut;
  int first = 0;  // a cut: the first frame of the new shot; a transition: its first frame
  int last = 0;   // a cut: the same frame; a transition: its last frame
  float confidence = 0;
  // The frame that starts the new shot in a shot index.
  int boundary() const { return kind == ShotChangeKind::Cut ? first : (first + last + 1) / 2; }
};

struct ShotChangeSettings {
  // Cuts.
  int cutWindow = 8;            // frames on each side that set the local level of change
  float cutRatio = 2.6f;        // a cut's step over the largest other step in the window
  float cutMinimum = 3.0f;      // least step (mean DC difference, grey levels)
  float histogramRatio = 3.0f;  // the same two tests on the histogram difference
  float histogramMinimum = 0.15f;
  float refreshMargin = 2.8f;  // over the median step at intra pictures, for a cut at one
  int flashSpan = 3;           // frames after which a flash has ended
  float flashReturn = 0.5f;    // a flash: the picture comes back closer than this part of the step
  // Gradual transitions.
  float gradualMinimum = 10.0f;  // least difference between the window's ends
  float gradualRatio = 1.35f;    // over the change within the shots on either side
  float stepShare = 0.3f;        // largest share of the change carried by one step
  float blendError = 0.35f;      // largest distance of the middle frame from the ends' average
  float blankSpread = 6.0f;      // luminance spread of a blank (black or white) frame
  // Gradual transitions between moving shots, from the variance of the
  // frames: a blend of two unrelated pictures varies less than either.
  float curveDepth = 0.3f;   // least dip the blend model predicts, as a part of the ends' variance
  float curveError = 0.15f;  // largest mean distance of the curve from the model, part of the dip
  float curveMinimum = 60.0f;  // least variance of the ends (both together)
  float curveMiddle = 0.6f;    // least part of the dip seen at the middle frame
  float curveFitDepth = 0.4f;  // least dip when the covariance is fitted to the curve
  // Shots.
  int minShot = 8;        // changes closer than this many frames become one
  int maxBlankHold = 60;  // a fade out and a fade in this close become one change
};

class ShotChangeFinder {
 public:
  explicit ShotChangeFinder(const ShotChangeSettings& settings = {});

  // Frames in increasing order; planes nullptr when the frame is not
  // available (it is passed over: its neighbours are compared instead).
  void push(int frame, const DcPlanes* planes);
  // Ends the pass; the changes are complete afterwards.
  void finish();
  const std::vector<ShotChange>& changes() const { return changes_; }

  // The longest transition looked for, in frames.
  static constexpr int kLongestTransition = 50;
  // Window sizes of the gradual tests.
  static constexpr int kWindowCount = 10;

 private:
  struct Entry {
    int frame = 0;
    std::vector<int16_t> values;  // luminance then chrominance DC values
    std::vector<int16_t> coarse;  // per macroblock: luminance mean, Cb, Cr
    float histogram[32] = {};     // luminance 16 bins, Cb and Cr 8 each, each summing to 1
    float spread = 0;             // luminance spread
    float mean[3] = {};           // mean of luminance, Cb, Cr
    float variance = 0;           // variance of luminance plus those of Cb and Cr
    bool refresh = false;  // an intra picture after a predicted one: prediction drift ends here
    float step = 0;        // distance from the previous available frame
    float histogramStep = 0;
    float coarseStep = 0;       // the same on the coarse values
    float spans[kWindowCount];  // coarse distances to later frames, by window (-1: not yet known)
  };

  Entry& at(long seq) { return ring_[size_t(seq - base_)]; }
  float refreshLevel(long seq);
  bool has(long seq) const { return seq >= base_ && seq < base_ + long(ring_.size()) && seq >= 0; }
  float distance(long a, long b);
  float coarseDistance(long a, long b);
  float spanDistance(long x, int k);
  float histogramDistance(long a, long b);
  float blendDistance(long a, long middle, long b);
  float covariance(long a, long b);
  bool testCurve(long a, long b, float& score);
  bool testCurveModel(long a, long b, float c, float depth, float& score);
  float fittedCovariance(long a, long b);
  void decide(long seq);
  void testCut(long seq);
  void testGradual(long seq);
  void assemble();

  ShotChangeSettings s_;
  std::deque<Entry> ring_;
  long base_ = 0;      // sequence number of ring_.front()
  long received_ = 0;  // frames available so far
  long decided_ = 0;   // frames decided so far
  int valueCount_ = -1, lumaCount_ = 0, coarseCount_ = 0;
  std::vector<float> lumaShares_, chromaShares_;  // histogram shares by count
  int lastType_ = 0;

  struct Gradual {
    long centre = -1;
    int half = 0;
    float score = 0;
    float confidence = 0;
    int first = 0, last = 0;
    bool fade = false;                          // the contrast falls to or rises from a blank frame
    bool blankStart = false, blankEnd = false;  // an end of the window is blank
  };
  void offer(Gradual& pending, const Gradual& best, long seq);
  void flush(Gradual& pending);
  Gradual pending_, pendingCurve_;
  struct Found {
    ShotChange change;
    bool blankStart = false, blankEnd = false;
  };
  std::vector<Found> found_;
  std::vector<ShotChange> changes_;
};

}  // namespace cinelle
