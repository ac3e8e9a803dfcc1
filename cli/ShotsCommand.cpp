// cinelle shots: divide a movie into shots with the cut or the dissolve
// detector (split pass, then cull pass, on a fresh shot index), or with the
// shot-change detector (cuts, dissolves and fades in one pass).
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Arguments.h"
#include "ErrorList.h"
#include "FileInfo.h"
#include "FrameArg.h"
#include "Json.h"
#include "MovieShots.h"
#include "OpenMovie.h"
#include "ParallelFrames.h"
#include "ShotIndex.h"
#include "StandardStreams.h"
#include "Subcommands.h"

namespace cinelle::cli {
namespace {

const CommandSyntax kShotsSyntax{
    .command = "shots",
    .operands = "MOVIE",
    .about =
        "Finds the shot boundaries of a movie from its compressed data and prints\n"
        "the shots, one line per shot: first frame, last frame, confidence of the\n"
        "boundary at its start.\n"};

// One boundary of the JSON output.
struct Boundary {
  // The shot-change kind name, or "cut" or "dissolve" for the other detectors. frame is the
  // boundary; first and last are the span reported, all three equal for the split-pass detectors.
  const char* kind;
  int frame, first, last;
  float confidence;
};

void printJson(const std::string& path, int frames, double rate, const char* detector,
               const std::vector<Boundary>& boundaries, const std::string& warning) {
  // Without a known rate, every time field is JSON null instead of a time code.
  auto time = [rate](int frame) { return rate > 0 ? jsonString(timeCode(frame, rate)) : "null"; };
  std::cout << "{\"file\": " << jsonString(path) << ", \"frames\": " << frames
            << ", \"detector\": \"" << detector << "\", \"boundaries\": [";
  for (size_t i = 0; i < boundaries.size(); ++i) {
    const Boundary& b = boundaries[i];
    char confidence[32];
    // The confidence is formatted with three decimals through snprintf, so the output does not
    // depend on the stream's precision settings.
    std::snprintf(confidence, sizeof confidence, "%.3f", double(b.confidence));
    std::cout << (i ? ", " : "") << "{\"kind\": \"" << b.kind << "\", \"frame\": " << b.frame
              << ", \"time\": " << time(b.frame) << ", \"first\": " << b.first
              << ", \"first_time\": " << time(b.first) << ", \"last\": " << b.last
              << ", \"last_time\": " << time(b.last) << ", \"confidence\": " << confidence << "}";
  }
  std::cout << "]";
  // The warning key is added only when there is a warning, after the boundaries array.
  if (!warning.empty()) std::cout << ", \"warning\": " << jsonString(warning);
  std::cout << "}\n";
}

// PySceneDetect's scene list: frames counted from 1, the end frame the last
// of the scene, the end time that of the frame after it.
void printSceneList(const ShotIndex& shots, double rate) {
  auto seconds = [rate](int frame) {
    char text[32];
    // With no rate, every seconds column reads 0.000.
    std::snprintf(text, sizeof text, "%.3f", rate > 0 ? frame / rate : 0.0);
    return std::string(text);
  };
  std::cout << "Scene Number,Start Frame,Start Timecode,Start Time (seconds),End Frame,"
               "End Timecode,End Time (seconds),Length (frames),Length (timecode),"
               "Length (seconds)\n";
  int number = 0;
  for (const Shot& s : shots.shots()) {
    const int length = s.end - s.start + 1;
    // Frames are shown counted from 1 while times use the 0-based frame. A shot of frames 0 to 23
    // at 24 frames per second prints start frame 1, end frame 24, end time 1.000 and length 24.
    std::cout << ++number << ',' << s.start + 1 << ',' << timeCode(s.start, rate) << ','
              << seconds(s.start) << ',' << s.end + 1 << ',' << timeCode(s.end + 1, rate) << ','
              << seconds(s.end + 1) << ',' << length << ',' << timeCode(length, rate) << ','
              << seconds(length) << '\n';
  }
}

}  // namespace

namespace {

// The boundaries found: the shot changes of the adaptive detector, else the
// starts of the shots after the first.
std::vector<Boundary> boundariesOf(ShotDetectorKind detector, const DetectedShots& found,
                                   const ShotIndex& shots) {
  std::vector<Boundary> boundaries;
  if (detector == ShotDetectorKind::Adaptive) {
    for (const ShotChange& c : found.changes)
      boundaries.push_back(
          {shotChangeKindName(c.kind), c.boundary(), c.first, c.last, c.confidence});
  } else {
    // The split pass records no kind, so every boundary of these detectors is named after the
    // detector.
    const char* kind = detector == ShotDetectorKind::Dissolves ? "dissolve" : "cut";
    // Starts at 1 because the first shot begins the movie and is no boundary; frame, first and
    // last are all the shot's start.
    for (int i = 1; i < shots.count(); ++i)
      boundaries.push_back(
          {kind, shots[i].start, shots[i].start, shots[i].start, shots[i].confidence});
  }
  return boundaries;
}

}  // namespace

int runShots(int argc, char** argv) {
  std::string path, out;
  ShotDetectorKind detector = ShotDetectorKind::Cuts;
  bool json = false, csv = false;
  int threads = defaultThreads();
  // Each call makes a take that sets detector and goes on; these rules themselves do not refuse a
  // second detector option.
  auto choose = [&detector](ShotDetectorKind kind) {
    return [&detector, kind](const std::string&, char**) {
      detector = kind;
      return kGoOn;
    };
  };
  ArgumentWalker args(kShotsSyntax,
                      {{.names = {"--cuts"},
                        .take = choose(ShotDetectorKind::Cuts),
                        .description = "hard cuts (the default)",
                        .group = 1},
                       {.names = {"--dissolves"},
                        .take = choose(ShotDetectorKind::Dissolves),
                        .description = "dissolves",
                        .group = 1},
                       {.names = {"--adaptive"},
                        .take = choose(ShotDetectorKind::Adaptive),
                        .description = "cuts, dissolves and fades in one pass, each judged "
                                       "against the change around it (the most accurate "
                                       "detector)",
                        .group = 1},
                       flagOption({"--json"}, json,
                                  "print the boundaries as one JSON object instead: each with "
                                  "its kind, first and last frame and confidence"),
                       flagOption({"--csv"}, csv,
                                  "print the shots as PySceneDetect's scene list instead (CSV: "
                                  "number, start and end frame from 1, time code and seconds, "
                                  "length)"),
                       valueOption({"-o", "--output"}, "FILE", "a file name", out,
                                   "also save the shots file to FILE"),
                       threadsOption(kShotsSyntax, threads,
                                     "--adaptive: read the pictures on N threads (default: one "
                                     "per processor core; the same boundaries as one thread)")},
                      oneMovie(kShotsSyntax, path));
  if (const int status = args.walk(argc, argv); status != kGoOn) return status;
  // A missing movie shows the help rather than an error.
  if (path.empty()) return args.usageHelp();
  if (json && csv) return args.usageError("--json and --csv exclude each other");
  // Checked on the name as given, before -o - is turned into a temporary file name below.
  if (!out.empty() && overwritesInput(out, path)) {
    std::cerr << "cinelle shots: the shots file `" << out << "' is the movie itself.\n";
    return kFailure;
  }
  // -o -: the shots file goes to standard output, instead of the listing.
  const bool toStandardOutput = out == "-";
  // For "-", this replaces out with a temporary file's name, so saveShots writes there and deliver
  // copies the file to standard output; on failure out is cleared.
  StandardOutputFile standardOutput(out);
  if (toStandardOutput && !standardOutput.active()) return kFailure;
  Movie movie;
  if (!openMovie(path, args.policy(), movie)) return kFailure;
  ErrorList::clear();
  const int frames = movie.index().nFrames();
  // A movie with no pictures would give an index over frames 0 to -1, so the command stops here.
  if (frames <= 0) {
    printFileError(path, "holds no pictures");
    return kFailure;
  }

  ShotIndex shots;
  // threads reaches findShots only; the movie is opened with openMovie's default of one reader.
  const std::optional<DetectedShots> detected = findShots(movie, detector, shots, threads);
  if (!detected) return kFailure;
  const DetectedShots& found = *detected;
  const std::string& warning = found.warning;
  const std::vector<Boundary> boundaries = boundariesOf(detector, found, shots);
  // The warning goes to standard error before any listing; the JSON output carries it as well.
  if (!warning.empty()) std::cerr << "cinelle shots: warning: " << warning << "\n";

  // With -o -, standard output is kept for the shots file, so no listing is printed.
  if (toStandardOutput) {
  } else if (csv) {
    printSceneList(shots, movieRate(movie));
  } else if (json) {
    printJson(path, frames, movieRate(movie),
              detector == ShotDetectorKind::Adaptive    ? "adaptive"
              : detector == ShotDetectorKind::Dissolves ? "dissolves"
                                                        : "cuts",
              boundaries, warning);
  } else {
    // The shots file's line, then the times of the first and last frames.
    const double rate = movieRate(movie);
    for (const Shot& s : shots.shots()) {
      std::string line = formatShotLine(s);
      // The time codes go before the line's final newline; a line without one is printed as it is.
      if (rate > 0 && !line.empty() && line.back() == '\n')
        line.insert(line.size() - 1, "  " + timeCode(s.start, rate) + "  " + timeCode(s.end, rate));
      std::cout << line;
    }
  }
  // Flushed so the listing is out before any error that saving the shots file may print.
  std::cout.flush();
  if (!out.empty() && !saveShots(shots, out)) {
    reportErrors();
    return kFailure;
  }
  // deliver does nothing and returns true unless -o - was given.
  return standardOutput.deliver() ? kOk : kFailure;
}

}  // namespace cinelle::cli
