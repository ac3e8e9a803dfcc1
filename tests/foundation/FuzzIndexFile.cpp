// Feeds arbitrary bytes as an index file of a fixed movie (named by
// CINELLE_FUZZ_MOVIE): loading, lazy reads of the records it points at,
// lookups and printing.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <string>

#include "ErrorList.h"
#include "GopPictures.h"
#include "MessageStream.h"
#include "MovieIndex.h"

namespace {
struct NullBuffer : std::streambuf {
  int overflow(int c) override { return c; }
};
}  // namespace

// Writes the movie's own index file into CINELLE_FUZZ_SEED_DIR, before
// libFuzzer reads its seeds, so that mutations start from a valid file.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace cinelle;
  const char* movie = std::getenv("CINELLE_FUZZ_MOVIE");
  const char* seeds = std::getenv("CINELLE_FUZZ_SEED_DIR");
  if (!movie || !seeds) return 0;
  VideoDemuxRdBitStream stream(movie);
  MovieIndex index(&stream);
  index.genIndex(nullptr, nullptr, 25);
  FileWrBitStream w(std::string(seeds) + "/movie.idx");
  index.saveIndex(w);
  ErrorList::clear();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cinelle;
  static const char* movie = std::getenv("CINELLE_FUZZ_MOVIE");
  static const std::string name = std::string("/tmp/cinelle-fuzz-idx-") + std::to_string(::getpid());
  static NullBuffer null;
  static std::ostream sink(&null);
  if (!movie) {
    std::fprintf(stderr, "set CINELLE_FUZZ_MOVIE to the movie the index files belong to\n");
    std::abort();
  }
  setMessageBuffer(&null);
  if (FILE* f = std::fopen(name.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  ErrorList::clear();
  VideoDemuxRdBitStream stream(movie);
  if (!ErrorList::empty()) {
    std::fprintf(stderr, "%s\n", ErrorList::drain().c_str());
    std::abort();
  }
  MovieIndex index(&stream);
  {
    FileRdBitStream r(name);
    index.loadIndex(r);
  }
  const int n = index.nFrames();
  index.checkSequence();
  index.width();
  for (int f : {0, 1, n / 3, n / 2, n - 1}) {
    if (const GOPHeader* g = index.gops.getGOP(f)) {
      g->print(sink);
      index.gops.nextGOP(g);
      index.gops.prevGOP(g);
    }
    if (const auto p = pictureAt(index, f)) p->print(sink);
    nextIFrame(index, f);
  }
  index.print(sink);
  ErrorList::clear();
  return 0;
}
