/*
 * Tests the two shot detectors over FakePictures movies: each detector runs a split pass that adds
 * boundaries to a ShotIndex and a cull pass that reviews them. Cut split cases build I, P and B
 * pictures with chosen macroblock direction counts and GOP ends. Cut cull cases give intra DC
 * images that differ across a boundary at frame 2, and dissolve cases brighten a static image step
 * by step. A Calls record collects the frames each pass reports through its callback, and can stop
 * the pass. The last test gives both detectors loaded shot lists that are out of order or extreme,
 * and checks that the shot count stays bounded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "DcImage.h"
#include "Detectors.h"
#include "FakePictures.h"

namespace cinelle {
namespace {

using test::FakePictures;

// Records the frames a pass reports; answers `stopAt` with 1.
struct Calls {
  std::vector<int> frames;
  // The default of -1 matches no frame these tests pass, so record answers 0 unless a test sets a
  // frame.
  int stopAt = -1;
  // Has the callback shape the passes take: `data` is the Calls given as the opaque pointer. A
  // non-zero answer asks the pass to stop, as the stop cases below show.
  static int record(void* data, int frame) {
    auto* c = static_cast<Calls*>(data);
    c->frames.push_back(frame);
    return frame == c->stopAt ? 1 : 0;
  }
};

// Copies the shots into a vector so EXPECT_EQ can compare them with a literal list of Shot.
std::vector<Shot> shotsOf(const ShotIndex& index) { return index.shots(); }

// ---------------------------------------------------------------- cut split

// One picture of a test movie: I, P, B (with forward-only, backward-only
// and bidirectional macroblock counts) or a missing picture.
struct Pic {
  char type;
  int forward = 0, backward = 0, both = 0;
};

struct Boundary {
  int frame;
  float confidence;
};

// Movie of 160 x 16 pixels: 10 macroblocks per picture, so "more than half"
// means at least 6. References as the index assigns them.
void buildMovie(FakePictures& movie, const std::vector<Pic>& pics) {
  int older = 0, newer = 0;
  // Until a reference has been seen, a P picture refers to frame 0.
  bool seenRef = false;
  // Reference frames in display order: each B picture lies between the
  // reference before it and the one after it.
  for (int f = 0; f < int(pics.size()); ++f) {
    const Pic& p = pics[size_t(f)];
    if (p.type == 'B') {
      // `next` becomes the first non-B frame at or after f, and serves as the backward reference.
      // For {I, bwd, bwd, P} at f = 1, next is 3. A B run that reaches the end points past the
      // last frame.
      int next = f;
      while (next < int(pics.size()) && pics[size_t(next)].type == 'B') ++next;
      movie.bPicture(f, newer, next, p.forward, p.backward, p.both);
    } else if (p.type == 'I') {
      movie.add(f, kIPicture);
    } else if (p.type == 'P') {
      movie.add(f, kPPicture, seenRef ? newer : 0);
    }
    // The bookkeeping runs after the picture is added, so a P picture refers to the reference
    // before it and never to itself.
    if (p.type == 'I' || p.type == 'P') {
      older = newer;
      newer = f;
      seenRef = true;
    }
  }
  (void)older;
}

struct CutCase {
  const char* name;
  std::vector<Pic> pics;
  // Last frame of each GOP, handed to setGops.
  std::vector<int> gopLasts;
  std::vector<Boundary> expected;
};

TEST(CutSplit, PredictionDirectionCases) {
  const Pic I{'I'}, P{'P'};
  // The confidence 8/9 expected below is (9 - 1) / 9, in line with dominance(10, 2) = 0.8. weakBwd
  // gives (7 - 3) / 7, which is under the 0.8 limit. `few` has 4 predicted macroblocks where 6 of
  // 10 are needed.
  const Pic fwd{'B', 9, 1}, bwd{'B', 1, 9}, weakBwd{'B', 3, 7}, equal{'B', 0, 0, 6}, few{'B', 4, 0};
  const std::vector<CutCase> cases = {
      {"I right after P or I", {I, P, P, I, P, I, I}, {2, 4, 6}, {{3, 1.0f}, {5, 1.0f}, {6, 1.0f}}},
      {"all backward: cut at the first B", {I, bwd, bwd, P, P}, {4}, {{1, 8.f / 9}}},
      {"all forward: cut at the next reference", {I, fwd, fwd, P, P}, {4}, {{3, 8.f / 9}}},
      {"forward then backward: cut at the first backward", {I, fwd, bwd, bwd, P}, {4}, {{2, 8.f / 9}}},
      {"backward then forward breaks the run", {I, bwd, fwd, P}, {3}, {}},
      {"dominance of the run at most 0.8", {I, weakBwd, weakBwd, P}, {3}, {}},
      {"one strong picture lifts a weak run", {I, weakBwd, bwd, P}, {3}, {{1, 8.f / 9}}},
      {"equal counts first in the interval count as forward", {I, equal, fwd, P}, {3}, {{3, 8.f / 9}}},
      {"equal counts within a run end it", {I, fwd, equal, P}, {3}, {}},
      {"too few predicted macroblocks", {I, few, few, P}, {3}, {}},
      {"an I picture closes a backward run", {I, P, bwd, bwd, I, P}, {1, 5}, {{2, 8.f / 9}}},
      {"runs restart at every GOP", {I, fwd, fwd, P, fwd, fwd}, {3, 5}, {{3, 8.f / 9}}},
  };
  for (const CutCase& c : cases) {
    FakePictures movie(160, 16);
    buildMovie(movie, c.pics);
    movie.setGops(c.gopLasts);
    // The index starts as one shot over frames 0 to the last one, so entries from 1 on are the
    // boundaries found.
    ShotIndex index(nullptr, int(c.pics.size()) - 1);
    // No callback; 25 is the callback frequency.
    CutDetector().split(index, movie, nullptr, nullptr, 25);
    std::vector<Boundary> found;
    for (int i = 1; i < index.count(); ++i) found.push_back({index[i].start, index[i].confidence});
    ASSERT_EQ(found.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].frame, c.expected[i].frame) << c.name;
      EXPECT_FLOAT_EQ(found[i].confidence, c.expected[i].confidence) << c.name;
    }
  }
}

TEST(CutSplit, CallbackEveryFrequencyAndStopsTheGop) {
  FakePictures movie(160, 16);
  buildMovie(movie, {{'I'}, {'P'}, {'I'}, {'P'}, {'I'}, {'P'}});
  movie.setGops({2, 5});
  ShotIndex index(nullptr, 5);
  Calls calls;
  // With frequency 2 and GOPs ending at 2 and 5, the callback gets frames 0, 2 and 4.
  CutDetector().split(index, movie, Calls::record, &calls, 2);
  EXPECT_EQ(calls.frames, (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(index.count(), 3);  // boundaries at 2 and 4
  // Stopping at frame 0 drops the rest of the first GOP only.
  ShotIndex stopped(nullptr, 5);
  Calls stop;
  stop.stopAt = 0;
  // Answering 1 at frame 0 abandons the first GOP, losing its boundary at 2. The pass resumes with
  // the next GOP and still finds 4.
  CutDetector().split(stopped, movie, Calls::record, &stop, 2);
  EXPECT_EQ(stop.frames, (std::vector<int>{0, 4}));
  ASSERT_EQ(stopped.count(), 2);
  EXPECT_EQ(stopped[1].start, 4);
}

TEST(CutSplit, ResetIndexAndMissingPictures) {
  FakePictures movie(160, 16);
  buildMovie(movie, {{'I'}, {'B', 1, 9}, {'B', 1, 9}, {'P'}, {'P'}, {'I'}});
  // This leaves one B picture between references 0 and 3, so no backward run is taken. Frames 0 to
  // 4 stay one shot.
  movie.remove(2);  // an unreadable picture is passed over
  movie.setGops({5});
  ShotIndex index(nullptr, 5);
  CutDetector().split(index, movie, nullptr, nullptr, 25);
  // countB (1) no longer equals the two frames between the references.
  EXPECT_EQ(shotsOf(index), (std::vector<Shot>{{0, 4, 1.0f}, {5, 5, 1.0f}}));
}

// ------------------------------------------------------------------ cut cull

using Image = std::function<int(int, int)>;
// The images fill the 4 x 4 DC grid of a 32 x 32 movie with the values 0 to 15.
const Image kRamp = [](int c, int r) { return c + 4 * r; };
const Image kReversed = [](int c, int r) { return 15 - (c + 4 * r); };
// Shifting by one modulo 16 moves every value up by one, except 15, which wraps to 0.
const Image kRotated = [](int c, int r) { return (c + 4 * r + 1) % 16; };  // moderately different
const Image kRotated2 = [](int c, int r) { return (c + 4 * r + 2) % 16; };
const Image kFlat = [](int, int) { return 7; };

struct CullCase {
  const char* name;
  // Frames without a function are added as D pictures, which give no DC image.
  std::vector<Image> frames;  // empty function: no picture
  float confidence;
  bool kept;
};

TEST(CutCull, SimilarityCheckAcrossTheBoundaryAtFrame2) {
  const Image none;
  const std::vector<CullCase> cases = {
      {"identical frames", {kRamp, kRamp, kRamp, kRamp}, 1.0f, false},
      {"very different frames", {kRamp, kRamp, kReversed, kReversed}, 1.0f, true},
      {"moderate difference that stops", {kRamp, kRamp, kRotated, kRotated}, 0.9f, true},
      {"moderate difference that goes on", {kRamp, kRamp, kRotated, kRotated2}, 1.0f, false},
      {"moderate difference, no next frame", {kRamp, kRamp, kRotated, none}, 1.0f, true},
      {"flat frames give no number", {kFlat, kFlat, kFlat, kFlat}, 1.0f, false},
      {"frame before the boundary missing", {kRamp, none, kRamp, kRamp}, 1.0f, true},
      {"confidence above 1 is not tested", {kRamp, kRamp, kRamp, kRamp}, 1.5f, true},
  };
  for (const CullCase& c : cases) {
    FakePictures movie(32, 32);  // 16 DC values
    for (int f = 0; f < int(c.frames.size()); ++f)
      if (c.frames[size_t(f)])
        movie.intra(f, c.frames[size_t(f)]);
      else
        movie.add(f, kDPicture);
    ShotIndex index(nullptr, 3);
    // Splits frames 0-1 from 2-3. `kept` says whether cull leaves this boundary in place.
    index.addBoundary(2, c.confidence);
    Calls calls;
    // With frequency 1, the callback gets the first frame of each shot that remains.
    CutDetector().cull(index, movie, Calls::record, &calls, 1);
    EXPECT_EQ(index.count(), c.kept ? 2 : 1) << c.name;
    EXPECT_EQ(calls.frames, (c.kept ? std::vector<int>{0, 2} : std::vector<int>{0})) << c.name;
  }
}

TEST(CutCull, CallbackInFrameOrderForKeptBoundariesOnly) {
  FakePictures movie(32, 32);
  // Only boundary 6 separates different images. Boundaries 3 and 8 lie inside runs of identical
  // frames and are removed.
  for (int f = 0; f < 10; ++f) movie.intra(f, f < 6 ? kRamp : kReversed);
  ShotIndex index(nullptr, 9);
  for (int b : {3, 6, 8}) index.addBoundary(b, 1.0f);
  Calls calls;
  CutDetector().cull(index, movie, Calls::record, &calls, 1);
  EXPECT_EQ(calls.frames, (std::vector<int>{0, 6}));
  EXPECT_EQ(shotsOf(index), (std::vector<Shot>{{0, 5, 1.0f}, {6, 9, 1.0f}}));
  // A single shot: one call with its first frame.
  ShotIndex single(nullptr, 9);
  Calls once;
  CutDetector().cull(single, movie, Calls::record, &once, 1);
  EXPECT_EQ(once.frames, std::vector<int>{0});
  // A non-zero answer ends the pass: later boundaries are not reviewed.
  ShotIndex stopped(nullptr, 9);
  for (int b : {6, 8}) stopped.addBoundary(b, 1.0f);
  Calls stop;
  stop.stopAt = 6;
  CutDetector().cull(stopped, movie, Calls::record, &stop, 1);
  // Stopping at 6 leaves boundary 8 unreviewed, so it survives even though its frames match.
  EXPECT_EQ(stopped.count(), 3);
}

// ------------------------------------------------------------ dissolve split

// A movie of I pictures, static except for a ramp: from frame `start` on,
// every block brightens by 2 per frame for `steps` steps of 3 frames.
void rampMovie(FakePictures& movie, int frames, int start, int steps) {
  for (int f = 0; f < frames; ++f) {
    // For start 30 and 5 steps, v is 100 up to frame 30, rises by 2 per frame, and stays at 130
    // from frame 45 on.
    const int v = 100 + 2 * std::clamp(f - start, 0, 3 * steps);
    movie.intra(f, [v](int c, int r) { return v + c + 4 * r; });
  }
}

TEST(DissolveSplit, RunLengthsAndTheirMiddles) {
  // A run starts at the ramp's second step: its first step changes the
  // direction of every block from "none" to "brighter". A run of m steps
  // ending with the step at t is reported at t - trunc(3m / 2) - 3.
  struct Case {
    const char* name;
    int frames, start, steps, missing;
    std::vector<int> expected;
  } cases[] = {
      {"3 steps: too short", 150, 30, 4, -1, {}},
      {"4 steps", 150, 30, 5, -1, {39}},
      {"33 steps", 150, 30, 34, -1, {83}},
      {"34 steps: too long", 150, 30, 35, -1, {}},
      {"run open at the end", 60, 30, 20, -1, {}},
      {"movie span 29", 30, 0, 8, -1, {}},
      {"movie span 30, first comparison counts any direction", 31, 0, 8, -1, {12}},
      {"skipped steps keep the run", 90, 30, 8, 39, {47}},
  };
  for (const Case& c : cases) {
    FakePictures movie(32, 32);
    rampMovie(movie, c.frames, c.start, c.steps);
    if (c.missing >= 0) movie.remove(c.missing);
    ShotIndex index(nullptr, c.frames - 1);
    DissolveDetector().split(index, movie, nullptr, nullptr, 25);
    std::vector<int> found;
    for (int i = 1; i < index.count(); ++i) {
      found.push_back(index[i].start);
      EXPECT_FLOAT_EQ(index[i].confidence, 1.0f) << c.name;
    }
    EXPECT_EQ(found, c.expected) << c.name;
  }
}

TEST(DissolveSplit, ConfidenceIsTheFirstStepsRatio) {
  // Only blocks of the top half change: a ratio of one half.
  FakePictures movie(32, 32);
  for (int f = 0; f < 90; ++f) {
    const int v = 100 + 2 * std::clamp(f - 30, 0, 15);
    // Only the top two rows of the 4 x 4 grid brighten, which is half the blocks.
    movie.intra(f, [v](int c, int r) { return r < 2 ? v + c : 100 + c; });
  }
  ShotIndex index(nullptr, 89);
  DissolveDetector().split(index, movie, nullptr, nullptr, 25);
  ASSERT_EQ(index.count(), 2);
  EXPECT_FLOAT_EQ(index[1].confidence, 0.5f);
}

TEST(DissolveSplit, CallbackNearMultiplesOfTheFrequency) {
  FakePictures movie(32, 32);
  rampMovie(movie, 60, 0, 0);
  ShotIndex index(nullptr, 59);
  Calls calls;
  DissolveDetector().split(index, movie, Calls::record, &calls, 25);
  EXPECT_EQ(calls.frames, (std::vector<int>{24, 51}));
  Calls stop;
  stop.stopAt = 24;
  // The same index is split a second time. Answering 1 at frame 24 ends the pass before 51.
  DissolveDetector().split(index, movie, Calls::record, &stop, 25);
  EXPECT_EQ(stop.frames, std::vector<int>{24});
}

TEST(DissolveCull, ReportsEveryShotAndRemovesNothing) {
  FakePictures movie(32, 32);
  rampMovie(movie, 40, 0, 0);
  ShotIndex index(nullptr, 39);
  index.addBoundary(10, 0.3f);
  index.addBoundary(20, 0.4f);
  Calls calls;
  DissolveDetector().cull(index, movie, Calls::record, &calls, 1);
  EXPECT_EQ(calls.frames, (std::vector<int>{0, 10, 20}));
  EXPECT_EQ(index.count(), 3);
}

TEST(Detectors, PassesOnLoadedListsStayInBounds) {
  FakePictures movie(32, 32);
  rampMovie(movie, 40, 10, 10);
  // The lists hold reversed starts and ends, overlapping and unordered shots, frames beyond the
  // movie and the int limits.
  const std::vector<std::vector<Shot>> lists = {
      {},
      {{30, 5, 1.0f}, {2, 100000, 0.5f}},
      {{-2147483647 - 1, 2147483647, 0.1f}, {2147483647, 2147483647, 0.1f}},
      {{5, 9, 0.1f}, {0, 4, 0.1f}, {10, 39, 0.2f}},
  };
  for (const auto& list : lists) {
    // Each detector is owned by a unique_ptr as soon as the loop reaches it.
    for (ShotDetector* d : std::initializer_list<ShotDetector*>{new CutDetector, new DissolveDetector}) {
      std::unique_ptr<ShotDetector> owned(d);
      ShotIndex index;
      // Replaces the default single shot with the loaded list. An empty list still yields at least
      // one shot, hence the max with 1 below.
      index.assign(list);
      owned->cull(index, movie, nullptr, nullptr, 1);
      owned->split(index, movie, nullptr, nullptr, 25);
      owned->cull(index, movie, nullptr, nullptr, 1);
      // Allows at most one new boundary per frame of the 40-frame movie on top of the loaded
      // shots.
      EXPECT_LE(index.count(), std::max<int>(int(list.size()), 1) + 40);
    }
  }
}

}  // namespace
}  // namespace cinelle
