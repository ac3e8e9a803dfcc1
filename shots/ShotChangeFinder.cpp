#include "ShotChangeFinder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace cinelle {
namespace {

// Window half-widths of the gradual test: transitions of 6 to 50 frames.
constexpr int kHalves[] = {3, 4, 5, 6, 8, 10, 12, 15, 19, 25};
constexpr int kHalfCount = int(std::size(kHalves));
static_assert(kHalfCount == ShotChangeFinder::kWindowCount);
constexpr int kLongestHalf = 25;
static_assert(2 * kLongestHalf == ShotChangeFinder::kLongestTransition);

// Frames that must follow a frame before it is decided, and frames kept
// before it: the gradual test's window and as much of the shot beyond it.
constexpr long kLookAhead = 3 * kLongestHalf + 1;
constexpr long kLookBehind = 3 * kLongestHalf + 1;

inline int16_t clampValue(int32_t v) { return int16_t(std::clamp(v, -1024, 1279)); }

// Bins of 2^shift grey levels (at most 16), each value adding 1 / n:
// sums[k] is k such shares added one by one, as adding them value by value
// gives. Counted in four interleaved tallies so that runs of one bin do not
// wait on each other.
void addHistogram(const int32_t* values, int n, float* bins, int shift,
                  const std::vector<float>& sums) {
  int tally[4][16] = {};
  for (int i = 0; i < n; ++i) ++tally[i & 3][std::clamp(values[i], 0, 255) >> shift];
  for (int b = 0; b < (256 >> shift); ++b)
    bins[b] = sums[size_t(tally[0][b] + tally[1][b] + tally[2][b] + tally[3][b])];
}

// sums[k] for k = 0..n: k shares of 1 / n added one by one.
std::vector<float> shareSums(int n) {
  std::vector<float> sums(size_t(n) + 1, 0.0f);
  const float share = n > 0 ? 1.0f / float(n) : 0.0f;
  for (size_t k = 1; k < sums.size(); ++k) sums[k] = sums[k - 1] + share;
  return sums;
}

// The loops over a frame's values, built for AVX2 as well where the
// processor has it (same integer results).
#define CINELLE_VECTOR_LOOP __attribute__((target_clones("avx2", "default")))

// Values lie within -1024..1279 and a picture has at most 6 * 16384 of
// them: 32-bit sums cannot overflow (and vectorise well).
CINELLE_VECTOR_LOOP float meanAbsoluteDifference(const int16_t* x, const int16_t* y, int n) {
  int32_t sum = 0;
  for (int i = 0; i < n; ++i) sum += std::abs(int32_t(x[i]) - int32_t(y[i]));
  return float(double(sum) / n);
}

// Products of such values: 512 of them stay within 32 bits.
constexpr int kProductBlock = 512;

struct MeanVariance {
  float mean = 0, variance = 0;
};
CINELLE_VECTOR_LOOP MeanVariance meanVariance(const int16_t* x, int n) {
  if (n <= 0) return {};
  int64_t sum = 0, squares = 0;
  for (int i = 0; i < n; i += kProductBlock) {
    const int end = std::min(n, i + kProductBlock);
    int32_t partSum = 0, partSquares = 0;
    for (int j = i; j < end; ++j) {
      partSum += x[j];
      partSquares += int32_t(x[j]) * int32_t(x[j]);
    }
    sum += partSum;
    squares += partSquares;
  }
  const double mean = double(sum) / n;
  return {float(mean), float(std::max(0.0, double(squares) / n - mean * mean))};
}

CINELLE_VECTOR_LOOP int64_t dotProduct(const int16_t* x, const int16_t* y, int n) {
  int64_t sum = 0;
  for (int i = 0; i < n; i += kProductBlock) {
    const int end = std::min(n, i + kProductBlock);
    int32_t part = 0;
    for (int j = i; j < end; ++j) part += int32_t(x[j]) * int32_t(y[j]);
    sum += part;
  }
  return sum;
}

}  // namespace

const char* shotChangeKindName(ShotChangeKind kind) {
  switch (kind) {
    case ShotChangeKind::Cut:
      return "cut";
    case ShotChangeKind::Dissolve:
      return "dissolve";
    case ShotChangeKind::Fade:
      return "fade";
  }
  return "cut";
}

ShotChangeFinder::ShotChangeFinder(const ShotChangeSettings& settings) : s_(settings) {}

float ShotChangeFinder::distance(long a, long b) {
  return meanAbsoluteDifference(at(a).values.data(), at(b).values.data(), valueCount_);
}

float ShotChangeFinder::histogramDistance(long a, long b) {
  const float* x = at(a).histogram;
  const float* y = at(b).histogram;
  float luma = 0, chroma = 0;
  for (int i = 0; i < 16; ++i) luma += std::fabs(x[i] - y[i]);
  for (int i = 16; i < 32; ++i) chroma += std::fabs(x[i] - y[i]);
  // Each channel's L1 distance is at most 2: the result lies in 0..1.
  return 0.5f * (0.5f * luma + 0.25f * chroma);
}

// The coarse distance from frame x to the frame 2 kHalves[k] after it: the
// ends of one window, and the change within the shots before and after
// other windows; each is computed once.
float ShotChangeFinder::spanDistance(long x, int k) {
  float& d = at(x).spans[k];
  if (d < 0) d = coarseDistance(x, x + 2 * kHalves[k]);
  return d;
}

float ShotChangeFinder::coarseDistance(long a, long b) {
  return meanAbsoluteDifference(at(a).coarse.data(), at(b).coarse.data(), coarseCount_);
}

float ShotChangeFinder::blendDistance(long a, long middle, long b) {
  const int16_t* x = at(a).coarse.data();
  const int16_t* m = at(middle).coarse.data();
  const int16_t* y = at(b).coarse.data();
  int32_t sum = 0;
  for (int i = 0; i < coarseCount_; ++i)
    sum += std::abs(2 * int32_t(m[i]) - int32_t(x[i]) - int32_t(y[i]));
  return float(double(sum) / (2.0 * coarseCount_));
}

// The covariance of the two frames' values, summed over the three channels.
float ShotChangeFinder::covariance(long a, long b) {
  const Entry& x = at(a);
  const Entry& y = at(b);
  const int chroma = (valueCount_ - lumaCount_) / 2;
  double total = 0;
  for (int channel = 0, from = 0; channel < 3; ++channel) {
    const int n = channel == 0 ? lumaCount_ : chroma;
    if (n > 0)
      total += double(dotProduct(x.values.data() + from, y.values.data() + from, n)) / n -
               double(x.mean[channel]) * y.mean[channel];
    from += n;
  }
  return float(total);
}

// The variance curve over the window a..b against a blend of the two end
// frames: frame t = (1 - w) A + w B gives variance (1 - w)^2 Va + w^2 Vb +
// 2 w (1 - w) C (C the covariance of A and B), which dips in the middle when
// A and B are unrelated, and stays so when both shots move (motion changes
// the pictures, not their variance). On success, score grows with the dip
// and the closeness of the curve to the model. The covariance is that of
// the ends or, failing that, the one fitted to the curve.
bool ShotChangeFinder::testCurve(long a, long b, float& score) {
  const float va = at(a).variance, vb = at(b).variance;
  if (va + vb < s_.curveMinimum) return false;
  const float c = covariance(a, b);
  if (testCurveModel(a, b, c, s_.curveDepth, score)) return true;
  // The covariance of the blended pictures in the middle may differ from
  // that of the ends (moving shots, drift of the predicted pictures' planes):
  // the least-squares covariance of the curve, where it predicts a shallower
  // dip than the ends' own, stands in, and then the dip must be deeper.
  const float fitted = fittedCovariance(a, b);
  return fitted > c && testCurveModel(a, b, fitted, s_.curveFitDepth, score);
}

// The covariance C for which the blend model of the window a..b is closest
// to the variance curve in the least-squares sense (the model is linear in
// C).
float ShotChangeFinder::fittedCovariance(long a, long b) {
  const float va = at(a).variance, vb = at(b).variance;
  const float span = float(b - a);
  double products = 0, squares = 0;
  for (long t = a + 1; t < b; ++t) {
    const float w = float(t - a) / span;
    const double weight = 2 * w * (1 - w);
    const double rest = at(t).variance - (1 - w) * (1 - w) * va - w * w * vb;
    products += weight * rest;
    squares += weight * weight;
  }
  return squares > 0 ? float(products / squares) : 0.0f;
}

// The window a..b against the blend model with covariance c: a dip of at
// least `depth` of the ends' mean variance, most of it at the middle frame,
// and the curve close to the model.
bool ShotChangeFinder::testCurveModel(long a, long b, float c, float depth, float& score) {
  const float va = at(a).variance, vb = at(b).variance;
  const float level = 0.5f * (va + vb);
  const float dip = 0.25f * (va + vb - 2 * c);
  if (dip < depth * level) return false;
  if (level - at((a + b) / 2).variance < s_.curveMiddle * dip) return false;
  float error = 0;
  const float span = float(b - a);
  for (long t = a + 1; t < b; ++t) {
    const float w = float(t - a) / span;
    const float model = (1 - w) * (1 - w) * va + w * w * vb + 2 * w * (1 - w) * c;
    error += std::fabs(at(t).variance - model);
  }
  error /= span - 1;
  if (error > s_.curveError * dip) return false;
  score = dip / level * (1 - error / dip);
  return true;
}

void ShotChangeFinder::push(int frame, const DcPlanes* planes) {
  if (!planes) return;
  const int count = planes->lumaCount() + 2 * planes->chromaCount();
  if (valueCount_ < 0) {
    valueCount_ = count;
    lumaCount_ = planes->lumaCount();
    coarseCount_ = 3 * planes->chromaCount();
    lumaShares_ = shareSums(planes->lumaCount());
    chromaShares_ = shareSums(planes->chromaCount());
  }
  if (count != valueCount_ || count == 0) return;

  Entry e;
  if (ring_.size() >= size_t(kLookAhead + kLookBehind + 2)) {
    e = std::move(ring_.front());
    ring_.pop_front();
    ++base_;
  }
  e.frame = frame;
  e.values.resize(size_t(count));
  const int32_t* v = planes->values.data();
  for (int i = 0; i < count; ++i) e.values[size_t(i)] = clampValue(v[i]);
  e.coarse.resize(size_t(coarseCount_));
  const int columns = 2 * planes->mbWidth;
  for (int y = 0, k = 0; y < planes->mbHeight; ++y)
    for (int x = 0; x < planes->mbWidth; ++x, ++k) {
      const int32_t* l = planes->luma() + size_t(2 * y) * size_t(columns) + size_t(2 * x);
      e.coarse[size_t(3 * k)] = clampValue((l[0] + l[1] + l[columns] + l[columns + 1]) / 4);
      e.coarse[size_t(3 * k + 1)] = clampValue(planes->cb()[k]);
      e.coarse[size_t(3 * k + 2)] = clampValue(planes->cr()[k]);
    }
  e.variance = 0;
  for (int channel = 0; channel < 3; ++channel) {
    const int from = channel == 0 ? 0 : lumaCount_ + (channel - 1) * planes->chromaCount();
    const int n = channel == 0 ? lumaCount_ : planes->chromaCount();
    const MeanVariance m = meanVariance(e.values.data() + from, n);
    e.mean[channel] = m.mean;
    e.variance += m.variance;
    if (channel == 0) e.spread = std::sqrt(m.variance);
  }
  addHistogram(planes->luma(), planes->lumaCount(), e.histogram, 4, lumaShares_);
  addHistogram(planes->cb(), planes->chromaCount(), e.histogram + 16, 5, chromaShares_);
  addHistogram(planes->cr(), planes->chromaCount(), e.histogram + 24, 5, chromaShares_);
  std::fill(std::begin(e.spans), std::end(e.spans), -1.0f);
  ring_.push_back(std::move(e));
  const long seq = received_++;
  at(seq).refresh = false;
  if (has(seq - 1)) {
    at(seq).refresh = planes->type == kIPicture && lastType_ != kIPicture;
    at(seq).step = distance(seq - 1, seq);
    at(seq).histogramStep = histogramDistance(seq - 1, seq);
    at(seq).coarseStep = coarseDistance(seq - 1, seq);
  }
  lastType_ = planes->type;
  while (decided_ + kLookAhead < received_) decide(decided_++);
}

// DC planes of predicted pictures drift from the true block means, and an
// intra picture ends the drift with a step of its own. The typical step at
// the other such pictures around seq (their median, with a margin) is the level a cut at
// one of them must stand above.
float ShotChangeFinder::refreshLevel(long seq) {
  float steps[2 * (kLookAhead + kLookBehind + 2)];
  int n = 0;
  for (long j = base_ + 1; j < base_ + long(ring_.size()); ++j)
    if (j != seq && at(j).refresh) steps[n++] = at(j).step;
  if (n == 0) return 0;
  // Drift varies from one picture to the next: the median with a margin.
  std::nth_element(steps, steps + n / 2, steps + n);
  return s_.refreshMargin * steps[n / 2];
}

void ShotChangeFinder::finish() {
  while (decided_ < received_) decide(decided_++);
  flush(pending_);
  flush(pendingCurve_);
  assemble();
}

void ShotChangeFinder::decide(long seq) {
  testCut(seq);
  testGradual(seq);
}

void ShotChangeFinder::testCut(long seq) {
  if (!has(seq - 1)) return;
  const Entry& e = at(seq);
  float around = 0, aroundHistogram = 0;
  for (long j = seq - s_.cutWindow; j <= seq + s_.cutWindow; ++j) {
    if (j == seq || !has(j) || !has(j - 1)) continue;
    around = std::max(around, at(j).step);
    aroundHistogram = std::max(aroundHistogram, at(j).histogramStep);
  }
  const float refresh = e.refresh ? refreshLevel(seq) : 0.0f;
  around = std::max(around, refresh);
  const float step = e.step, histogramStep = e.histogramStep;
  const bool byPlanes = step >= s_.cutMinimum && step >= s_.cutRatio * around;
  const bool byHistogram = histogramStep >= s_.histogramMinimum &&
                           histogramStep >= s_.histogramRatio * aroundHistogram &&
                           step >= std::max(0.5f * s_.cutMinimum, refresh);
  if (!byPlanes && !byHistogram) return;
  // A flash: the picture after it (or before it) is close to the one before
  // (or after) the step.
  for (int j = 1; j <= s_.flashSpan; ++j) {
    if (has(seq + j) && distance(seq - 1, seq + j) < s_.flashReturn * step) return;
    if (has(seq - 1 - j) && distance(seq - 1 - j, seq) < s_.flashReturn * step) return;
  }
  const float confidence = byPlanes ? 1.0f - around / step : 1.0f - aroundHistogram / histogramStep;
  Found f;
  f.change = ShotChange{ShotChangeKind::Cut, e.frame, e.frame, std::clamp(confidence, 0.0f, 1.0f)};
  found_.push_back(f);
}

void ShotChangeFinder::testGradual(long seq) {
  Gradual best, bestCurve;
  // The candidate of window half-width h around seq.
  auto candidate = [&](int h, float score, float confidence) {
    Gradual g;
    g.centre = seq;
    g.half = h;
    g.score = score;
    g.confidence = confidence;
    g.first = at(seq - h).frame;
    g.last = at(seq + h).frame;
    // A fade: the picture's contrast falls to (or rises from) a blank
    // frame, reached within the window or soon after it at the rate seen.
    const float first = at(seq - h).spread, last = at(seq + h).spread;
    g.blankStart = first < s_.blankSpread;
    g.blankEnd = last < s_.blankSpread;
    g.fade = g.blankStart || g.blankEnd || 3 * first <= last || 3 * last <= first;
    return g;
  };
  for (int k = 0; k < kHalfCount; ++k) {
    const int h = kHalves[k];
    const long a = seq - h, b = seq + h;
    if (!has(a) || !has(b)) break;
    const float ends = spanDistance(a, k);
    if (ends < s_.gradualMinimum) continue;
    float largestStep = 0;
    for (long j = a + 1; j <= b; ++j) largestStep = std::max(largestStep, at(j).coarseStep);
    if (largestStep > s_.stepShare * ends) continue;
    float curveScore = 0;
    if (testCurve(a, b, curveScore) && curveScore > bestCurve.score)
      bestCurve = candidate(h, curveScore, curveScore);
    // The change within the shots on either side over the same distance.
    // Near the movie's ends the shorter distance available stands in.
    const long reachBefore = std::min<long>(2 * h, a - base_),
               reachAfter = std::min<long>(2 * h, received_ - 1 - b);
    if (reachBefore < h || reachAfter < h) continue;
    const float before = reachBefore == 2 * h ? spanDistance(a - reachBefore, k)
                                              : coarseDistance(a - reachBefore, a) * float(2 * h) /
                                                    float(reachBefore);
    const float after = reachAfter == 2 * h
                            ? spanDistance(b, k)
                            : coarseDistance(b, b + reachAfter) * float(2 * h) / float(reachAfter);
    const float within = std::max({before, after, 1.0f});
    if (ends < s_.gradualRatio * within) continue;
    const float blendShare = blendDistance(a, seq, b) / ends;
    if (blendShare > s_.blendError) continue;
    // Windows that span the whole transition see the same ends; the one
    // whose middle is closest to an even blend is centred on it.
    const float score = ends / within * (1.0f - blendShare);
    if (score > best.score) best = candidate(h, score, 1.0f - within / ends);
  }
  offer(pending_, best, seq);
  offer(pendingCurve_, bestCurve, seq);
}

// Candidates of neighbouring centres describe one transition: the best is
// kept until the centres move past its window.
void ShotChangeFinder::offer(Gradual& pending, const Gradual& best, long seq) {
  if (pending.centre >= 0 && seq > pending.centre + pending.half) flush(pending);
  if (best.centre >= 0 && best.score > pending.score) pending = best;
}

void ShotChangeFinder::flush(Gradual& pending) {
  if (pending.centre < 0) return;
  Found f;
  const bool fade = pending.fade;
  f.change = ShotChange{fade ? ShotChangeKind::Fade : ShotChangeKind::Dissolve, pending.first,
                        pending.last, std::clamp(pending.confidence, 0.0f, 1.0f)};
  f.blankStart = pending.blankStart;
  f.blankEnd = pending.blankEnd;
  found_.push_back(f);
  pending = Gradual{};
}

void ShotChangeFinder::assemble() {
  std::sort(found_.begin(), found_.end(), [](const Found& x, const Found& y) {
    return x.change.boundary() < y.change.boundary();
  });
  changes_.clear();
  bool lastBlankEnd = false;
  for (const Found& f : found_) {
    if (!changes_.empty()) {
      ShotChange& prev = changes_.back();
      const bool fadeThroughBlank =
          lastBlankEnd && f.blankStart && f.change.first - prev.last <= s_.maxBlankHold;
      const bool gradual = prev.kind != ShotChangeKind::Cut || f.change.kind != ShotChangeKind::Cut;
      // Two windows over most of one transition.
      const int overlap =
          std::min(prev.last, f.change.last) - std::max(prev.first, f.change.first) + 1;
      const bool sameTransition =
          prev.kind != ShotChangeKind::Cut && f.change.kind != ShotChangeKind::Cut &&
          2 * overlap >= std::min(prev.last - prev.first, f.change.last - f.change.first) + 1;
      if (fadeThroughBlank || sameTransition ||
          f.change.boundary() - prev.boundary() < s_.minShot) {
        if (gradual) {
          prev.first = std::min(prev.first, f.change.first);
          prev.last = std::max(prev.last, f.change.last);
          if (prev.kind == ShotChangeKind::Cut || f.change.kind == ShotChangeKind::Fade)
            prev.kind = f.change.kind;
          if (prev.kind == ShotChangeKind::Cut) prev.kind = ShotChangeKind::Dissolve;
        } else if (f.change.confidence > prev.confidence) {
          prev.first = prev.last = f.change.first;
        }
        prev.confidence = std::max(prev.confidence, f.change.confidence);
        lastBlankEnd = f.blankEnd;
        continue;
      }
      // A gradual change that begins less than a shot after a cut: its
      // window lies in the first frames of the new shot (whose content
      // settles, or whose predicted pictures' planes drift from the cut's
      // intra blocks), not across two shots.
      if (prev.kind == ShotChangeKind::Cut && f.change.kind != ShotChangeKind::Cut &&
          f.change.first - prev.last < s_.minShot)
        continue;
      // A gradual change with less than a shot between it and the one
      // before (the tail of a long transition seen again by a short
      // window): the more confident of the two stands, as found.
      if (prev.kind != ShotChangeKind::Cut && f.change.kind != ShotChangeKind::Cut &&
          f.change.first - prev.last <= s_.minShot) {
        if (f.change.confidence > prev.confidence) {
          prev = f.change;
          lastBlankEnd = f.blankEnd;
        }
        continue;
      }
    }
    changes_.push_back(f.change);
    lastBlankEnd = f.blankEnd;
  }
}

}  // namespace cinelle
