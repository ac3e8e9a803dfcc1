// cinelle: batch work on MPEG-1 movies with the same core as the program.
#include <malloc.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "MessageStream.h"
#include "OpenMovie.h"
#include "OutputFile.h"
#include "StandardStreams.h"
#include "Subcommands.h"
#include "Version.h"

namespace {

struct Subcommand {
  const char* name;
  int (*run)(int, char**);
  const char* summary;
};

const Subcommand kSubcommands[] = {
    {"info", cinelle::cli::runInfo, "describe a movie: stream kind, size, rate, frames, GOPs"},
    {"index", cinelle::cli::runIndex, "build a movie's index and save its index file"},
    {"frames", cinelle::cli::runFrames, "decode frames to a YUV4MPEG2 stream"},
    {"print", cinelle::cli::runPrint,
     "print a movie's records: index, sequence, GOP, picture, macroblock"},
    {"cut", cinelle::cli::runCut, "write a new movie from clips of movies"},
    {"shots", cinelle::cli::runShots, "find the shot boundaries (cuts or dissolves) of a movie"},
    {"summary", cinelle::cli::runSummary, "write the HTML summary page of a movie's shots"},
    {"snapshot", cinelle::cli::runSnapshot, "save one frame as a JPEG or TIFF file"},
    {"vcd2mpg", cinelle::cli::runVcd2mpg, "extract the MPEG stream of a Video-CD track file"},
};

void usage(std::ostream& out) {
  out << "Usage: cinelle COMMAND [OPTIONS] ...\n\nCommands:\n";
  for (const auto& s : kSubcommands) {
    out << "  " << s.name;
    for (size_t i = std::strlen(s.name); i < 10; ++i) out << ' ';
    out << s.summary << "\n";
  }
  out << "\nCommands that open a movie load its index file when one matching it is found\n"
         "along the search path, and otherwise build the index and save it there;\n"
         "--no-index-file does neither.\n"
         "\nA command that runs longer than a moment shows a progress bar on standard\n"
         "error when that is a terminal; -q (--quiet) turns it off.\n"
         "\nRun 'cinelle COMMAND --help' (or 'cinelle help COMMAND') for the options of a\n"
         "command; --version, alone or after a command, prints the version.\n";
}

const Subcommand* findSubcommand(const std::string& name) {
  for (const auto& s : kSubcommands)
    if (name == s.name) return &s;
  return nullptr;
}

int unknownCommand(const std::string& name) {
  std::cerr << "cinelle: unknown command '" << name << "'\n";
  usage(std::cerr);
  return cinelle::cli::kUsage;
}

// "help COMMAND" is "COMMAND --help".
int help(const std::string& name) {
  const Subcommand* s = findSubcommand(name);
  if (!s) return unknownCommand(name);
  cinelle::cli::setCommandWord(name);
  char helpWord[] = "--help";
  char* words[] = {helpWord, nullptr};
  return s->run(1, words);
}

// What a command printed must reach standard output whole (a full disk, a
// closed pipe): a command whose output was lost fails, whatever it said
// before. Returns the exit status of the process.
int finishStandardOutput(int status) {
  if (cinelle::cli::flushStandardOutput()) return status;
  return status == cinelle::cli::kOk ? cinelle::cli::kFailure : status;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C");
  // A command runs once and ends: memory it frees stays with it for reuse
  // instead of going back to the system and being cleared again when asked
  // for anew (frames handed between decoding threads come and go by the
  // hundred megabytes).
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  // Record listings go to standard error so that standard output carries
  // only what a command produces.
  cinelle::setMessageBuffer(std::cerr.rdbuf());
  cinelle::removeTemporariesAtExit();
  if (argc < 2) {
    usage(std::cerr);
    return cinelle::cli::kUsage;
  }
  const std::string cmd = argv[1];
  if (cmd == "help" && argc > 2) return finishStandardOutput(help(argv[2]));
  if (cmd == "--version") {
    std::cout << "cinelle " << cinelle::cli::kVersion << "\n";
    return finishStandardOutput(cinelle::cli::kOk);
  }
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    usage(std::cout);
    return finishStandardOutput(cinelle::cli::kOk);
  }
  if (const Subcommand* s = findSubcommand(cmd)) {
    cinelle::cli::setCommandWord(cmd);
    return finishStandardOutput(s->run(argc - 2, argv + 2));
  }
  return unknownCommand(cmd);
}
