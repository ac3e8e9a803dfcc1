// cinelle cut: assembles a new movie from clips of MPEG-1 movies, as the
// editor's "Generate output" does with its edit list.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "EditRecorder.h"
#include "ErrorList.h"
#include "Movie.h"
#include "Progress.h"

namespace cinelle::cli {
namespace {

const char* kCutHelp =
    "Usage: cinelle cut OUTPUT CLIP... [--gop-accurate]\n"
    "       cinelle cut OUTPUT --edl FILE.edl [--gop-accurate]\n"
    "Writes OUTPUT from clips of MPEG-1 movies, in order. A CLIP is SOURCE:IN:OUT\n"
    "with IN and OUT frame numbers (both included); the source name may itself\n"
    "hold ':'. An edit-list file holds one clip per line: \"SOURCE\" IN OUT.\n"
    "Pictures are copied as they stand where possible and re-encoded as intra\n"
    "pictures at the clip ends where needed; a system stream keeps its audio.\n"
    "  --gop-accurate   move each clip's ends to where the stream can be cut\n"
    "                   without re-encoding (the default is frame-accurate)\n"
    "  --edl FILE       take the clips from an edit-list file\n";

struct ClipSpec {
  std::string source;
  int in = 0;
  int out = 0;
};

bool parseFrame(const std::string& text, int& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || v < -2147483647L || v > 2147483647L) return false;
  value = int(v);
  return true;
}

// SOURCE:IN:OUT, split at the last two ':'.
bool parseClip(const std::string& text, ClipSpec& clip) {
  const auto second = text.rfind(':');
  if (second == std::string::npos || second == 0) return false;
  const auto first = text.rfind(':', second - 1);
  if (first == std::string::npos || first == 0) return false;
  clip.source = text.substr(0, first);
  return parseFrame(text.substr(first + 1, second - first - 1), clip.in) &&
         parseFrame(text.substr(second + 1), clip.out);
}

// Edit-list lines: a double quote, the source name, a double quote, a blank,
// the in frame, a blank, the out frame. A last line without a line end is
// ignored; blank lines are passed over; anything else is an error.
bool readEditList(const std::string& name, std::vector<ClipSpec>& clips) {
  if (!checkRegularFile(name)) {  // a device or FIFO could be read forever
    reportErrors();
    return false;
  }
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    std::cerr << "Cannot open file " << name << "\n";
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t pos = 0;
  int lineNumber = 0;
  for (;;) {
    const size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) break;
    ++lineNumber;
    std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    ClipSpec clip;
    const size_t close = line.size() > 1 && line[0] == '"' ? line.find('"', 1) : std::string::npos;
    bool ok = close != std::string::npos && close + 1 < line.size() && line[close + 1] == ' ';
    if (ok) {
      clip.source = line.substr(1, close - 1);
      const std::string rest = line.substr(close + 2);
      const size_t blank = rest.find(' ');
      ok = blank != std::string::npos && parseFrame(rest.substr(0, blank), clip.in) &&
           parseFrame(rest.substr(blank + 1), clip.out);
    }
    if (!ok) {
      std::cerr << name << ":" << lineNumber << ": not an edit-list line: " << line << "\n";
      return false;
    }
    clips.push_back(clip);
  }
  return true;
}

// The recorder keeps a clip inside its movie; say so when that changes it.
void reportClamped(const ClipSpec& clip, int frames) {
  if (frames <= 0) return;
  const int in = std::clamp(clip.in, 0, frames - 1);
  const int out = std::clamp(clip.out, 0, frames - 1);
  if (in == clip.in && out == clip.out) return;
  std::cerr << "cinelle cut: the clip " << clip.in << " to " << clip.out << " of " << clip.source
            << " is clamped to frames " << in << " to " << out << " (the movie has " << frames
            << " frames).\n";
}

}  // namespace

int runCut(int argc, char** argv) {
  std::string output, edl;
  bool gopAccurate = false;
  std::vector<ClipSpec> clips;
  std::vector<std::string> clipArgs;
  bool optionsEnded = false;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--" && !optionsEnded) {
      optionsEnded = true;
      continue;
    }
    const bool option = isOptionWord(a, optionsEnded);
    if (option && (a == "--help" || a == "-h")) {
      std::cout << kCutHelp;
      return kOk;
    } else if (option && a == "--gop-accurate") {
      gopAccurate = true;
    } else if (option && a == "--edl") {
      if (i + 1 >= argc) {
        std::cerr << "cinelle cut: --edl needs a file name\n";
        return kUsage;
      }
      edl = argv[++i];
    } else if (option && a.find(':') == std::string::npos) {
      std::cerr << "cinelle cut: unknown option '" << a << "'\n" << kCutHelp;
      return kUsage;
    } else if (output.empty()) {
      output = a;
    } else {
      clipArgs.push_back(a);
    }
  }
  if (output.empty() || (edl.empty() == clipArgs.empty())) {
    std::cerr << kCutHelp;
    return kUsage;
  }
  for (const auto& text : clipArgs) {
    ClipSpec clip;
    if (!parseClip(text, clip)) {
      std::cerr << "cinelle cut: '" << text << "' is not SOURCE:IN:OUT\n";
      return kUsage;
    }
    clips.push_back(clip);
  }
  if (!edl.empty() && !readEditList(edl, clips)) return kUsage;
  if (clips.empty()) {
    std::cerr << "Edit list is empty.\n";
    return kFailure;
  }
  // Refuse an output that is the edit list or one of the sources before
  // anything is written.
  if (!edl.empty() && isSameFile(edl, output)) {
    std::cerr << "cinelle cut: the output " << output << " is the edit list " << edl
              << ": choose another output file.\n";
    return kFailure;
  }
  for (const auto& clip : clips)
    if (isSameFile(clip.source, output)) {
      std::cerr << "cinelle cut: the output " << output << " is the source file " << clip.source
                << ": choose another output file.\n";
      return kFailure;
    }

  ErrorList::clear();
  auto recorder = std::make_unique<EditRecorder>(output);
  if (!ErrorList::empty()) {
    ErrorList::clear();
    std::cerr << "Cannot write to file " << output << "\n";
    return kFailure;
  }
  recorder->setGopAccurate(gopAccurate);

  long total = 0;
  for (const auto& clip : clips) total += std::abs(long(clip.out) - clip.in) + 1;
  ProgressBar bar("Cutting", total);
  long done = 0;
  Movie movie;
  std::string current;
  int status = kOk;
  for (const auto& clip : clips) {
    ErrorList::clear();
    if (!movie.index || clip.source != current) {
      movie = Movie{};
      current = clip.source;
      if (!openMovie(clip.source, indexFileMode(), movie)) {
        std::cerr << "Cannot open file " << clip.source << "\nAbort.\n";
        current.clear();
        status = kFailure;
        break;
      }
      ErrorList::clear();
    }
    reportClamped(clip, movie.index->nFrames());
    const int rc = recorder->cut(*movie.index, clip.in, clip.out, 0);
    if (!ErrorList::empty()) {
      if (bar.enabled()) std::cerr << "\n";
      std::string text = "Problem processing " + clip.source + ":\n" + ErrorList::drain();
      if (text.back() != '\n') text += '\n';
      std::cerr << text;
    }
    if (rc != 0) {
      status = kFailure;
      break;
    }
    done += std::abs(long(clip.out) - clip.in) + 1;
    bar.update(done);
  }
  bar.finish();
  // The clips cut so far make a complete movie, if it reaches the disk whole;
  // otherwise there is no output file.
  ErrorList::clear();
  recorder->finish();
  if (!ErrorList::empty()) {
    reportErrors();
    status = kFailure;
  }
  return status;
}

}  // namespace cinelle::cli
