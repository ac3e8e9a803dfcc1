// cinelle cut: assembles a new movie from clips of MPEG movies, as the
// editor's "Generate output" does with its edit list.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Arguments.h"
#include "EditList.h"
#include "EditRecorder.h"
#include "ErrorList.h"
#include "FileInfo.h"
#include "FrameArg.h"
#include "Json.h"
#include "OpenMovie.h"
#include "Progress.h"
#include "StandardStreams.h"
#include "Subcommands.h"

namespace cinelle::cli {
namespace {

// A clip whose source name starts with "-" is still a clip.
bool namesClip(const std::string& word) { return word.find(':') != std::string::npos; }

const CommandSyntax kCutSyntax{
    .command = "cut",
    .operands = "OUTPUT CLIP...\nOUTPUT --edl FILE.edl",
    .about =
        "Writes OUTPUT from clips of MPEG movies, in order. A CLIP is SOURCE:IN:OUT\n"
        "with IN and OUT frame numbers, times in seconds (2.5, 2.5s, HH:MM:SS.mmm) or\n"
        "HH:MM:SS:FF time codes (both ends included);\n"
        "the source name may itself hold ':'. An edit-list file holds one clip per\n"
        "line: \"SOURCE\" IN OUT, a relative SOURCE being in the list's folder.\n"
        "Pictures are copied as they stand where possible and re-encoded as intra\n"
        "pictures at the clip ends where needed; a system stream keeps its audio.\n"
        "MPEG-2 clips give MPEG-2 (a program stream from a program stream); joined\n"
        "clips must all be MPEG-1, or all MPEG-2 of one picture size and frame rate.\n",
    .isOperand = namesClip};

struct ClipSpec {
  std::string source;
  FrameArg in, out;
};

// Splits a frame off the end of text: its last `fields` ':' fields, when
// they name a frame (a number, a time or a time code).
std::optional<std::pair<std::string, FrameArg>> splitFrame(const std::string& text, int fields) {
  auto colon = text.rfind(':');
  for (; fields > 1 && colon != std::string::npos && colon > 0; --fields)
    colon = text.rfind(':', colon - 1);
  if (fields > 1 || colon == std::string::npos || colon == 0) return std::nullopt;
  auto frame = FrameArg::parse(text.substr(colon + 1));
  if (!frame) return std::nullopt;
  return std::make_pair(text.substr(0, colon), *frame);
}

// SOURCE:IN:OUT, where IN and OUT are frame numbers, times or time codes
// and the source name may hold ':'. Of the readings, the first whose source
// is an existing file wins, those with more ':' fields in the times first;
// otherwise the first reading.
bool parseClip(const std::string& text, ClipSpec& clip) {
  std::optional<ClipSpec> first;
  for (int outFields : {4, 3, 2, 1}) {
    const auto out = splitFrame(text, outFields);
    if (!out) continue;
    for (int inFields : {4, 3, 2, 1}) {
      const auto in = splitFrame(out->first, inFields);
      if (!in) continue;
      ClipSpec reading{in->first, in->second, out->second};
      std::error_code ec;
      if (std::filesystem::is_regular_file(reading.source, ec)) {
        clip = reading;
        return true;
      }
      if (!first) first = reading;
    }
  }
  if (!first) return false;
  clip = *first;
  return true;
}

// The clips of an edit-list file, in order; false after printing why not.
bool readClipsOfList(const std::string& name, std::vector<ClipSpec>& clips) {
  std::vector<EditListClip> listed;
  ErrorList::clear();
  if (!readEditList(name, listed)) {
    reportErrors();
    return false;
  }
  for (const EditListClip& clip : listed) {
    if (clip.source.empty()) {
      std::cerr << "Line " << clip.line << " of the edit list " << name
                << " has no source file name.\n";
      return false;
    }
    clips.push_back({clip.source, *FrameArg::parse(std::to_string(clip.in)),
                     *FrameArg::parse(std::to_string(clip.out))});
  }
  return true;
}

// What one clip put into the output.
struct ClipResult {
  std::string source;
  int in, out;  // as asked, before the recorder keeps them inside the movie
  int frames;
  std::vector<int> reencoded;
};

std::string jsonList(const std::vector<int>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + std::to_string(values[i]);
  return out + "]";
}

// One line: the output, its kind and frame count, and per clip what it gave.
void printJson(const EditRecorder& recorder, const std::vector<ClipResult>& clips) {
  const int kind = recorder.outputKind();
  std::cout << "{\"output\": " << jsonString(recorder.outputName()) << ", \"kind\": \""
            << (kind == kSystemKind      ? "system"
                : kind == kVideoOnlyKind ? "video"
                                         : "unknown")
            << "\", \"frames\": " << recorder.framesWritten()
            << ", \"gop_accurate\": " << (recorder.gopAccurate() ? "true" : "false")
            << ", \"clips\": [";
  for (size_t i = 0; i < clips.size(); ++i) {
    const ClipResult& c = clips[i];
    std::cout << (i ? ", " : "") << "{\"source\": " << jsonString(c.source) << ", \"in\": " << c.in
              << ", \"out\": " << c.out << ", \"frames\": " << c.frames
              << ", \"reencoded\": " << jsonList(c.reencoded) << "}";
  }
  std::cout << "]}\n";
}

// The recorder keeps a clip inside its movie; say so when that changes it.
void reportClamped(const std::string& source, int clipIn, int clipOut, int frames) {
  if (frames <= 0) return;
  const int in = std::clamp(clipIn, 0, frames - 1);
  const int out = std::clamp(clipOut, 0, frames - 1);
  if (in > out) {
    std::cerr << "cinelle cut: the clip " << clipIn << " to " << clipOut << " of " << source
              << " ends before it starts: only frame " << out << " is cut.\n";
    return;
  }
  if (in == clipIn && out == clipOut) return;
  std::cerr << "cinelle cut: the clip " << clipIn << " to " << clipOut << " of " << source
            << " is clamped to frames " << in << " to " << out << " (the movie has " << frames
            << " frames).\n";
}

}  // namespace

namespace {

struct CutRequest {
  std::string output, edl;
  bool gopAccurate = false, json = false;
  std::vector<ClipSpec> clips;
  IndexPolicy policy = IndexPolicy::UseFile;
};

// Walks the arguments and reads the clips into request; kGoOn when there
// are clips to cut.
int readCutArguments(int argc, char** argv, CutRequest& request) {
  std::vector<std::string> clipArgs;
  ArgumentWalker args(kCutSyntax,
                      {flagOption({"--gop-accurate"}, request.gopAccurate,
                                  "move each clip's ends to where the stream can be cut without "
                                  "re-encoding (the default is frame-accurate)"),
                       valueOption({"--edl"}, "FILE", "a file name", request.edl,
                                   "take the clips from an edit-list file"),
                       flagOption({"--json"}, request.json,
                                  "print one JSON line: the output, its kind and frame count, "
                                  "and per clip the frames written and the source frames "
                                  "re-encoded as intra pictures")},
                      [&](const std::string& word) {
                        if (request.output.empty())
                          request.output = word;
                        else
                          clipArgs.push_back(word);
                        return kGoOn;
                      });
  if (const int status = args.walk(argc, argv); status != kGoOn) return status;
  if (request.output.empty() || (request.edl.empty() == clipArgs.empty())) return args.usageHelp();
  request.policy = args.policy();
  for (const auto& text : clipArgs) {
    ClipSpec clip;
    if (!parseClip(text, clip)) {
      std::cerr << "cinelle cut: '" << text << "' is not SOURCE:IN:OUT\n";
      return kUsage;
    }
    request.clips.push_back(clip);
  }
  if (!request.edl.empty() && !readClipsOfList(request.edl, request.clips)) return kUsage;
  if (request.clips.empty()) {
    std::cerr << "Edit list is empty.\n";
    return kFailure;
  }
  return kGoOn;
}

// Refuses an output that is the edit list or one of the sources before
// anything is written; kGoOn when it is neither.
int checkOutput(const CutRequest& request) {
  const std::string& output = request.output;
  if (output == "-" && request.json)
    return usageError(kCutSyntax, "--json and the output - would both be standard output");
  for (const auto& clip : request.clips)
    if (clip.source == "-") {
      // Each clip reads its source anew: standard input can be read once.
      printFileError("-", "standard input cannot be a source of cut: name a file");
      return kFailure;
    }
  if (!request.edl.empty() && overwritesInput(output, request.edl)) {
    std::cerr << "cinelle cut: the output " << output << " is the edit list " << request.edl
              << ": choose another output file.\n";
    return kFailure;
  }
  for (const auto& clip : request.clips)
    if (overwritesInput(output, clip.source)) {
      std::cerr << "cinelle cut: the output " << output << " is the source file " << clip.source
                << ": choose another output file.\n";
      return kFailure;
    }
  return kGoOn;
}

// Appends one clip of movie; false, with the reason printed, when it failed.
bool cutOneClip(EditRecorder& recorder, const ClipSpec& clip, Movie& movie,
                std::vector<ClipResult>& results, bool newLine, int& status) {
  const auto in = resolveFrame(clip.in, movie, "cut"), out = resolveFrame(clip.out, movie, "cut");
  if (!in || !out) {  // a time code the source's rate cannot take
    status = kUsage;
    return false;
  }
  reportClamped(clip.source, *in, *out, movie.index().nFrames());
  const int framesBefore = recorder.framesWritten();
  const int rc = recorder.cut(movie, *in, *out, 0);
  if (!ErrorList::empty()) {
    if (newLine) std::cerr << "\n";
    std::string text = "Problem processing " + clip.source + ":\n" + ErrorList::drain();
    if (text.back() != '\n') text += '\n';
    std::cerr << text;
  }
  if (rc != 0) {
    status = kFailure;
    return false;
  }
  results.push_back({clip.source, *in, *out, recorder.framesWritten() - framesBefore,
                     recorder.reencodedFrames()});
  return true;
}

// Cuts the clips in order, a source opened once for the clips of it in a
// row; the exit status.
int cutClips(EditRecorder& recorder, const CutRequest& request, std::vector<ClipResult>& results) {
  ProgressBar bar("Cutting", static_cast<long>(request.clips.size()));
  Movie movie;
  std::string current;
  int status = kOk;
  for (const auto& clip : request.clips) {
    ErrorList::clear();
    if (!movie.isOpen() || clip.source != current) {
      current = clip.source;
      if (!openMovie(clip.source, request.policy, movie)) {
        status = kFailure;
        break;
      }
      ErrorList::clear();
    }
    if (!cutOneClip(recorder, clip, movie, results, bar.enabled(), status)) break;
    bar.update(static_cast<long>(results.size()));
  }
  bar.finish();
  return status;
}

}  // namespace

int runCut(int argc, char** argv) {
  CutRequest request;
  if (const int status = readCutArguments(argc, argv, request); status != kGoOn) return status;
  if (const int status = checkOutput(request); status != kGoOn) return status;

  // OUTPUT "-": the movie goes to standard output once it is complete.
  StandardOutputFile standardOutput(request.output);
  if (request.output.empty()) return kFailure;
  ErrorList::clear();
  auto recorder = std::make_unique<EditRecorder>(request.output);
  if (!ErrorList::empty()) {
    reportErrors();
    return kFailure;
  }
  recorder->setGopAccurate(request.gopAccurate);
  std::vector<ClipResult> results;
  int status = cutClips(*recorder, request, results);
  // The output replaces its name only when every clip was cut and the file
  // reaches the disk whole; otherwise an existing file keeps its bytes.
  ErrorList::clear();
  if (status != kOk) recorder->abandon();
  recorder->finish();
  if (!ErrorList::empty()) {
    reportErrors();
    if (status == kOk) status = kFailure;
  }
  if (request.json && status == kOk) printJson(*recorder, results);
  if (status == kOk && !standardOutput.deliver()) status = kFailure;
  return status;
}

}  // namespace cinelle::cli
