// Feeds arbitrary bytes as a movie file: stream detection, demultiplexing
// (system, program and transport streams), the index scan and the lookups
// that parse pictures on demand.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>

#include "ErrorList.h"
#include "GopPictures.h"
#include "MessageStream.h"
#include "MovieIndex.h"

namespace {
struct NullBuffer : std::streambuf {
  // Returning c instead of EOF keeps the stream good while every character is dropped.
  int overflow(int c) override { return c; }
};

std::string scratchFile() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/cinelle-fuzz-demux-" +
         std::to_string(::getpid()) + ".mpg";
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cinelle;
  static const std::string name = scratchFile();
  static NullBuffer null;
  static std::ostream sink(&null);
  setMessageBuffer(&null);
  if (FILE* f = std::fopen(name.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  ErrorList::clear();
  VideoDemuxRdBitStream stream(name);
  // Input that is not taken as an MPEG stream ends the run before indexing.
  if (!ErrorList::empty()) return 0;
  MovieIndex index(&stream);
  index.genIndex(nullptr, nullptr, 25);
  const int n = index.nFrames();
  index.checkSequence();
  index.print(sink);
  index.isMpeg2();
  // The frame list includes -1 and n, so lookups are also made just outside the indexed range.
  for (int f : {-1, 0, 1, n / 2, n - 1, n}) {
    if (const auto p = pictureAt(index, f)) p->print(sink);
    if (const SequenceHeader* s = index.sequences.find(f)) s->print(sink);
    nextIFrame(index, f);
    prevIFrame(index, f);
    index.gopOffset(f);
  }
  frameFromOffset(index, {0, static_cast<int>(size / 2)}, 0);
  // Clearing here stops errors from one input piling up over the process's many runs.
  ErrorList::clear();
  return 0;
}
