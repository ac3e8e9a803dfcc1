// cinelle summary: the HTML summary page of a movie's shots, one picture 100
// pixels wide per shot in rows of five, laid out as the program's Write
// summary page: DIR/summary.html and DIR/shot_FRAME.jpg.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Arguments.h"
#include "Decoder.h"
#include "ErrorList.h"
#include "FileInfo.h"
#include "MovieShots.h"
#include "OpenMovie.h"
#include "Progress.h"
#include "Settings.h"
#include "Snapshot.h"
#include "Subcommands.h"
#include "SummaryPage.h"

namespace cinelle::cli {
namespace {

const CommandSyntax kSummarySyntax{
    .command = "summary",
    .operands = "MOVIE",
    .about =
        "Writes the summary page of a movie: summary.html with one picture per shot\n"
        "(shot_FRAME.jpg, 100 pixels wide, five to a row, each with its frame number).\n"
        "Prints the path of summary.html.\n",
    .helpWithErrors = true};

// DATA/NAME_summary, DATA being the data folder or the current folder.
std::string defaultFolder(const std::string& moviePath) {
  const auto data = readRegistryValue(kDataRegistryPath);
  const std::string stem = std::filesystem::path(moviePath).stem().string();
  return (data && !data->empty() ? *data : std::string(".")) + "/" + stem + "_summary";
}

// Creates the folder with its parents; false when it is not then a writable folder.
bool makeFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return std::filesystem::is_directory(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// The pictures of every shot; false when one could not be written (each
// failure reported).
bool writePictures(Movie& movie, const ShotIndex& shots, const std::string& folder) {
  const SequenceHeader* sequence = movie.index().firstSequence();
  // The core scales in single precision and truncates the size: 100/width
  // rounded up in the sixth decimal makes the picture 100 pixels wide, as the
  // program's summary pictures are.
  const float zoom = static_cast<float>(std::ceil(1e6 * 100.0 / sequence->shownWidth()) / 1e6);
  bool ok = true;
  ProgressBar bar("Writing summary files", shots.count());
  for (int i = 0; i < shots.count(); ++i) {
    bar.update(i);
    ErrorList::clear();
    const std::string file = folder + "/" + summaryPictureName(shots[i].start);
    if (snapshot(movie.decoder(), shots[i].start, file, "jpeg", zoom) != 0) {
      bar.finish();
      std::cerr << "Cannot write the picture of frame " << shots[i].start << " to `" << file
                << "': ";
      reportErrors();
      ok = false;
      break;  // the rest would fail the same way
    }
  }
  bar.finish();
  return ok;
}

}  // namespace

namespace {

// A folder beside folder for the files until they are all written.
std::string makeStagingFolder(const std::string& folder) {
  const std::filesystem::path target(folder);
  std::string base = ".";
  base += target.filename().string();
  base += ".cinelle-XXXXXX";
  std::string pattern = (target.parent_path() / base).string();
  return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

// Moves every file of staging into folder and removes staging; false at the
// first file that cannot be moved.
bool moveIntoPlace(const std::string& staging, const std::string& folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(staging, ec)) {
    const auto destination = std::filesystem::path(folder) / entry.path().filename();
    std::filesystem::rename(entry.path(), destination, ec);
    if (ec) return false;
  }
  return !ec;
}

// Writes the pictures of the shots and the page into a staging folder and
// moves them into folder only when all were written (the page last, so that
// a page present is a page complete); the exit status.
int writeSummaryFolder(Movie& movie, const ShotIndex& shots, const std::string& folder) {
  const std::string& path = movie.path();
  std::error_code ec;
  const bool existed = std::filesystem::exists(folder, ec);
  if (!makeFolder(folder)) {
    std::cerr << "Cannot write to " << folder << "\n";
    return kFailure;
  }
  const std::string pagePath = folder + "/summary.html";
  std::vector<int> frames;
  for (int i = 0; i < shots.count(); ++i) frames.push_back(shots[i].start);
  std::vector<std::string> destinations{pagePath};
  for (int f : frames) destinations.push_back(folder + "/" + summaryPictureName(f));
  if (std::any_of(destinations.begin(), destinations.end(),
                  [&](const std::string& name) { return overwritesInput(name, path); })) {
    std::cerr << "Cannot write the summary page over the movie `" << path << "'.\n";
    return kFailure;
  }
  // A folder or device in the way would stop the move half done: refused first.
  ErrorList::clear();
  for (size_t i = 0; i < destinations.size(); ++i)
    if (!checkRegularFile(destinations[i])) {
      if (i > 0)
        std::cerr << "Cannot write the picture of frame " << frames[i - 1] << " to `"
                  << destinations[i] << "': ";
      reportErrors();
      return kFailure;
    }
  const std::string staging = makeStagingFolder(folder);
  if (staging.empty()) {
    std::cerr << "Cannot write to " << folder << "\n";
    return kFailure;
  }
  ErrorList::clear();
  bool ok = writePictures(movie, shots, staging);
  if (ok && writeSummaryPage(staging + "/summary.html",
                             std::filesystem::path(path).filename().string(), frames) != 0) {
    reportErrors();
    ok = false;
  }
  // The pictures first, the page last.
  if (ok) {
    const std::string page = staging + "/summary.html";
    const std::string aside = staging + ".page";
    std::filesystem::rename(page, aside, ec);
    ok = !ec && moveIntoPlace(staging, folder);
    if (ok) {
      std::filesystem::rename(aside, pagePath, ec);
      ok = !ec;
    }
    if (!ok) std::cerr << "Cannot move the summary files into " << folder << "\n";
    std::filesystem::remove(aside, ec);
  }
  std::filesystem::remove_all(staging, ec);
  if (!ok) {
    if (!existed) std::filesystem::remove(folder, ec);  // only while empty
    return kFailure;
  }
  std::cout << pagePath << "\n";
  return kOk;
}

}  // namespace

int runSummary(int argc, char** argv) {
  std::string path, folder, shotsFile;
  ShotDetectorKind kind = ShotDetectorKind::Cuts;
  int sources = 0;
  auto choose = [&](ShotDetectorKind k) {
    return [&kind, &sources, k](const std::string&, char**) {
      kind = k;
      ++sources;
      return kGoOn;
    };
  };
  ArgumentWalker args(kSummarySyntax,
                      {{.names = {"--cuts"},
                        .take = choose(ShotDetectorKind::Cuts),
                        .description = "shots from the cut detector (the default)",
                        .group = 1},
                       {.names = {"--dissolves"},
                        .take = choose(ShotDetectorKind::Dissolves),
                        .description = "shots from the dissolve detector",
                        .group = 1},
                       {.names = {"--adaptive"},
                        .take = choose(ShotDetectorKind::Adaptive),
                        .description = "shots from the shot-change detector (cuts, dissolves, "
                                       "fades)",
                        .group = 1},
                       {.names = {"--shots"},
                        .needs = "a file name",
                        .values = 1,
                        .take =
                            [&](const std::string&, char** values) {
                              shotsFile = values[0];
                              ++sources;
                              return kGoOn;
                            },
                        .argument = "FILE",
                        .description = "shots from a shots file (as written by cinelle shots -o)",
                        .group = 1},
                       valueOption({"-o", "--output"}, "DIR", "a folder", folder,
                                   "the folder to write into (default: DATA/NAME_summary, where "
                                   "DATA is the data folder, or the current folder when none is "
                                   "set, and NAME the movie's file name without extension)")},
                      oneMovie(kSummarySyntax, path));
  if (const int status = args.walk(argc, argv); status != kGoOn) return status;
  if (path.empty()) return args.usageError("a movie is needed");
  if (sources > 1)
    return args.usageError("give one of --cuts, --dissolves, --adaptive and --shots");

  Movie movie;
  if (!openMovie(path, args.policy(), movie)) return kFailure;
  if (movie.index().nFrames() <= 0 || !movie.index().firstSequence()) {
    printFileError(path, "holds no pictures");
    return kFailure;
  }
  ShotIndex shots;
  if (!shotsFile.empty()) {
    if (!readShotsFile(movie, shotsFile, shots)) return kFailure;
  } else {
    const std::optional<DetectedShots> found = findShots(movie, kind, shots);
    if (!found) return kFailure;
    if (!found->warning.empty()) std::cerr << "warning: " << found->warning << "\n";
  }

  if (folder.empty()) folder = defaultFolder(path);
  return writeSummaryFolder(movie, shots, folder);
}

}  // namespace cinelle::cli
