// Runs the shot-change detector with chosen settings over ground-truth
// movies and scores it as bench/shots/run.sh does; lists every miss and
// every false boundary. A tuning aid:
//   bench_shots_tune [name=value ...] MOVIE...
// (names as in ShotChangeSettings; MOVIE.truth beside each movie);
//   bench_shots_tune dump MOVIE
// prints each frame's figures, and
//   bench_shots_tune planes THREADS MOVIE...
// a checksum of every frame's DC planes per movie, to compare scans.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ErrorList.h"
#include "Movie.h"
#include "ShotChangeDetector.h"

using namespace cinelle;

namespace {

// Ground truth of one movie: the frames of its cuts, and the first and last frames of each gradual
// transition.
struct Truth {
  std::vector<int> cuts;
  std::vector<std::pair<int, int>> gradual;
};

// Reads word by word: "frames N" is skipped, "cut N" adds a cut, and any other word takes two
// numbers as a gradual range, so "fade 200 230" adds (200, 230). A file that cannot be opened
// gives empty truth.
Truth readTruth(const std::string& path) {
  Truth t;
  std::ifstream in(path);
  std::string kind;
  while (in >> kind) {
    int a = 0, b = 0;
    if (kind == "frames") {
      in >> a;
    } else if (kind == "cut") {
      in >> a;
      t.cuts.push_back(a);
    } else {
      in >> a >> b;
      t.gradual.push_back({a, b});
    }
  }
  return t;
}

// Sets one member by name and reports whether the name was known; an unknown name changes nothing.
// Float members take v narrowed to float, int members take it truncated toward zero, so
// minShot=7.9 sets 7.
bool setField(ShotChangeSettings& s, const std::string& name, double v) {
  std::map<std::string, float*> floats = {{"cutRatio", &s.cutRatio},
                                          {"cutMinimum", &s.cutMinimum},
                                          {"histogramRatio", &s.histogramRatio},
                                          {"histogramMinimum", &s.histogramMinimum},
                                          {"flashReturn", &s.flashReturn},
                                          {"refreshMargin", &s.refreshMargin},
                                          {"gradualMinimum", &s.gradualMinimum},
                                          {"gradualRatio", &s.gradualRatio},
                                          {"stepShare", &s.stepShare},
                                          {"blendError", &s.blendError},
                                          {"blankSpread", &s.blankSpread},
                                          {"curveDepth", &s.curveDepth},
                                          {"curveError", &s.curveError},
                                          {"curveMinimum", &s.curveMinimum},
                                          {"curveMiddle", &s.curveMiddle},
                                          {"curveFitDepth", &s.curveFitDepth}};
  std::map<std::string, int*> ints = {{"cutWindow", &s.cutWindow},
                                      {"flashSpan", &s.flashSpan},
                                      {"minShot", &s.minShot},
                                      {"maxBlankHold", &s.maxBlankHold}};
  if (auto f = floats.find(name); f != floats.end()) return *f->second = float(v), true;
  if (auto i = ints.find(name); i != ints.end()) return *i->second = int(v), true;
  return false;
}

// Per-frame figures of a movie's DC planes, one line per frame: frame,
// picture type, luminance mean and variance, chrominance variance, mean
// absolute step from the frame before.
int dump(const std::string& name) {
  // IgnoreFile builds the index from the movie itself; a failure prints the collected errors and
  // returns 1.
  Movie movie;
  if (!movie.open(name, IndexPolicy::IgnoreFile)) {
    std::cerr << ErrorList::drain() << "\n";
    return 1;
  }
  std::vector<int32_t> previous;
  DcFrameScan scan(movie.index());
  scan.run(
      [&](int frame, const DcPlanes* p) {
        // An unavailable frame prints nothing and leaves previous untouched, so the next step
        // compares with the last frame that had planes.
        if (!p) return true;
        // values holds the n luma entries first, then 2m chrominance entries, as the index ranges
        // below assume.
        const int n = p->lumaCount(), m = p->chromaCount();
        double s = 0, q = 0, cs = 0, cq = 0, step = 0;
        // Variance is the mean of squares minus the squared mean, summed in double.
        for (int i = 0; i < n; ++i) s += p->luma()[i], q += double(p->luma()[i]) * p->luma()[i];
        for (int i = n; i < n + 2 * m; ++i)
          cs += p->values[size_t(i)], cq += double(p->values[size_t(i)]) * p->values[size_t(i)];
        // The first frame, or one whose plane size changed, gets step 0. Previous {10, 20} and
        // current {12, 17} give (2 + 3) / 2 = 2.50.
        if (previous.size() == p->values.size())
          for (size_t i = 0; i < previous.size(); ++i) step += std::abs(previous[i] - p->values[i]);
        previous = p->values;
        const double mean = s / n, cmean = cs / (2 * m);
        // The picture type indexes " IPBD", so type 0 prints a blank.
        std::printf("%d %c %.1f %.1f %.1f %.2f\n", frame, " IPBD"[p->type], mean,
                    q / n - mean * mean, cq / (2 * m) - cmean * cmean,
                    step / double(previous.size()));
        return true;
      },
      nullptr, nullptr, 25);
  return 0;
}

// One line per movie: its frames, those unavailable and a checksum (FNV-1a)
// of every frame's planes and picture type in order, scanned on `threads`.
int planes(int threads, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    Movie movie;
    if (!movie.open(name, IndexPolicy::IgnoreFile)) {
      std::cerr << ErrorList::drain() << "\n";
      return 1;
    }
    // FNV-1a over 64 bits: the offset basis here, the prime in mix, which feeds each value's eight
    // bytes low byte first.
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](uint64_t v) {
      for (int i = 0; i < 8; ++i, v >>= 8) hash = (hash ^ (v & 0xFF)) * 1099511628211ull;
    };
    int frames = 0, missing = 0;
    DcFrameScan scan(movie.index());
    scan.run(
        [&](int frame, const DcPlanes* p) {
          ++frames;
          // The frame number goes in before the content, so a dropped or reordered frame changes
          // the hash; an unavailable frame adds an all-ones word instead of planes.
          mix(uint64_t(frame));
          if (!p) {
            ++missing;
            mix(~0ull);
            return true;
          }
          mix(uint64_t(p->type));
          // Through uint32_t a negative value hashes as its 32-bit pattern, so -1 mixes 0xFFFFFFFF
          // followed by four zero bytes.
          for (int32_t v : p->values) mix(uint64_t(uint32_t(v)));
          return true;
        },
        nullptr, nullptr, 25, threads, &movie);
    // Errors collected during the scan are dropped; the missing count is printed instead.
    ErrorList::clear();
    // For a name without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is
    // printed.
    std::printf("%s %d %d %016llx\n", name.substr(name.rfind('/') + 1).c_str(), frames, missing,
                static_cast<unsigned long long>(hash));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // dump needs exactly one movie; planes takes a thread count, where a non-number reads as 0, then
  // any number of movies.
  if (argc == 3 && std::string(argv[1]) == "dump") return dump(argv[2]);
  if (argc >= 3 && std::string(argv[1]) == "planes")
    return planes(std::atoi(argv[2]), std::vector<std::string>(argv + 3, argv + argc));
  ShotChangeSettings settings;
  std::vector<std::string> movies;
  // Words with "=" are settings, applied to every movie whatever their position; other words are
  // movies. An unknown setting exits with 2, and a non-numeric value reads as 0.
  for (int i = 1; i < argc; ++i) {
    const char* eq = std::strchr(argv[i], '=');
    if (eq && !setField(settings, std::string(argv[i], size_t(eq - argv[i])), std::atof(eq + 1))) {
      std::cerr << "unknown setting " << argv[i] << "\n";
      return 2;
    }
    if (!eq) movies.push_back(argv[i]);
  }
  int hits = 0, found = 0, transitions = 0, cutHits = 0, cuts = 0, gradualHits = 0, graduals = 0;
  for (const std::string& name : movies) {
    Movie movie;
    if (!movie.open(name, IndexPolicy::IgnoreFile)) {
      std::cerr << ErrorList::drain() << "\n";
      return 1;
    }
    const ShotChangeReport report = findShotChanges(movie.index(), nullptr, nullptr, 25, settings);
    ErrorList::clear();
    // Without a MOVIE.truth file there are no transitions, so every change found counts as false.
    const Truth truth = readTruth(name + ".truth");
    std::vector<ShotChange> changes = report.changes;
    // Indexes of changes already matched, so one change answers at most one truth transition.
    std::set<size_t> used;
    std::string misses;
    // Takes the unused change whose boundary lies in [lo, hi] nearest to centre; on a tie the
    // earlier index stays. For a cut at 100 the window is 98 to 102, and changes at 99 and 101
    // tie, so the first listed wins.
    auto match = [&](int lo, int hi, double centre) {
      long best = -1;
      for (size_t k = 0; k < changes.size(); ++k) {
        const int b = changes[k].boundary();
        if (b < lo || b > hi || used.count(k)) continue;
        if (best < 0 ||
            std::fabs(b - centre) < std::fabs(changes[size_t(best)].boundary() - centre))
          best = long(k);
      }
      if (best >= 0) used.insert(size_t(best));
      return best >= 0;
    };
    // Cuts claim changes before gradual ranges do, so a change inside both a cut's window and a
    // range counts for the cut.
    for (int c : truth.cuts) {
      const bool h = match(c - 2, c + 2, c);
      cutHits += h;
      if (!h) misses += " cut" + std::to_string(c);
    }
    for (auto [a, b] : truth.gradual) {
      // A gradual transition accepts any boundary in its range, nearest the middle: 200-230 aims
      // at 215.
      const bool h = match(a, b, (a + b) / 2.0);
      gradualHits += h;
      if (!h) misses += " dsv" + std::to_string(a) + "-" + std::to_string(b);
    }
    std::string extra;
    for (size_t k = 0; k < changes.size(); ++k)
      if (!used.count(k))
        extra += std::string(" ") + shotChangeKindName(changes[k].kind) +
                 std::to_string(changes[k].boundary()) + "(" + std::to_string(changes[k].first) +
                 "-" + std::to_string(changes[k].last) + ")";
    const int t = int(truth.cuts.size() + truth.gradual.size());
    const int h = int(used.size());
    hits += h;
    found += int(changes.size());
    transitions += t;
    cuts += int(truth.cuts.size());
    graduals += int(truth.gradual.size());
    std::cout << name.substr(name.rfind('/') + 1) << ": " << h << "/" << t << " found, "
              << changes.size() - size_t(h) << " false;"
              << (misses.empty() ? "" : " missed" + misses)
              << (extra.empty() ? "" : "; false" + extra) << "\n";
  }
  // Totals over all movies; an empty denominator counts as 1. 8 hits of 10 found with 16
  // transitions give precision 0.800, recall 0.500 and F1 0.8 / 1.3 = 0.615.
  const double p = found ? double(hits) / found : 1,
               r = transitions ? double(hits) / transitions : 1;
  std::printf("precision %.3f recall %.3f F1 %.3f cut recall %.3f gradual recall %.3f\n", p, r,
              p + r > 0 ? 2 * p * r / (p + r) : 0.0, cuts ? double(cutHits) / cuts : 1.0,
              graduals ? double(gradualHits) / graduals : 1.0);
  return 0;
}
