// The -j option shared by the commands that decode on several threads.
#include <cstdlib>

#include "Commands.h"

namespace cinelle::cli {

bool parseThreadCount(const char* text, int& threads) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < 1 || v > kMaxThreads) return false;
  threads = int(v);
  return true;
}

}  // namespace cinelle::cli
