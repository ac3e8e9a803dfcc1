// The index file of a movie: its name, and the limits of its 32-bit
// fields. MovieIndex reads and writes it (loadIndex, saveIndex, openIndex
// in IndexFile.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace cinelle {

// Index file name of a movie: its name up to and including the last "." of
// its last path component, then "idx"; a name without such an extension
// (movie, x.d/movie, ./movie, .hidden) gets ".idx" appended, and so does an
// index file's own name, so that an index is never written over the movie.
std::string indexFileName(const std::string& movieName);
// The largest movie size or position an index file holds.
inline constexpr int64_t kMaxIndexFilePosition = INT32_MAX;
// "`MOVIE' is larger than 2 GiB: an index file cannot hold its positions,
// so none is kept."
std::string tooLargeForIndexFile(const std::string& movieName);
// "The index file `NAME' cannot be used: ", the head of the message that
// names an index file that failed to load.
std::string unusableIndexMessage(const std::string& indexName);

}  // namespace cinelle
