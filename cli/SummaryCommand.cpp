// cinelle summary: the HTML summary page of a movie's shots, one picture 100
// pixels wide per shot in rows of five, laid out as the program's Write
// summary page: DIR/summary.html and DIR/shot_FRAME.jpg.
#include <unistd.h>

#include <cmath>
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
    }
  }
  bar.finish();
  return ok;
}

}  // namespace

namespace {

// Writes the pictures of the shots and the page into folder; the exit status.
int writeSummaryFolder(Movie& movie, const ShotIndex& shots, const std::string& folder) {
  const std::string& path = movie.path();
  if (!makeFolder(folder)) {
    std::cerr << "Cannot write to " << folder << "\n";
    return kFailure;
  }
  const std::string pagePath = folder + "/summary.html";
  if (overwritesInput(pagePath, path)) {
    std::cerr << "Cannot write the summary page over the movie `" << path << "'.\n";
    return kFailure;
  }
  const bool picturesWritten = writePictures(movie, shots, folder);
  // The page comes last, so that a page present is a page complete.
  std::vector<int> frames;
  for (int i = 0; i < shots.count(); ++i) frames.push_back(shots[i].start);
  ErrorList::clear();
  if (writeSummaryPage(pagePath, std::filesystem::path(path).filename().string(), frames) != 0) {
    reportErrors();
    return kFailure;
  }
  if (!picturesWritten) return kFailure;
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
