// cinelle snapshot: one frame of a movie saved as a JPEG or TIFF file, with
// the same writers as the program's snapshots.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "Arguments.h"
#include "Decoder.h"
#include "ErrorList.h"
#include "FileInfo.h"
#include "FrameArg.h"
#include "OpenMovie.h"
#include "Snapshot.h"
#include "StandardStreams.h"
#include "Subcommands.h"

namespace cinelle::cli {
namespace {

// Case-insensitive suffix test. The text's tail is lowered and compared with suffix, so suffix
// must be lowercase; "Shot.JPG" ends with ".jpg".
bool endsWith(const std::string& text, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i])
      return false;
  return true;
}

// The format named by the file's extension, or "" when it names none.
std::string formatOf(const std::string& file) {
  // Only these four extensions name a format; "still.png" gives "".
  if (endsWith(file, ".jpg") || endsWith(file, ".jpeg")) return "jpeg";
  if (endsWith(file, ".tif") || endsWith(file, ".tiff")) return "tiff";
  return {};
}

const CommandSyntax kSnapshotSyntax{
    .command = "snapshot",
    .operands = "MOVIE FRAME FILE",
    .about =
        "Saves frame FRAME (display order, from 0; or seconds, 2.5 or HH:MM:SS.mmm, or\n"
        "HH:MM:SS:FF) of MOVIE as FILE.\n"
        "JPEG: baseline, quality 75, straight from the decoded planes at zoom 1.\n"
        "TIFF: LZW-compressed RGB.\n"
        "Pictures have the movie's macroblock-aligned size times the zoom.\n"
        "The movie's index file is used when it exists and saved when it does not.\n",
    .helpWithErrors = true};

}  // namespace

namespace {

// The core's short refusals, said with the frame, the movie and the range.
void reportSnapshotFailure(Movie& movie, int frame, float zoom) {
  std::vector<ErrorRecord> records;
  std::string text;
  while (!ErrorList::empty()) records.insert(records.begin(), ErrorList::popLast());
  // All messages are joined so the refusal can be looked for in any of them.
  for (const ErrorRecord& r : records) text += r.message + "\n";
  const std::string& path = movie.path();
  // A zoom refusal becomes one message. It gives the zoom, the allowed side length, and the
  // picture size of the sequence in force at the frame when one is found.
  if (text.find("Invalid zoom.") != std::string::npos) {
    const SequenceHeader* seq = movie.index().sequences.find(frame);
    std::cerr << "cinelle snapshot: the zoom " << zoom << " does not fit";
    if (seq) std::cerr << " the " << seq->horizontalSize << "x" << seq->verticalSize << " picture";
    std::cerr << ": a zoomed picture has 1 to " << kMaxZoomedSide << " pixels a side.\n";
  } else if (text.find("Invalid frame.") != std::string::npos) {
    // The decoder's reasons first (a refusal by name), then the frame.
    for (ErrorRecord& r : records)
      if (r.message.find("Invalid frame.") == std::string::npos) ErrorList::push(std::move(r));
    reportErrors();
    std::cerr << "cinelle snapshot: " << path << ": frame " << frame << " (of frames 0 to "
              << movie.index().nFrames() - 1 << ") cannot be decoded\n";
  } else {
    // Any other failure is reported as the core left it.
    for (ErrorRecord& r : records) ErrorList::push(std::move(r));
    reportErrors();
  }
}

}  // namespace

int runSnapshot(int argc, char** argv) {
  // MOVIE, FRAME and FILE in the order given; the handler below refuses a fourth word.
  std::string positional[3];
  int count = 0;
  std::string format;
  float zoom = 1.0f;
  ArgumentWalker args(kSnapshotSyntax,
                      {{.names = {"--format"},
                        .needs = "a value",
                        .values = 1,
                        .take =
                            [&format](const std::string&, char** values) {
                              const std::string value = values[0];
                              // Only these two names are accepted, in lower case; the extension
                              // test in formatOf is the one that ignores case.
                              if (value != "jpeg" && value != "tiff")
                                return usageError(kSnapshotSyntax,
                                                  "unknown format '" + value + "'");
                              format = value;
                              return kGoOn;
                            },
                        .argument = "jpeg|tiff",
                        .description = "the format (default: from FILE's extension, .jpg/.jpeg "
                                       "or .tif/.tiff)"},
                       {.names = {"--zoom"},
                        .needs = "a value",
                        .values = 1,
                        .take =
                            [&zoom](const std::string&, char** values) {
                              const std::string value = values[0];
                              char* end = nullptr;
                              const double z = std::strtod(value.c_str(), &end);
                              // The whole value must be a number above zero: "1.5x" stops at 'x',
                              // and "0", "-2" and "nan" fail z > 0.
                              if (value.empty() || *end || !(z > 0))
                                return usageError(kSnapshotSyntax, "invalid zoom '" + value + "'");
                              zoom = static_cast<float>(z);
                              return kGoOn;
                            },
                        .argument = "Z",
                        .description = "scale factor, a positive number (default 1)"}},
                      [&](const std::string& word) {
                        if (count == 3) return usageError(kSnapshotSyntax, "too many arguments");
                        positional[count++] = word;
                        return kGoOn;
                      });
  if (const int status = args.walk(argc, argv); status != kGoOn) return status;
  // Fewer than three words is a usage error; the frame word is parsed only after all three are in.
  if (count < 3) return args.usageError("MOVIE, FRAME and FILE are needed");
  const std::string& moviePath = positional[0];
  std::string file = positional[2];
  const auto frameArg = FrameArg::parse(positional[1]);
  if (!frameArg) return args.usageError("invalid frame number '" + positional[1] + "'");
  // The format comes from FILE before "-" becomes a temporary name, so writing to standard output
  // needs --format.
  if (format.empty()) format = formatOf(file);
  if (format.empty())
    return args.usageError("cannot tell the format from '" + file + "': give --format");

  // FILE "-": the picture goes to standard output.
  const bool toStandardOutput = file == "-";
  // For "-", file becomes the temporary's name, which snapshot writes and deliver copies to
  // standard output.
  StandardOutputFile standardOutput(file);
  if (toStandardOutput && !standardOutput.active()) return kFailure;
  Movie movie;
  if (!openMovie(moviePath, args.policy(), movie)) return kFailure;
  // Checked after the movie is open; for "-", the name is already a temporary file.
  if (overwritesInput(file, moviePath)) {
    std::cerr << "Cannot write the snapshot over the movie `" << moviePath << "'.\n";
    return kFailure;
  }
  const auto resolved = resolveFrame(*frameArg, movie, "snapshot");
  if (!resolved) return kUsage;
  const int frame = *resolved;
  const int frames = movie.index().nFrames();
  // resolveFrame may give a frame past the end, so the range is checked here and the message
  // quotes the frame as typed.
  if (frame < 0 || frame >= frames) {
    std::cerr << "cinelle snapshot: frame " << positional[1] << " is out of range: `" << moviePath
              << "' has "
              << (frames > 0 ? "frames 0 to " + std::to_string(frames - 1)
                             : std::string("no frames"))
              << ".\n";
    return kFailure;
  }
  // Records from opening and resolving are dropped, so reportSnapshotFailure sees only what
  // snapshot leaves.
  ErrorList::clear();
  // Any nonzero result counts as failure; its reasons are read from the error list.
  if (snapshot(movie.decoder(), static_cast<int>(frame), file, format, zoom) != 0) {
    reportSnapshotFailure(movie, frame, zoom);
    return kFailure;
  }
  return standardOutput.deliver() ? kOk : kFailure;
}

}  // namespace cinelle::cli
