// cinelle shots: divide a movie into shots with the cut or the dissolve
// detector (split pass, then cull pass, on a fresh shot index), or with the
// shot-change detector (cuts, dissolves and fades in one pass).
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Arguments.h"
#include "Commands.h"
#include "ErrorList.h"
#include "FileInfo.h"
#include "Json.h"
#include "MovieShots.h"
#include "OpenMovie.h"
#include "ParallelFrames.h"
#include "ShotIndex.h"

namespace cinelle::cli {
namespace {

const char* kShotsHelp =
    "Usage: cinelle shots MOVIE [--cuts | --dissolves | --adaptive] [--json] [-o FILE] [-j N]\n"
    "Finds the shot boundaries of a movie from its compressed data and prints\n"
    "the shots, one line per shot: first frame, last frame, confidence of the\n"
    "boundary at its start.\n"
    "  --cuts       hard cuts (the default)\n"
    "  --dissolves  dissolves\n"
    "  --adaptive   cuts, dissolves and fades in one pass, each judged against\n"
    "               the change around it (the most accurate detector)\n"
    "  --json       print the boundaries as one JSON object instead: each with\n"
    "               its kind, first and last frame and confidence\n"
    "  -o FILE      also save the shots file to FILE\n"
    "  -j N         --adaptive: read the pictures on N threads (default: one per\n"
    "               processor core; the same boundaries as one thread)\n";

const CommandSyntax kShotsSyntax{"shots", kShotsHelp};

// One boundary of the JSON output.
struct Boundary {
  const char* kind;
  int frame, first, last;
  float confidence;
};

void printJson(const std::string& path, int frames, const char* detector,
               const std::vector<Boundary>& boundaries, const std::string& warning) {
  std::cout << "{\"file\": " << jsonString(path) << ", \"frames\": " << frames
            << ", \"detector\": \"" << detector << "\",\n \"boundaries\": [";
  for (size_t i = 0; i < boundaries.size(); ++i) {
    const Boundary& b = boundaries[i];
    char confidence[32];
    std::snprintf(confidence, sizeof confidence, "%.3f", double(b.confidence));
    std::cout << (i ? ",\n  " : "\n  ") << "{\"kind\": \"" << b.kind << "\", \"frame\": " << b.frame
              << ", \"first\": " << b.first << ", \"last\": " << b.last
              << ", \"confidence\": " << confidence << "}";
  }
  std::cout << "]";
  if (!warning.empty()) std::cout << ",\n \"warning\": " << jsonString(warning);
  std::cout << "}\n";
}

}  // namespace

int runShots(int argc, char** argv) {
  std::string path, out;
  ShotDetectorKind detector = ShotDetectorKind::Cuts;
  bool json = false;
  int threads = defaultThreads();
  auto choose = [&detector](ShotDetectorKind kind) {
    return [&detector, kind](const std::string&, char**) {
      detector = kind;
      return kGoOn;
    };
  };
  ArgumentWalker args(kShotsSyntax,
                      {{{"--cuts"}, nullptr, 0, choose(ShotDetectorKind::Cuts)},
                       {{"--dissolves"}, nullptr, 0, choose(ShotDetectorKind::Dissolves)},
                       {{"--adaptive"}, nullptr, 0, choose(ShotDetectorKind::Adaptive)},
                       flagOption({"--json"}, json),
                       valueOption({"-o", "--output"}, "a file name", out),
                       threadsOption(kShotsSyntax, threads)},
                      oneMovie(kShotsSyntax, path));
  if (const int status = args.walk(argc, argv); status != kGoOn) return status;
  if (path.empty()) return usageHelp(kShotsSyntax);
  if (!out.empty() && isSameFile(out, path)) {
    std::cerr << "cinelle shots: the shots file `" << out << "' is the movie itself.\n";
    return kFailure;
  }
  Movie movie;
  if (!openMovie(path, args.policy(), movie)) return kFailure;
  ErrorList::clear();
  const int frames = movie.index().nFrames();
  if (frames <= 0) {
    std::cerr << "`" << path << "' holds no pictures.\n";
    return kFailure;
  }

  ShotIndex shots;
  const std::optional<DetectedShots> detected = findShots(movie, detector, shots, threads);
  if (!detected) return kFailure;
  const DetectedShots& found = *detected;
  const std::string& warning = found.warning;
  std::vector<Boundary> boundaries;
  if (detector == ShotDetectorKind::Adaptive) {
    for (const ShotChange& c : found.changes)
      boundaries.push_back(
          {shotChangeKindName(c.kind), c.boundary(), c.first, c.last, c.confidence});
  } else {
    const char* kind = detector == ShotDetectorKind::Dissolves ? "dissolve" : "cut";
    for (int i = 1; i < shots.count(); ++i)
      boundaries.push_back(
          {kind, shots[i].start, shots[i].start, shots[i].start, shots[i].confidence});
  }
  if (!warning.empty()) std::cerr << "cinelle shots: warning: " << warning << "\n";

  if (json) {
    printJson(path, frames,
              detector == ShotDetectorKind::Adaptive    ? "adaptive"
              : detector == ShotDetectorKind::Dissolves ? "dissolves"
                                                        : "cuts",
              boundaries, warning);
  } else {
    for (const Shot& s : shots.shots()) std::cout << formatShotLine(s);
  }
  std::cout.flush();
  if (!out.empty() && !saveShots(shots, out)) {
    reportErrors();
    return kFailure;
  }
  return kOk;
}

}  // namespace cinelle::cli
