// cinelle vcd2mpg: the MPEG stream of a Video-CD track file (.dat).
#include <iostream>
#include <string>

#include "BitStream.h"
#include "Commands.h"
#include "FileInfo.h"
#include "Progress.h"
#include "VcdConverter.h"

namespace cinelle::cli {
namespace {

const char* kVcd2mpgHelp =
    "Usage: cinelle vcd2mpg INPUT.dat OUTPUT.mpg\n"
    "Copies the MPEG data sectors of a Video-CD track file (RIFF CDXA) into a plain\n"
    "MPEG file. The output is never written over the input.\n";

}  // namespace

int runVcd2mpg(int argc, char** argv, IndexPolicy) {
  if (argc == 1 && (std::string(argv[0]) == "--help" || std::string(argv[0]) == "-h")) {
    std::cout << kVcd2mpgHelp;
    return kOk;
  }
  if (argc != 2 || argv[0][0] == '-' || argv[1][0] == '-') {
    std::cerr << kVcd2mpgHelp;
    return kUsage;
  }
  const long size = fileSize(argv[0]);
  ProgressBar bar("Converting", size);
  const std::string failure = convertVcd(argv[0], argv[1], size > 0 ? size / 500 : 0, [&bar](long long n) {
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
