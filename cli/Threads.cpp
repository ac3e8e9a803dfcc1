// The -j option shared by the commands that decode on several threads.
#include <cstdlib>
#include <string>

#include "Arguments.h"
#include "Subcommands.h"

namespace cinelle::cli {

bool parseThreadCount(const char* text, int& threads) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // The text must be a whole number with nothing after it: "4x" leaves end at 'x' and "" fails on
  // its first byte; "65" parses but exceeds kMaxThreads (64), so threads keeps its earlier value.
  if (!*text || *end || v < 1 || v > kMaxThreads) return false;
  threads = int(v);
  return true;
}

// The rule's handler keeps references to syntax and threads, so both must outlive the argument
// walk.
OptionRule threadsOption(const CommandSyntax& syntax, int& threads, const char* description) {
  return {.names = {"-j"},
          .needs = "a number of threads",
          .values = 1,
          .take =
              [&syntax, &threads](const std::string&, char** values) {
                if (parseThreadCount(values[0], threads)) return kGoOn;
                // A bad value leaves threads unchanged and answers the usage-error status instead
                // of kGoOn.
                return usageError(syntax, "-j needs a number of threads from 1 to " +
                                              std::to_string(kMaxThreads) + ", not '" + values[0] +
                                              "'");
              },
          .argument = "N",
          .description = description};
}

}  // namespace cinelle::cli
