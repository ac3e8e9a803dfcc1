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

// Which record print shows. Index means no record option has been chosen yet. It is also the final
// choice when neither a record option nor --frame is given.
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
  // At most six digits, so std::stoi below cannot overflow an int; "", "-1" and "3a" all give no
  // value.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoi(text);
}

// Filled by readPrintArguments. row and column only count when record is Macroblock, and frame
// stays empty when --frame is absent.
struct PrintRequest {
  std::string path;
  std::optional<FrameArg> frame;
  Record record = Record::Index;
  int row = 0, column = 0;
  IndexPolicy policy = IndexPolicy::UseFile;
};

// Walks the arguments into request; kGoOn when there is something to print.
int readPrintArguments(int argc, char** argv, PrintRequest& request) {
  Record& record = request.record;
  // A record option is refused only when a different one was chosen before: --gop --gop passes,
  // while --gop --picture is a usage error.
  auto choose = [&record](Record r) {
    if (record != Record::Index && record != r)
      return usageError(kPrintSyntax, "give one of --sequence, --gop, --picture and --macroblock");
    record = r;
    return kGoOn;
  };
  // Builds one flag rule whose take hands its Record to choose. The lambdas hold choose by
  // reference, so they are only valid while this function's walker runs.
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
            [&request](const std::string&, char** values) {
              // An unparsable frame leaves request.frame empty, which is why the check follows the
              // assignment.
              request.frame = FrameArg::parse(values[0]);
              if (request.frame) return kGoOn;
              return usageError(kPrintSyntax, std::string("invalid frame '") + values[0] + "'");
            },
        .argument = "N",
        .description =
            "the frame: a number, seconds (2.5, HH:MM:SS.mmm) or HH:MM:SS:FF (default 0)"},
       recordOption("--sequence", Record::Sequence, "the sequence header in force at the frame"),
       recordOption("--gop", Record::Gop, "the GOP header holding the frame and its pictures"),
       recordOption("--picture", Record::Picture,
                    "the frame's picture header (the default with --frame)"),
       {.names = {"--macroblock"},
        .needs = "a row and a column",
        .values = 2,
        .take =
            [&](const std::string&, char** values) {
              // Macroblock goes through choose first, so it conflicts with the other record
              // options in the same way.
              if (const int status = choose(Record::Macroblock); status != kGoOn) return status;
              // Both words are checked before either field is set, so "3 x" leaves row and column
              // as they were.
              const auto r = coordinate(values[0]), c = coordinate(values[1]);
              if (!r || !c)
                return usageError(kPrintSyntax, std::string("invalid macroblock '") + values[0] +
                                                    " " + values[1] + "'");
              request.row = *r;
              request.column = *c;
              return kGoOn;
            },
        .argument = "ROW COL",
        .description = "one macroblock of the frame's picture, decoded",
        .group = 1}},
      oneMovie(kPrintSyntax, request.path));
  if (const int status = args.walk(argc, argv); status != kGoOn) return status;
  if (request.path.empty()) return args.usageError("a movie is needed");
  // --frame alone means the picture header. Without --frame, every record prints at frame 0, since
  // runPrint starts frame at 0.
  if (request.frame && record == Record::Index) record = Record::Picture;
  request.policy = args.policy();
  return kGoOn;
}

enum class Printed { Yes, NoSuchFrame, Failed };

// Prints the record of frame (a failure is reported here).
Printed printRecord(Movie& movie, const PrintRequest& request, int frame) {
  MovieIndex& index = movie.index();
  // The listing helpers return false when the index has no such frame.
  auto found = [](bool printed) { return printed ? Printed::Yes : Printed::NoSuchFrame; };
  switch (request.record) {
    case Record::Sequence:
      return found(printSequence(index, frame, std::cout));
    case Record::Gop:
      return found(printGop(index, frame, std::cout));
    case Record::Picture:
      return found(printPicture(index, frame, std::cout));
    case Record::Macroblock: {
      const int rc = movie.decoder().printMacroblock(frame, request.row, request.column, std::cout);
      std::cout.flush();
      // From printMacroblock, -2 means a failure with error records, reported here; -1 means no
      // such frame; any other value counts as printed.
      if (rc == -2) {
        reportErrors();
        return Printed::Failed;
      }
      return found(rc != -1);
    }
    case Record::Index:
      break;
  }
  // Index is handled by runPrint before printRecord is called.
  return Printed::NoSuchFrame;
}

}  // namespace

int runPrint(int argc, char** argv) {
  PrintRequest request;
  if (const int status = readPrintArguments(argc, argv, request); status != kGoOn) return status;
  Movie movie;
  if (!openMovie(request.path, request.policy, movie)) return kFailure;
  // Records left by opening are dropped, so reportErrors at the end shows only what printing
  // leaves.
  ErrorList::clear();
  if (request.record == Record::Index) {
    printIndex(movie.index(), std::cout);
    return kOk;
  }
  int frame = 0;
  if (request.frame) {
    const auto resolved = resolveFrame(*request.frame, movie, "print");
    // resolveFrame has already printed its reason, so only the usage status is returned.
    if (!resolved) return kUsage;
    frame = *resolved;
  }
  const Printed printed = printRecord(movie, request, frame);
  // Failed was reported inside printRecord; NoSuchFrame gets its message here, and both end with
  // kFailure.
  if (printed == Printed::NoSuchFrame) std::cerr << "Invalid frame.\n";
  if (printed != Printed::Yes) return kFailure;
  // Damaged data met while decoding is reported, and the listing stands.
  reportErrors();
  return kOk;
}

}  // namespace cinelle::cli
