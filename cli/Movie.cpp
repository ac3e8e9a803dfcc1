#include "Movie.h"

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

namespace {
IndexFile gIndexFileMode = IndexFile::Use;
}  // namespace

IndexFile indexFileMode() { return gIndexFileMode; }
void setIndexFileMode(IndexFile mode) { gIndexFileMode = mode; }

bool openMovie(const std::string& path, IndexFile mode, Movie& movie) {
  ErrorList::clear();
  movie.stream = std::make_unique<VideoDemuxRdBitStream>(path);
  if (!ErrorList::empty()) {
    reportErrors();
    movie.stream.reset();
    return false;
  }
  movie.index = std::make_unique<MovieIndex>(movie.stream.get());
  // The bar shows while the stream is scanned; loading an index file shows none.
  ProgressBar bar("Indexing", fileSize(path));
  ScanProgress progress{&bar, movie.stream.get()};
  std::string notice;
  if (mode == IndexFile::Ignore)
    movie.index->genIndex(reportScan, &progress, 25);
  else  // the program's rule: load the index file found, or build and save one
    notice = movie.index->openIndex(kDataRegistryPath, reportScan, &progress, 25);
  bar.finish();
  std::cerr << notice;
  // Records left by the scan are warnings about the stream, not failures.
  reportErrors();
  return true;
}

}  // namespace cinelle::cli
