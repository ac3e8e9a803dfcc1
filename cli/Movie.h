// Opening a movie for the command-line tool: recognise the file, then load
// its index file or build the index (and save it), as the program does.
#pragma once

#include <memory>
#include <string>

#include "Demux.h"
#include "MovieIndex.h"

namespace cinelle::cli {

struct Movie {
  std::unique_ptr<VideoDemuxRdBitStream> stream;
  std::unique_ptr<MovieIndex> index;
};

enum class IndexFile { Use, Ignore };

// Opens the movie and gives it an index. On failure prints the error text
// to standard error and returns false.
bool openMovie(const std::string& path, IndexFile mode, Movie& movie);

// Builds the index from the stream, with a progress bar on a terminal.
void buildIndex(Movie& movie);

// Prints the pending error records (newest first) to standard error.
void reportErrors();

// True when both names denote the same existing file.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace cinelle::cli
