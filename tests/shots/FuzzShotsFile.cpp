// libFuzzer target: the shots-file reader on arbitrary bytes, then the index
// operations on whatever list it read (sorted or not), and the line format.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ShotIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cinelle;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ShotIndex index;
  index.assign(parseShots(text));
  for (const Shot& s : parseShots(text)) {
    (void)formatShotLine(s);
    index.addBoundary(s.end, s.confidence);
    index.removeBoundary(s.start);
    (void)index.find(s.start);
  }
  index.reset();
  return 0;
}
