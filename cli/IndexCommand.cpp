#include <iostream>
#include <string>

#include "Commands.h"
#include "ErrorList.h"
#include "FileInfo.h"
#include "Json.h"
#include "OpenMovie.h"
#include "SearchPath.h"
#include "Settings.h"

namespace cinelle::cli {
namespace {
const char* kIndexHelp =
    "Usage: cinelle index MOVIE [-o FILE] [--json]\n"
    "Scans an MPEG-1 movie, builds its index and saves it to FILE, or where the\n"
    "search path finds room (the data folder, beside the movie, the current\n"
    "folder, the temporary folder). Prints the frame count. The file is written\n"
    "whole under a new name and then renamed, so processes may share it.\n"
    "  -o FILE   the index file to write\n"
    "  --json    print one JSON line: the movie, the index file, the frame, GOP\n"
    "            and sequence-header counts\n";
}

int runIndex(int argc, char** argv, IndexPolicy) {
  std::string path, out;
  bool json = false;
  bool optionsEnded = false;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--" && !optionsEnded) {
      optionsEnded = true;
      continue;
    }
    const bool option = isOptionWord(a, optionsEnded);
    if (option && (a == "--help" || a == "-h")) {
      std::cout << kIndexHelp;
      return kOk;
    } else if (option && a == "--json") {
      json = true;
    } else if (option && (a == "-o" || a == "--output")) {
      if (i + 1 >= argc) {
        std::cerr << "cinelle index: " << a << " needs a file name\n";
        return kUsage;
      }
      out = argv[++i];
    } else if (option) {
      std::cerr << "cinelle index: unknown option '" << a << "'\n" << kIndexHelp;
      return kUsage;
    } else if (path.empty()) {
      path = a;
    } else {
      std::cerr << "cinelle index: only one movie may be named\n";
      return kUsage;
    }
  }
  if (path.empty()) {
    std::cerr << kIndexHelp;
    return kUsage;
  }
  if (!out.empty() && (out == path || isSameFile(out, path))) {
    std::cerr << "cinelle index: the index file `" << out << "' is the movie itself.\n";
    return kFailure;
  }
  Movie movie;
  if (!openMovie(path, IndexPolicy::IgnoreFile, movie)) return kFailure;
  if (!movie.index().fitsIndexFile()) {
    reportErrors();
    return kFailure;
  }
  if (out.empty()) {
    out = findSavePath(indexFileName(path), kDataRegistryPath);
    if (out.empty() || isSameFile(out, path)) {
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
