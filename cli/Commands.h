// Subcommands of the command-line tool. Each takes the arguments after the
// subcommand word and returns the process exit status.
#pragma once

namespace cinelle::cli {

int runInfo(int argc, char** argv);
int runIndex(int argc, char** argv);
int runFrames(int argc, char** argv);
int runCut(int argc, char** argv);
int runShots(int argc, char** argv);
int runSnapshot(int argc, char** argv);
int runVcd2mpg(int argc, char** argv);

// Exit statuses.
inline constexpr int kOk = 0;
inline constexpr int kFailure = 1;
inline constexpr int kUsage = 2;

}  // namespace cinelle::cli
