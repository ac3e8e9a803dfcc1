// cinelle vcd2mpg: the MPEG stream of a Video-CD track file (.dat).
#include <iostream>
#include <string>
#include <vector>

#include "Arguments.h"
#include "BitStream.h"
#include "FileInfo.h"
#include "Progress.h"
#include "Subcommands.h"
#include "VcdConverter.h"

namespace cinelle::cli {
namespace {

// Every word but the help and version options is a file name (checked below).
bool notHelp(const std::string& word) {
  return word != "--help" && word != "-h" && word != "--version";
}

const CommandSyntax kVcd2mpgSyntax{
    .command = "vcd2mpg",
    .operands = "INPUT.dat OUTPUT.mpg",
    .about =
        "Copies the MPEG data sectors of a Video-CD track file (RIFF CDXA) into a plain\n"
        "MPEG file. The output is never written over the input.\n",
    .opensMovie = false,
    .isOperand = notHelp};

}  // namespace

int runVcd2mpg(int argc, char** argv) {
  std::vector<std::string> files;
  ArgumentWalker args(kVcd2mpgSyntax, {}, [&files](const std::string& word) {
    // "-" is no file here: the track is read and the output written by name.
    if (word[0] == '-' || files.size() == 2) return kShowUsage;
    files.push_back(word);
    return kGoOn;
  });
  if (const int status = args.walk(argc, argv); status != kGoOn) return status;
  if (files.size() != 2) return args.usageHelp();
  const std::string& input = files[0];
  const std::string& output = files[1];
  const long size = fileSize(input);
  ProgressBar bar("Converting", size);
  const std::string failure =
      convertVcd(input, output, size > 0 ? size / 500 : 0, [&bar](long long n) {
        bar.update(static_cast<long>(n));
        return 0;
      });
  if (!failure.empty()) {
    std::cerr << failure << "\n";
    return kFailure;
  }
  bar.finish();
  return kOk;
}

}  // namespace cinelle::cli
