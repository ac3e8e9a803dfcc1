// cinelle summary: the HTML summary page of a movie's shots, one picture 100
// pixels wide per shot in rows of five, laid out as the program's Write
// summary page: DIR/summary.html and DIR/shot_FRAME.jpg.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "Arguments.h"
#include "Commands.h"
#include "Decoder.h"
#include "ErrorList.h"
#include "FileInfo.h"
#include "MovieShots.h"
#include "OpenMovie.h"
#include "Progress.h"
#include "Settings.h"
#include "Snapshot.h"

namespace cinelle::cli {
namespace {

const char* kSummaryHelp =
    "Usage: cinelle summary MOVIE [--cuts | --dissolves | --adaptive | --shots FILE] [-o DIR]\n"
    "Writes the summary page of a movie: summary.html with one picture per shot\n"
    "(shot_FRAME.jpg, 100 pixels wide, five to a row, each with its frame number).\n"
    "Prints the path of summary.html.\n"
    "  --cuts         shots from the cut detector (the default)\n"
    "  --dissolves    shots from the dissolve detector\n"
    "  --adaptive     shots from the shot-change detector (cuts, dissolves, fades)\n"
    "  --shots FILE   shots from a shots file (as written by cinelle shots -o)\n"
    "  -o DIR         the folder to write into (default: DATA/NAME_summary, where\n"
    "                 DATA is the data folder, or the current folder when none is\n"
    "                 set, and NAME the movie's file name without extension)\n"
    "  --no-index-file  neither load nor save an index file\n";

const CommandSyntax kSummarySyntax{"summary", kSummaryHelp, true, true};

std::string htmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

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

std::string pictureName(int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "shot_%05d.jpg", frame);
  return name;
}

// The page: the title, then a table of shots, a row begun before every fifth.
std::string summaryPage(const std::string& movieName, const ShotIndex& shots) {
  std::string page = "<HTML><BODY>\n<HR><H3>Summary of " + htmlEscape(movieName) + "</H3><HR>\n<TABLE>\n";
  for (int i = 0; i < shots.count(); ++i) {
    if (i % 5 == 0) page += "<TR>\n";
    char cell[160];
    std::snprintf(cell, sizeof cell, "<TD><TABLE><TR><TD><IMG src=\"%s\"><TR><TD>%05d</TABLE>\n",
                  pictureName(shots[i].start).c_str(), shots[i].start);
    page += cell;
  }
  return page + "</TABLE>\n</BODY>\n</HTML>\n";
}

// The pictures of every shot; false when one could not be written (each
// failure reported).
bool writePictures(Movie& movie, const ShotIndex& shots, const std::string& folder) {
  const SequenceHeader* sequence = movie.index().firstSequence();
  // The core scales in single precision and truncates the size: 100/width
  // rounded up in the sixth decimal makes the picture 100 pixels wide, as the
  // program's summary pictures are.
  const float zoom = static_cast<float>(std::ceil(1e6 * 100.0 / sequence->codedWidth) / 1e6);
  bool ok = true;
  ProgressBar bar("Writing summary files", shots.count());
  for (int i = 0; i < shots.count(); ++i) {
    bar.update(i);
    ErrorList::clear();
    const std::string file = folder + "/" + pictureName(shots[i].start);
    if (snapshot(movie.decoder(), shots[i].start, file, "jpeg", zoom) != 0) {
      bar.finish();
      std::cerr << "Cannot write the picture of frame " << shots[i].start << " to `" << file << "': ";
      reportErrors();
      ok = false;
    }
  }
  bar.finish();
  return ok;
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
                      {{{"--cuts"}, nullptr, 0, choose(ShotDetectorKind::Cuts)},
                       {{"--dissolves"}, nullptr, 0, choose(ShotDetectorKind::Dissolves)},
                       {{"--adaptive"}, nullptr, 0, choose(ShotDetectorKind::Adaptive)},
                       {{"--shots"},
                        "a file name",
                        1,
                        [&](const std::string&, char** values) {
                          shotsFile = values[0];
                          ++sources;
                          return kGoOn;
                        }},
                       valueOption({"-o", "--output"}, "a folder", folder)},
                      oneMovie(kSummarySyntax, path));
  if (const int status = args.walk(argc, argv); status != kGoOn) return status;
  if (path.empty()) return usageError(kSummarySyntax, "a movie is needed");
  if (sources > 1)
    return usageError(kSummarySyntax, "give one of --cuts, --dissolves, --adaptive and --shots");

  Movie movie;
  if (!openMovie(path, args.policy(), movie)) return kFailure;
  if (movie.index().nFrames() <= 0 || !movie.index().firstSequence()) {
    std::cerr << "`" << path << "' holds no pictures.\n";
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
  if (!makeFolder(folder)) {
    std::cerr << "Cannot write to " << folder << "\n";
    return kFailure;
  }
  const std::string pagePath = folder + "/summary.html";
  if (isSameFile(pagePath, path)) {
    std::cerr << "Cannot write the summary page over the movie `" << path << "'.\n";
    return kFailure;
  }
  const bool picturesWritten = writePictures(movie, shots, folder);
  // The page comes last, so that a page present is a page complete.
  std::ofstream page(pagePath, std::ios::binary | std::ios::trunc);
  page << summaryPage(std::filesystem::path(path).filename().string(), shots);
  page.close();
  if (!page) {
    std::cerr << "Cannot write to " << pagePath << "\n";
    return kFailure;
  }
  if (!picturesWritten) return kFailure;
  std::cout << pagePath << "\n";
  return kOk;
}

}  // namespace cinelle::cli
