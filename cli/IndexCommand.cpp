#include <iostream>
#include <string>

#include "Arguments.h"
#include "Commands.h"
#include "ErrorList.h"
#include "FileInfo.h"
#include "Json.h"
#include "OpenMovie.h"
#include "ParallelFrames.h"
#include "SearchPath.h"
#include "Settings.h"

namespace cinelle::cli {
namespace {
const char* kIndexHelp =
    "Usage: cinelle index MOVIE [-o FILE] [-j N] [--json]\n"
    "Scans an MPEG-1 movie, builds its index and saves it to FILE, or where the\n"
    "search path finds room (the data folder, beside the movie, the current\n"
    "folder, the temporary folder). Prints the frame count. The file is written\n"
    "whole under a new name and then renamed, so processes may share it.\n"
    "  -o FILE   the index file to write\n"
    "  -j N      scan a large movie in parts on N threads (default: one per\n"
    "            processor core; the index file is the same for every N)\n"
    "  --json    print one JSON line: the movie, the index file, the frame, GOP\n"
    "            and sequence-header counts\n";

// The index is always built anew: no --no-index-file.
const CommandSyntax kIndexSyntax{"index", kIndexHelp, false};
}  // namespace

int runIndex(int argc, char** argv) {
  std::string path, out;
  bool json = false;
  int threads = defaultThreads();
  ArgumentWalker args(
      kIndexSyntax,
      {flagOption({"--json"}, json), valueOption({"-o", "--output"}, "a file name", out),
       threadsOption(kIndexSyntax, threads)},
      oneMovie(kIndexSyntax, path));
  if (const int status = args.walk(argc, argv); status != kGoOn) return status;
  if (path.empty()) return usageHelp(kIndexSyntax);
  if (!out.empty() && overwritesInput(out, path)) {
    std::cerr << "cinelle index: the index file `" << out << "' is the movie itself.\n";
    return kFailure;
  }
  Movie movie;
  if (!openMovie(path, IndexPolicy::IgnoreFile, movie, threads)) return kFailure;
  if (!movie.index().fitsIndexFile()) {
    reportErrors();
    return kFailure;
  }
  if (out.empty()) {
    out = findSavePath(indexFileName(path), kDataRegistryPath);
    if (out.empty() || overwritesInput(out, path)) {
      std::cerr << "No place found to write the index file of `" << path << "'.\n";
      return kFailure;
    }
  }
  {
    FileWrBitStream w(out, "wb+");
    if (!ErrorList::empty()) {
      reportErrors();
      return kFailure;
    }
    movie.index().saveIndex(w);
    if (!w.commit()) {
      reportErrors();
      return kFailure;
    }
  }
  if (json) {
    std::cout << "{\"file\": " << jsonString(path) << ", \"index_file\": " << jsonString(out)
              << ", \"frames\": " << movie.index().nFrames()
              << ", \"gops\": " << movie.index().gops.entries.size()
              << ", \"sequences\": " << movie.index().sequences.entries.size() << "}\n";
  } else {
    std::cout << movie.index().nFrames() << "\n";
  }
  return kOk;
}

}  // namespace cinelle::cli
