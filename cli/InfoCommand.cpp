#include <cstdio>
#include <iostream>
#include <string>

#include "Arguments.h"
#include "Json.h"
#include "OpenMovie.h"
#include "Subcommands.h"

namespace cinelle::cli {
namespace {

const CommandSyntax kInfoSyntax{
    .command = "info",
    .operands = "MOVIE",
    .about =
        "Describes an MPEG-1 movie: stream kind, coded picture size, picture rate,\n"
        "bit rate, frame count, GOP count and sequence-header count.\n"
        "The movie's index file is loaded when one matches the movie; otherwise the\n"
        "index is built and saved along the search path.\n"};

}  // namespace

int runInfo(int argc, char** argv) {
  bool json = false;
  std::string path;
  ArgumentWalker args(kInfoSyntax, {flagOption({"--json"}, json, "print one JSON object")},
                      oneMovie(kInfoSyntax, path));
  if (const int status = args.walk(argc, argv); status != kGoOn) return status;
  if (path.empty()) return args.usageHelp();
  Movie movie;
  if (!openMovie(path, args.policy(), movie)) return kFailure;
  MovieIndex& index = movie.index();
  const SequenceHeader* seq = index.firstSequence();
  if (!seq) {
    std::cerr << "`" << path << "' holds no sequence header: no pictures to show.\n";
    return kFailure;
  }
  const bool system = index.isSystemStream();
  const bool variable = seq->bitRate == 0x3FFFF;
  const long bitRate = static_cast<long>(seq->bitRate) * 400;
  if (json) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.3f", seq->pictureRate());
    std::cout << "{\"file\": " << jsonString(path) << ", \"kind\": \""
              << (system ? "system" : "video") << "\", \"width\": " << seq->codedWidth
              << ", \"height\": " << seq->codedHeight << ", \"frame_rate\": " << rate
              << ", \"bit_rate\": " << (variable ? std::string("null") : std::to_string(bitRate))
              << ", \"frames\": " << index.nFrames() << ", \"gops\": " << index.gops.entries.size()
              << ", \"sequences\": " << index.sequences.entries.size() << "}\n";
  } else {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.3f frames/s", seq->pictureRate());
    std::cout << "File:        " << path << "\n"
              << "Kind:        "
              << (system ? "system stream (video and audio)" : "video-only stream") << "\n"
              << "Picture:     " << seq->codedWidth << " x " << seq->codedHeight << " coded ("
              << seq->horizontalSize << " x " << seq->verticalSize << " shown)\n"
              << "Rate:        " << rate << "\n"
              << "Bit rate:    "
              << (variable ? std::string("variable") : std::to_string(bitRate) + " bits/s") << "\n"
              << "Frames:      " << index.nFrames() << "\n"
              << "GOPs:        " << index.gops.entries.size() << "\n"
              << "Sequences:   " << index.sequences.entries.size() << "\n";
  }
  return kOk;
}

}  // namespace cinelle::cli
