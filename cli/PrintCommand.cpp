// cinelle print: the records of a movie as the program's information window
// shows them: the whole index, or the sequence header, the GOP with its
// pictures, the picture or one macroblock at a frame.
#include <iostream>
#include <optional>
#include <string>

#include "Arguments.h"
#include "Decoder.h"
#include "ErrorList.h"
#include "FrameArg.h"
#include "OpenMovie.h"
#include "RecordListing.h"
#include "Subcommands.h"

namespace cinelle::cli {
namespace {

enum class Record { Index, Sequence, Gop, Picture, Macroblock };

const CommandSyntax kPrintSyntax{
    .command = "print",
    .operands = "MOVIE",
    .about =
        "Prints the records of a movie: without options the whole index (every\n"
        "sequence header and GOP header); with a frame, the records that hold it.\n",
    .helpWithErrors = true};

// A macroblock row or column: digits only.
std::optional<int> coordinate(const std::string& text) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoi(text);
}

}  // namespace

int runPrint(int argc, char** argv) {
  std::string path;
  std::optional<FrameArg> frameArg;
  Record record = Record::Index;
  int row = 0, column = 0;
  auto choose = [&record](Record r) {
    if (record != Record::Index && record != r)
      return usageError(kPrintSyntax, "give one of --sequence, --gop, --picture and --macroblock");
    record = r;
    return kGoOn;
  };
  auto recordOption = [&choose](std::string name, Record r, const char* description) {
    return OptionRule{.names = {std::move(name)},
                      .take = [&choose, r](const std::string&, char**) { return choose(r); },
                      .description = description,
                      .group = 1};
  };
  ArgumentWalker args(
      kPrintSyntax,
      {{.names = {"--frame"},
        .needs = "a frame",
        .values = 1,
        .take =
            [&frameArg](const std::string&, char** values) {
              frameArg = FrameArg::parse(values[0]);
              if (frameArg) return kGoOn;
              return usageError(kPrintSyntax, std::string("invalid frame '") + values[0] + "'");
            },
        .argument = "N",
        .description = "the frame (number or HH:MM:SS[.FF]; default 0)"},
       recordOption("--sequence", Record::Sequence, "the sequence header in force at the frame"),
       recordOption("--gop", Record::Gop, "the GOP header holding the frame and its pictures"),
       recordOption("--picture", Record::Picture,
                    "the frame's picture header (the default with --frame)"),
       {.names = {"--macroblock"},
        .needs = "a row and a column",
        .values = 2,
        .take =
            [&](const std::string&, char** values) {
              if (const int status = choose(Record::Macroblock); status != kGoOn) return status;
              const auto r = coordinate(values[0]), c = coordinate(values[1]);
              if (!r || !c)
                return usageError(kPrintSyntax, std::string("invalid macroblock '") + values[0] +
                                                    " " + values[1] + "'");
              row = *r;
              column = *c;
              return kGoOn;
            },
        .argument = "ROW COL",
        .description = "one macroblock of the frame's picture, decoded",
        .group = 1}},
      oneMovie(kPrintSyntax, path));
  if (const int status = args.walk(argc, argv); status != kGoOn) return status;
  if (path.empty()) return args.usageError("a movie is needed");
  if (frameArg && record == Record::Index) record = Record::Picture;

  Movie movie;
  if (!openMovie(path, args.policy(), movie)) return kFailure;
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
      const int rc = movie.decoder().printMacroblock(frame, row, column, std::cout);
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
