// cinelle shots: divide a movie into shots with the cut or the dissolve
// detector (split pass, then cull pass, on a fresh shot index).
#include <iostream>
#include <memory>
#include <string>

#include "Commands.h"
#include "Detectors.h"
#include "ErrorList.h"
#include "Movie.h"
#include "Progress.h"
#include "ShotIndex.h"

namespace cinelle::cli {
namespace {

const char* kShotsHelp =
    "Usage: cinelle shots MOVIE [--cuts | --dissolves] [-o FILE]\n"
    "Finds the shot boundaries of a movie from its compressed data and prints\n"
    "the shots, one line per shot: first frame, last frame, confidence of the\n"
    "boundary at its start.\n"
    "  --cuts       hard cuts (the default)\n"
    "  --dissolves  dissolves\n"
    "  -o FILE      also save the shots file to FILE\n";

int reportSplit(void* data, int frame) {
  static_cast<ProgressBar*>(data)->update(frame);
  return 0;
}

}  // namespace

int runShots(int argc, char** argv) {
  std::string path, out;
  bool dissolves = false;
  bool optionsEnded = false;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--" && !optionsEnded) {
      optionsEnded = true;
      continue;
    }
    const bool option = isOptionWord(a, optionsEnded);
    if (option && (a == "--help" || a == "-h")) {
      std::cout << kShotsHelp;
      return kOk;
    } else if (option && a == "--cuts") {
      dissolves = false;
    } else if (option && a == "--dissolves") {
      dissolves = true;
    } else if (option && (a == "-o" || a == "--output")) {
      if (i + 1 >= argc) {
        std::cerr << "cinelle shots: " << a << " needs a file name\n";
        return kUsage;
      }
      out = argv[++i];
    } else if (option) {
      std::cerr << "cinelle shots: unknown option '" << a << "'\n" << kShotsHelp;
      return kUsage;
    } else if (path.empty()) {
      path = a;
    } else {
      std::cerr << "cinelle shots: only one movie may be named\n";
      return kUsage;
    }
  }
  if (path.empty()) {
    std::cerr << kShotsHelp;
    return kUsage;
  }
  if (!out.empty() && isSameFile(out, path)) {
    std::cerr << "cinelle shots: the shots file `" << out << "' is the movie itself.\n";
    return kFailure;
  }
  Movie movie;
  if (!openMovie(path, indexFileMode(), movie)) return kFailure;
  ErrorList::clear();
  const int frames = movie.index->nFrames();
  if (frames <= 0) {
    std::cerr << "`" << path << "' holds no pictures.\n";
    return kFailure;
  }

  ShotIndex shots(movie.index.get(), frames - 1);
  MoviePictures pictures(*movie.index);
  std::unique_ptr<ShotDetector> detector;
  if (dissolves)
    detector = std::make_unique<DissolveDetector>();
  else
    detector = std::make_unique<CutDetector>();
  {
    ProgressBar bar(dissolves ? "Dissolves" : "Cuts", frames);
    detector->split(shots, pictures, bar.enabled() ? reportSplit : nullptr, &bar, 25);
    bar.finish();
  }
  detector->cull(shots, pictures, nullptr, nullptr, 1);
  // Damaged pictures are passed over; what they reported is not a failure.
  ErrorList::clear();

  for (const Shot& s : shots.shots()) std::cout << formatShotLine(s);
  std::cout.flush();
  if (!out.empty() && !saveShots(shots, out)) {
    reportErrors();
    return kFailure;
  }
  return kOk;
}

}  // namespace cinelle::cli
