// Where a movie's index file is read from and written to. The places of the
// search path (SearchPath.h) for the index file's name are taken only when
// the file found there is one of our index files made for this movie, or
// when no file is there yet; a foreign file of that name (a subtitle index,
// say) is never loaded nor written over, and neither is the index of
// another movie of the same stem (x.mpg and x.m1v). When no such place
// can be written, the index is kept in the cache folder
// ($XDG_CACHE_HOME/cinelle-pro, else ~/.cache/cinelle-pro) under a name
// made from the movie's full path, size and modification time.
#pragma once

#include <string>

namespace cinelle {

// The index file to load for the movie: the first place of the search path
// that holds an index made for it, else the cache file when it exists;
// "" when there is none.
std::string indexLoadPath(const std::string& movieName, const std::string& registryPath);
// The index file to write for the movie: the data folder or the movie's own
// folder when the name is free or holds its index, else the cache file (its
// folder made if need be); "" when none can be written.
std::string indexSavePath(const std::string& movieName, const std::string& registryPath);
// The movie's file in the cache folder ("" when neither XDG_CACHE_HOME nor
// HOME is set or the movie cannot be found).
std::string indexCachePath(const std::string& movieName);

}  // namespace cinelle
