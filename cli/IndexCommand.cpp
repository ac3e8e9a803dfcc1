/*
 * Runs the index subcommand. It reads the movie, output and thread count from the arguments, then
 * opens the movie with IgnoreFile so the index is always built by scanning and never loaded. It
 * writes that index through a FileWrBitStream that must be committed. With -o - the index bytes go
 * to standard output through StandardOutputFile; otherwise the index file is reported and the
 * frame count, or a one-line JSON summary, is printed.
 */
#include <iostream>
#include <string>

#include "Arguments.h"
#include "ErrorList.h"
#include "FileInfo.h"
#include "IndexPlace.h"
#include "Json.h"
#include "OpenMovie.h"
#include "ParallelFrames.h"
#include "Settings.h"
#include "StandardStreams.h"
#include "Subcommands.h"

namespace cinelle::cli {
namespace {

// The index is always built anew: no --no-index-file.
const CommandSyntax kIndexSyntax{
    .command = "index",
    .operands = "MOVIE",
    .about =
        "Scans an MPEG-1 movie, builds its index and saves it to FILE, or in the data\n"
        "folder, else beside the movie, else (the name there taken by a file that is\n"
        "not this movie's index, or the folder not writable) in the cache folder\n"
        "$XDG_CACHE_HOME/cinelle-pro. Prints the frame count. The file is written\n"
        "whole under a new name and then renamed, so processes may share it.\n",
    .opensMovie = false};

}  // namespace

int runIndex(int argc, char** argv) {
  std::string path, out;
  bool json = false;
  int threads = defaultThreads();
  ArgumentWalker args(
      kIndexSyntax,
      {valueOption({"-o", "--output"}, "FILE", "a file name", out, "the index file to write"),
       threadsOption(kIndexSyntax, threads,
                     "scan a large movie in parts on N threads (default: one per processor "
                     "core; the index file is the same for every N)"),
       flagOption({"--json"}, json,
                  "print one JSON line: the movie, the index file, the frame, GOP and "
                  "sequence-header counts")},
      oneMovie(kIndexSyntax, path));
  if (const int status = args.walk(argc, argv); status != kGoOn) return status;
  if (path.empty()) return args.usageHelp();
  // Only an explicit -o is checked here; a path chosen by indexSavePath is checked again once it
  // is chosen below.
  if (!out.empty() && overwritesInput(out, path)) {
    std::cerr << "cinelle index: the index file `" << out << "' is the movie itself.\n";
    return kFailure;
  }
  // -o -: the index file goes to standard output, instead of the count.
  const bool toStandardOutput = out == "-";
  StandardOutputFile standardOutput(out);
  // When -o - was given and the StandardOutputFile is not active, the command stops before the
  // movie is opened or scanned.
  if (toStandardOutput && !standardOutput.active()) return kFailure;
  // The index of standard input has no movie file to go with.
  if (path == "-" && out.empty())
    return args.usageError("the index of standard input needs -o FILE");
  Movie movie;
  // IgnoreFile forces a fresh scan even when an index file already matching the movie exists.
  if (!openMovie(path, IndexPolicy::IgnoreFile, movie, threads)) return kFailure;
  // An index that fitsIndexFile rejects is never written; the pending error records are printed
  // instead.
  if (!movie.index().fitsIndexFile()) {
    reportErrors();
    return kFailure;
  }
  if (out.empty()) {
    out = indexSavePath(path, kDataRegistryPath);
    if (out.empty() || overwritesInput(out, path)) {
      std::cerr << "No place found to write the index file of `" << path << "'.\n";
      return kFailure;
    }
  }
  {
    // The block ends w's lifetime before standard output is delivered or the index file is
    // reported.
    FileWrBitStream w(out, "wb+");
    // Error records present right after constructing w mean the file could not be opened, so
    // nothing is saved.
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
  // With standard output taking the index, neither the frame count nor the JSON line is printed.
  if (standardOutput.active()) return standardOutput.deliver() ? kOk : kFailure;
  reportIndexFile(out);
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
