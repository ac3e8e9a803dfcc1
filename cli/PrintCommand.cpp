// cinelle print: the records of a movie as the program's information window
// shows them: the whole index, or the sequence header, the GOP with its
// pictures, the picture or one macroblock at a frame.
#include <iostream>
#include <optional>
#include <string>

#include "Commands.h"
#include "Decoder.h"
#include "ErrorList.h"
#include "FrameArg.h"
#include "OpenMovie.h"
#include "RecordListing.h"

namespace cinelle::cli {
namespace {

const char* kPrintHelp =
    "Usage: cinelle print MOVIE [--frame N] [--sequence | --gop | --picture | --macroblock ROW COL]\n"
    "Prints the records of a movie: without options the whole index (every\n"
    "sequence header and GOP header); with a frame, the records that hold it.\n"
    "  --frame N             the frame (number or HH:MM:SS[.FF]; default 0)\n"
    "  --sequence            the sequence header in force at the frame\n"
    "  --gop                 the GOP header holding the frame and its pictures\n"
    "  --picture             the frame's picture header (the default with --frame)\n"
    "  --macroblock ROW COL  one macroblock of the frame's picture, decoded\n"
    "  --no-index-file       neither load nor save an index file\n";

enum class Record { Index, Sequence, Gop, Picture, Macroblock };

int usageError(const std::string& message) {
  std::cerr << "cinelle print: " << message << "\n" << kPrintHelp;
  return kUsage;
}

// A macroblock row or column: digits only.
std::optional<int> coordinate(const std::string& text) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoi(text);
}

}  // namespace

int runPrint(int argc, char** argv, IndexPolicy policy) {
  std::string path;
  std::optional<FrameArg> frameArg;
  Record record = Record::Index;
  int row = 0, column = 0;
  auto choose = [&](Record r) {
    if (record != Record::Index && record != r) return false;
    record = r;
    return true;
  };
  bool optionsEnded = false;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--" && !optionsEnded) {
      optionsEnded = true;
      continue;
    }
    const bool option = isOptionWord(a, optionsEnded);
    if (option && (a == "--help" || a == "-h")) {
      std::cout << kPrintHelp;
      return kOk;
    } else if (option && a == "--frame") {
      if (i + 1 >= argc) return usageError("--frame needs a frame");
      frameArg = FrameArg::parse(argv[++i]);
      if (!frameArg) return usageError(std::string("invalid frame '") + argv[i] + "'");
    } else if (option && (a == "--sequence" || a == "--gop" || a == "--picture")) {
      if (!choose(a == "--sequence" ? Record::Sequence : a == "--gop" ? Record::Gop : Record::Picture))
        return usageError("give one of --sequence, --gop, --picture and --macroblock");
    } else if (option && a == "--macroblock") {
      if (!choose(Record::Macroblock)) return usageError("give one of --sequence, --gop, --picture and --macroblock");
      if (i + 2 >= argc) return usageError("--macroblock needs a row and a column");
      const auto r = coordinate(argv[i + 1]), c = coordinate(argv[i + 2]);
      if (!r || !c) return usageError(std::string("invalid macroblock '") + argv[i + 1] + " " + argv[i + 2] + "'");
      row = *r;
      column = *c;
      i += 2;
    } else if (option) {
      return usageError("unknown option '" + a + "'");
    } else if (path.empty()) {
      path = a;
    } else {
      return usageError("only one movie may be named");
    }
  }
  if (path.empty()) return usageError("a movie is needed");
  if (frameArg && record == Record::Index) record = Record::Picture;

  Movie movie;
  if (!openMovie(path, policy, movie)) return kFailure;
  MovieIndex& index = movie.index();
  ErrorList::clear();
  if (record == Record::Index) {
    printIndex(index, std::cout);
    return kOk;
  }
  int frame = 0;
  if (frameArg) {
    const auto resolved = resolveFrame(*frameArg, movie, "print");
    if (!resolved) return kUsage;
    frame = *resolved;
  }
  bool found = false;
  switch (record) {
    case Record::Sequence:
      found = printSequence(index, frame, std::cout);
      break;
    case Record::Gop:
      found = printGop(index, frame, std::cout);
      break;
    case Record::Picture:
      found = printPicture(index, frame, std::cout);
      break;
    case Record::Macroblock: {
      const int rc = printMacroblock(index.gops, frame, row, column, std::cout);
      std::cout.flush();
      found = rc != -1;
      if (rc == -2) {
        reportErrors();
        return kFailure;
      }
      break;
    }
    case Record::Index:
      break;
  }
  if (!found) {
    std::cerr << "Invalid frame.\n";
    return kFailure;
  }
  // Damaged data met while decoding is reported, and the listing stands.
  reportErrors();
  return kOk;
}

}  // namespace cinelle::cli
