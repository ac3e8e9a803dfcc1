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

// Whether the movie's index file is used: the command line's choice
// (--no-index-file, taken by every subcommand that opens a movie).
IndexFile indexFileMode();
void setIndexFileMode(IndexFile mode);

// Opens the movie and gives it an index. On failure prints the error text
// to standard error and returns false.
bool openMovie(const std::string& path, IndexFile mode, Movie& movie);

// Prints the pending error records (newest first) to standard error.
void reportErrors();

}  // namespace cinelle::cli
