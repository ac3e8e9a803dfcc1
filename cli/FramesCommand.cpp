// cinelle frames: decoded frames of a movie as a YUV4MPEG2 stream.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "Decoder.h"
#include "ErrorList.h"
#include "Movie.h"

namespace cinelle::cli {
namespace {

const char* kFramesHelp =
    "Usage: cinelle frames MOVIE [--from N] [--to M] [-o FILE]\n"
    "Decodes frames N to M (default: all) in display order and writes them as a\n"
    "YUV4MPEG2 stream (4:2:0, the sequence header's picture size, frame rate and\n"
    "pixel aspect) to FILE, or to standard output when FILE is absent or '-'.\n"
    "  --from N   first frame (default 0)\n"
    "  --to M     last frame (default: the movie's last)\n"
    "  -o FILE    output file\n";

// Frame rate of a picture_rate code as a fraction; 0:0 when unknown.
void frameRate(int code, int& num, int& den) {
  static const int table[9][2] = {{0, 0},     {24000, 1001}, {24, 1}, {25, 1},   {30000, 1001},
                                  {30, 1},    {50, 1},       {60000, 1001}, {60, 1}};
  num = code >= 1 && code <= 8 ? table[code][0] : 0;
  den = code >= 1 && code <= 8 ? table[code][1] : 0;
}

// Pixel aspect (width:height) of an MPEG-1 aspect_ratio code, whose table
// gives height/width x 10000; 0:0 when unknown.
void pixelAspect(int code, int& num, int& den) {
  static const int heightOverWidth[15] = {0,    10000, 6735,  7031,  7615,  8055,  8437, 8935,
                                          9157, 9815,  10255, 10695, 10950, 11575, 12015};
  if (code < 1 || code > 14) {
    num = den = 0;
    return;
  }
  num = 10000;
  den = heightOverWidth[code];
  for (int a = num, b = den; b != 0;) {
    const int t = a % b;
    a = b;
    b = t;
    if (b == 0) {
      num /= a;
      den /= a;
    }
  }
}

bool parseFrameNumber(const char* text, int& value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < 0 || v > 0x7FFFFFFF) return false;
  value = int(v);
  return true;
}

// Writes one plane cropped (or padded with `fill`) to width x height.
bool writePlane(FILE* out, const uint8_t* plane, int planeWidth, int planeHeight, int width, int height, uint8_t fill,
                std::vector<uint8_t>& row) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* line = plane + size_t(y) * planeWidth;
    if (y >= planeHeight || planeWidth < width) {
      row.assign(size_t(width), fill);
      if (y < planeHeight) std::memcpy(row.data(), line, size_t(planeWidth));
      line = row.data();
    }
    if (std::fwrite(line, 1, size_t(width), out) != size_t(width)) return false;
  }
  return true;
}

}  // namespace

int runFrames(int argc, char** argv) {
  std::string path, output = "-";
  int from = 0, to = -1;
  bool haveTo = false;
  bool optionsEnded = false;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--" && !optionsEnded) {
      optionsEnded = true;
      continue;
    }
    const bool option = isOptionWord(a, optionsEnded);
    if (option && (a == "--help" || a == "-h")) {
      std::cout << kFramesHelp;
      return kOk;
    }
    if (option && (a == "--from" || a == "--to" || a == "-o" || a == "--output")) {
      if (i + 1 >= argc) {
        std::cerr << "cinelle frames: " << a << " needs a value\n";
        return kUsage;
      }
      const char* v = argv[++i];
      if (a == "-o" || a == "--output") {
        output = v;
      } else if (!parseFrameNumber(v, a == "--from" ? from : to)) {
        std::cerr << "cinelle frames: " << a << " needs a frame number, not '" << v << "'\n";
        return kUsage;
      } else if (a == "--to") {
        haveTo = true;
      }
    } else if (option) {
      std::cerr << "cinelle frames: unknown option '" << a << "'\n" << kFramesHelp;
      return kUsage;
    } else if (path.empty()) {
      path = a;
    } else {
      std::cerr << "cinelle frames: only one movie may be named\n";
      return kUsage;
    }
  }
  if (path.empty()) {
    std::cerr << kFramesHelp;
    return kUsage;
  }

  Movie movie;
  if (!openMovie(path, indexFileMode(), movie)) return kFailure;
  MovieIndex& index = *movie.index;
  const int nFrames = index.nFrames();
  if (nFrames <= 0) {
    std::cerr << "`" << path << "' holds no video frames.\n";
    return kFailure;
  }
  if (!haveTo) to = nFrames - 1;
  if (from >= nFrames || to >= nFrames || from > to) {
    std::cerr << "cinelle frames: the range " << from << " to " << to << " is not within the movie's frames 0 to "
              << nFrames - 1 << "\n";
    return kFailure;
  }
  const SequenceHeader* seq = index.sequences.find(from);
  if (!seq || seq->horizontalSize <= 0 || seq->verticalSize <= 0) {
    std::cerr << "`" << path << "' has no usable sequence header for frame " << from << ".\n";
    return kFailure;
  }
  installDecoder(index);

  FILE* out = stdout;
  std::unique_ptr<FILE, int (*)(FILE*)> file(nullptr, std::fclose);
  if (output != "-") {
    if (isSameFile(output, path)) {
      std::cerr << "cinelle frames: the output `" << output << "' is the movie itself.\n";
      return kFailure;
    }
    file.reset(std::fopen(output.c_str(), "wb"));
    if (!file) {
      std::cerr << "Cannot open `" << output << "' for writing.\n";
      return kFailure;
    }
    out = file.get();
  }

  static char buffer[1 << 20];  // few large writes instead of one per 4 KiB
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);

  const int width = seq->horizontalSize, height = seq->verticalSize;
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  int rateNum, rateDen, aspectNum, aspectDen;
  frameRate(seq->rateCode, rateNum, rateDen);
  pixelAspect(seq->aspectCode, aspectNum, aspectDen);
  std::fprintf(out, "YUV4MPEG2 W%d H%d F%d:%d Ip A%d:%d C420jpeg\n", width, height, rateNum, rateDen, aspectNum,
               aspectDen);

  std::vector<uint8_t> row;
  for (int n = from; n <= to; ++n) {
    const YUVFrame* f = getFrame(index.gops, n);
    if (!f) {
      std::fflush(out);
      reportErrors();
      std::cerr << "Frame " << n << " of `" << path << "' cannot be decoded.\n";
      return kFailure;
    }
    std::fputs("FRAME\n", out);
    const bool ok = writePlane(out, f->y.get(), f->width, f->height, width, height, 16, row) &&
                    writePlane(out, f->cb.get(), f->chromaWidth(), f->chromaHeight(), cw, ch, 128, row) &&
                    writePlane(out, f->cr.get(), f->chromaWidth(), f->chromaHeight(), cw, ch, 128, row);
    if (!ok) {
      std::cerr << "Cannot write frame " << n << " to `" << output << "'.\n";
      return kFailure;
    }
  }
  if (std::fflush(out) != 0) {
    std::cerr << "Cannot write to `" << output << "'.\n";
    return kFailure;
  }
  return kOk;
}

}  // namespace cinelle::cli
