// Subcommands of the command-line tool. Each takes the arguments after the
// subcommand word (walked by its ArgumentWalker) and returns the process
// exit status.
#pragma once

#include <string>

namespace cinelle::cli {

int runInfo(int argc, char** argv);
int runIndex(int argc, char** argv);
int runFrames(int argc, char** argv);
int runCut(int argc, char** argv);
int runShots(int argc, char** argv);
int runSnapshot(int argc, char** argv);
int runVcd2mpg(int argc, char** argv);
int runPrint(int argc, char** argv);
int runSummary(int argc, char** argv);

// Whether a word of the command line names an option: it starts with "-",
// is not "-" alone (standard output) and is not a negative number (an
// operand that is out of range, which the command reports as such). The
// word "--" ends the options: every later word is an operand.
inline bool isOptionWord(const std::string& word, bool optionsEnded) {
  return !optionsEnded && word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9');
}

// Exit statuses.
inline constexpr int kOk = 0;
inline constexpr int kFailure = 1;
inline constexpr int kUsage = 2;

// Threads of `-j N`: N from 1 to kMaxThreads; false (value unchanged) otherwise.
inline constexpr int kMaxThreads = 64;
bool parseThreadCount(const char* text, int& threads);

}  // namespace cinelle::cli
