#include "Movie.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "ErrorList.h"
#include "Progress.h"

namespace cinelle::cli {

void reportErrors() {
  std::string text = ErrorList::drain();
  if (text.empty()) return;
  if (text.back() != '\n') text += '\n';
  std::cerr << text;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

namespace {
struct ScanProgress {
  ProgressBar* bar;
  DemuxRdBitStream* stream;
};

int reportScan(void* data, int) {
  auto* p = static_cast<ScanProgress*>(data);
  p->bar->update(p->stream->tell());
  return 0;
}
}  // namespace

void buildIndex(Movie& movie) {
  ProgressBar bar("Indexing", fileSize(movie.stream->fileName()));
  ScanProgress progress{&bar, movie.stream.get()};
  if (bar.enabled())
    movie.index->genIndex(reportScan, &progress, 25);
  else
    movie.index->genIndex(nullptr, nullptr, 25);
  bar.finish();
}

bool openMovie(const std::string& path, IndexFile mode, Movie& movie) {
  ErrorList::clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::cerr << "`" << path << "' is a folder, not a movie file.\n";
    return false;
  }
  movie.stream = std::make_unique<VideoDemuxRdBitStream>(path);
  if (!ErrorList::empty()) {
    reportErrors();
    movie.stream.reset();
    return false;
  }
  movie.index = std::make_unique<MovieIndex>(movie.stream.get());
  if (mode == IndexFile::Ignore) {
    buildIndex(movie);
  } else {
    const std::string idxName = indexFileName(path);
    const std::string loadPath = findLoadPath(idxName, kDataRegistryPath);
    bool loaded = false;
    if (!loadPath.empty()) {
      FileRdBitStream r(loadPath);
      loaded = ErrorList::empty() && movie.index->loadIndex(r) == 0 && ErrorList::empty();
    }
    if (!loaded) {
      buildIndex(movie);
      const std::string savePath = findSavePath(idxName, kDataRegistryPath);
      if (!savePath.empty() && !sameFile(savePath, path)) {
        FileWrBitStream w(savePath, "wb+");
        if (ErrorList::empty()) movie.index->saveIndex(w);
      }
    }
  }
  // Records left by the scan are warnings about the stream, not failures.
  reportErrors();
  return true;
}

}  // namespace cinelle::cli
