// cinelle frames: decoded frames of a movie as a YUV4MPEG2 stream.
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "Arguments.h"
#include "ErrorList.h"
#include "FileInfo.h"
#include "FrameArg.h"
#include "GopPictures.h"
#include "OpenMovie.h"
#include "OutputFile.h"
#include "ParallelFrames.h"
#include "Progress.h"
#include "Subcommands.h"

namespace cinelle::cli {
namespace {

const CommandSyntax kFramesSyntax{
    .command = "frames",
    .operands = "MOVIE",
    .about =
        "Decodes frames N to M (default: all) in display order and writes them as a\n"
        "YUV4MPEG2 stream (4:2:0, the sequence header's picture size, frame rate and\n"
        "pixel aspect) to FILE, or to standard output when FILE is absent or '-'.\n"};

// Frame rate of a picture_rate code as a fraction; 25:1 when the code is
// not a rate (forbidden or reserved), as the editor takes it, with a warning.
void frameRate(int code, int& num, int& den) {
  static const int table[9][2] = {{0, 0},  {24000, 1001}, {24, 1},       {25, 1}, {30000, 1001},
                                  {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};
  if (code < 1 || code > 8) {
    std::cerr << "cinelle frames: the movie's picture rate code " << code
              << " is not a rate: the stream says 25 frames a second.\n";
    code = 3;
  }
  num = table[code][0];
  den = table[code][1];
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

// The output picture: the first sequence header's size; frames of another
// coded size are cropped or padded (luminance 16, chroma 128).
struct Layout {
  int width, height, chromaWidth, chromaHeight;
};

// One frame record, "FRAME" and the three planes, as pieces of memory:
// rows of the frame's planes where they cover the output, and padded rows
// made in `padded` (which must outlive the pieces) where they do not.
std::vector<iovec> frameRecord(const YUVFrame& f, const Layout& l,
                               std::vector<std::vector<uint8_t>>& padded) {
  static const char kFrame[] = "FRAME\n";
  std::vector<iovec> pieces{{const_cast<char*>(kFrame), 6}};
  padded.clear();
  auto plane = [&](const uint8_t* data, int planeWidth, int planeHeight, int width, int height,
                   uint8_t fill) {
    if (planeWidth == width && planeHeight >= height) {  // the rows follow each other: one piece
      pieces.push_back({const_cast<uint8_t*>(data), size_t(width) * size_t(height)});
      return;
    }
    for (int y = 0; y < height; ++y) {
      const uint8_t* line = data + size_t(y) * size_t(planeWidth);
      if (y >= planeHeight || planeWidth < width) {
        std::vector<uint8_t>& row = padded.emplace_back(size_t(width), fill);
        if (y < planeHeight) std::memcpy(row.data(), line, size_t(planeWidth));
        line = row.data();
      }
      pieces.push_back({const_cast<uint8_t*>(line), size_t(width)});
    }
  };
  plane(f.y.get(), f.width, f.height, l.width, l.height, 16);
  plane(f.cb.get(), f.chromaWidth(), f.chromaHeight(), l.chromaWidth, l.chromaHeight, 128);
  plane(f.cr.get(), f.chromaWidth(), f.chromaHeight(), l.chromaWidth, l.chromaHeight, 128);
  return pieces;
}

// Writes the pieces to the file descriptor, all of them or false.
bool writePieces(int fd, std::vector<iovec> pieces) {
  size_t at = 0;
  while (at < pieces.size()) {
    const int count = int(std::min<size_t>(pieces.size() - at, IOV_MAX));
    const ssize_t n = ::writev(fd, &pieces[at], count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (size_t done = size_t(n); done > 0 && at < pieces.size();) {  // skip what was written
      const size_t take = std::min(done, pieces[at].iov_len);
      pieces[at].iov_base = static_cast<uint8_t*>(pieces[at].iov_base) + take;
      pieces[at].iov_len -= take;
      done -= take;
      if (pieces[at].iov_len == 0) ++at;
    }
    while (at < pieces.size() && pieces[at].iov_len == 0) ++at;
  }
  return true;
}

}  // namespace

namespace {

struct FramesRequest {
  std::string path, output = "-";
  std::optional<FrameArg> from, to;
  int threads = defaultThreads();
  IndexPolicy policy = IndexPolicy::UseFile;
};

// Walks the arguments into request; kGoOn when the frames are to be written.
int readFramesArguments(int argc, char** argv, FramesRequest& request) {
  auto frame = [](std::optional<FrameArg>& into) {
    return [&into](const std::string& name, char** values) {
      into = FrameArg::parse(values[0]);
      if (into) return kGoOn;
      return usageError(kFramesSyntax,
                        name + " needs a frame number or time code, not '" + values[0] + "'");
    };
  };
  ArgumentWalker args(
      kFramesSyntax,
      {{.names = {"--from"},
        .needs = "a value",
        .values = 1,
        .take = frame(request.from),
        .argument = "N",
        .description =
            "first frame: a number, seconds (2.5, HH:MM:SS.mmm) or HH:MM:SS:FF (default 0)"},
       {.names = {"--to"},
        .needs = "a value",
        .values = 1,
        .take = frame(request.to),
        .argument = "M",
        .description = "last frame, the same (default: the movie's last)"},
       threadsOption(kFramesSyntax, request.threads,
                     "decode on N threads (default: one per processor core; the "
                     "output is the same for every N)"),
       valueOption({"-o", "--output"}, "FILE", "a value", request.output, "output file")},
      oneMovie(kFramesSyntax, request.path));
  if (const int status = args.walk(argc, argv); status != kGoOn) return status;
  if (request.path.empty()) return args.usageHelp();
  request.policy = args.policy();
  return kGoOn;
}

// The frames asked for, checked against the movie, and the sequence header
// in force at the first; kGoOn when they can be written.
int frameRange(const FramesRequest& request, Movie& movie, int& from, int& to,
               const SequenceHeader*& seq) {
  const std::string& path = request.path;
  const int nFrames = movie.index().nFrames();
  if (nFrames <= 0) {
    printFileError(path, "holds no video frames");
    return kFailure;
  }
  const auto fromFrame = request.from ? resolveFrame(*request.from, movie, "frames") : 0;
  const auto toFrame = request.to ? resolveFrame(*request.to, movie, "frames") : nFrames - 1;
  if (!fromFrame || !toFrame) return kUsage;
  from = *fromFrame;
  to = *toFrame;
  if (from > to && from >= 0 && to >= 0) {
    std::cerr << "cinelle frames: the range " << from << " to " << to
              << " ends before it starts: give --from a frame at or before --to.\n";
    return kUsage;
  }
  if (from < 0 || from >= nFrames || to >= nFrames || from > to) {
    std::cerr << "cinelle frames: the range " << from << " to " << to
              << " is not within the movie's frames 0 to " << nFrames - 1 << "\n";
    return kFailure;
  }
  seq = movie.index().sequences.find(from);
  if (!seq || seq->horizontalSize <= 0 || seq->verticalSize <= 0) {
    printFileError(path, "no usable sequence header for frame " + std::to_string(from));
    return kFailure;
  }
  return kGoOn;
}

// Pixel aspect of an MPEG-2 sequence: square samples, or the display aspect
// ratio its code gives spread over its picture size; 0:0 when unknown.
void mpeg2PixelAspect(const SequenceHeader& seq, int& num, int& den) {
  static const int ratio[5][2] = {{0, 0}, {1, 1}, {4, 3}, {16, 9}, {221, 100}};
  num = den = 0;
  const int code = seq.aspectCode;
  if (code < 1 || code > 4 || seq.horizontalSize <= 0 || seq.verticalSize <= 0) return;
  if (code == 1) {  // square samples
    num = den = 1;
    return;
  }
  const int64_t a = int64_t(ratio[code][0]) * seq.verticalSize;
  const int64_t b = int64_t(ratio[code][1]) * seq.horizontalSize;
  const int64_t g = std::gcd(a, b);
  num = int(a / g);
  den = int(b / g);
}

// The y4m interlacing of an MPEG-2 movie, as the picture of frame is coded:
// p (a progressive frame), t (top field first) or b.
char interlacing(MovieIndex& index, const SequenceHeader& seq, int frame) {
  if (!seq.mpeg2 || seq.progressiveSequence) return 'p';
  const std::optional<PictureHeader> p = pictureAt(index, frame);
  if (!p) return 'p';
  if (p->isField()) return p->pictureStructure == kTopField ? 't' : 'b';
  if (p->progressiveFrame) return 'p';
  return p->topFieldFirst ? 't' : 'b';
}

// The stream header of the frames in the sequence's size, rate and aspect.
std::string streamHeader(MovieIndex& index, const SequenceHeader& seq, const Layout& layout,
                         int from) {
  int rateNum, rateDen, aspectNum, aspectDen;
  frameRate(seq.rateCode, rateNum, rateDen);
  if (seq.mpeg2) {
    rateNum *= seq.frameRateExtensionN + 1;
    rateDen *= seq.frameRateExtensionD + 1;
    mpeg2PixelAspect(seq, aspectNum, aspectDen);
  } else {
    pixelAspect(seq.aspectCode, aspectNum, aspectDen);
  }
  char header[128];
  const int size =
      std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F%d:%d I%c A%d:%d %s\n", layout.width,
                    layout.height, rateNum, rateDen, interlacing(index, seq, from), aspectNum,
                    aspectDen, seq.mpeg2 ? "C420mpeg2" : "C420jpeg");
  return std::string(header, size_t(size));
}

// Decodes from..to into out, written with writev straight from the decoded
// planes; false when a write failed. failed is the first frame that cannot
// be decoded, or -1.
bool writeFrames(Movie& movie, const FramesRequest& request, int from, int to,
                 const SequenceHeader& seq, int out, int& failed) {
  const Layout layout{seq.horizontalSize, seq.verticalSize, (seq.horizontalSize + 1) / 2,
                      (seq.verticalSize + 1) / 2};
  std::string header = streamHeader(movie.index(), seq, layout, from);
  failed = -1;
  bool written = writePieces(out, {{header.data(), header.size()}});
  ProgressBar bar("Decoding", long(to) - from + 1);
  auto deliver = [&](int n, const YUVFrame& f) {
    bar.update(long(n) - from);
    std::vector<std::vector<uint8_t>> padded;
    return written = writePieces(out, frameRecord(f, layout, padded));
  };
  if (written) {
    const int result = decodeFramesInParallel(movie, from, to, request.threads, {deliver});
    if (result >= 0) failed = result;
  }
  bar.finish();
  return written;
}

}  // namespace

int runFrames(int argc, char** argv) {
  FramesRequest request;
  if (const int status = readFramesArguments(argc, argv, request); status != kGoOn) return status;
  const std::string& path = request.path;
  const std::string& output = request.output;
  Movie movie;
  if (!openMovie(path, request.policy, movie)) return kFailure;
  int from = 0, to = 0;
  const SequenceHeader* seq = nullptr;
  if (const int status = frameRange(request, movie, from, to, seq); status != kGoOn) return status;

  int out = STDOUT_FILENO;
  OutputFile file;  // complete or absent: a write failure leaves no file
  if (output != "-") {
    if (overwritesInput(output, path)) {
      std::cerr << "cinelle frames: the output `" << output << "' is the movie itself.\n";
      return kFailure;
    }
    if (!file.open(output)) {
      printFileError(output, std::strerror(errno));
      return kFailure;
    }
    out = fileno(file.handle());
  }
  int failed = -1;
  const bool written = writeFrames(movie, request, from, to, *seq, out, failed);
  // A file is kept only with every frame asked for: one that stops at an
  // undecodable frame is dropped, and an existing file keeps its bytes.
  if (failed >= 0) file.discard();
  const bool complete = failed >= 0 || (written && (!file.isOpen() || file.commit()));
  if (failed >= 0) {
    reportErrors();
    printFileError(path, "frame " + std::to_string(failed) + " cannot be decoded");
  }
  if (!complete) {
    printFileError(output == "-" ? "standard output" : output, "cannot be written whole");
    return kFailure;
  }
  return failed >= 0 ? kFailure : kOk;
}

}  // namespace cinelle::cli
