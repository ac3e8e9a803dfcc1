// libFuzzer target: the shot detectors' lean scan of one damaged picture,
// then its DC planes built against flat reference planes. The scan must stay
// inside the padded data and count no more macroblocks than the picture has.
//
// Input as the picture fuzzer's: byte 0 picture type, bytes 1-2 width and
// height in macroblocks, byte 3 forward and backward f_code, byte 4
// full-pel flags; the rest is the picture's coded data.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "BitBuffer.h"
#include "DcFrames.h"
#include "DcScan.h"

using namespace cinelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  DcPictureCoding coding;
  coding.type = data[0] % 5;
  coding.mbWidth = data[1] % 45 + 1;
  coding.mbHeight = data[2] % 36 + 1;
  coding.forwardRSize = (data[3] & 7) > 0 ? (data[3] & 7) - 1 : 0;
  coding.forwardF = 1 << coding.forwardRSize;
  coding.backwardRSize = ((data[3] >> 4) & 7) > 0 ? ((data[3] >> 4) & 7) - 1 : 0;
  coding.backwardF = 1 << coding.backwardRSize;
  coding.fullPelForward = data[4] & 1;
  coding.fullPelBackward = data[4] & 2;
  coding.nonIntraWeight = 8 + (data[4] >> 3);

  std::vector<uint8_t> bytes(data + 5, data + size);
  const size_t n = bytes.size();
  bytes.resize(n + kBitBufferPadding, 0);
  std::vector<DcMacroblock> mbs;
  const int read = scanDcPicture(coding, bytes.data(), n, mbs);
  if (read < 0 || size_t(read) > mbs.size()) std::abort();

  DcPlanes forward, backward, out;
  for (DcPlanes* p : {&forward, &backward, &out}) p->resize(coding.mbWidth, coding.mbHeight);
  for (int32_t& v : forward.values) v = 90;
  for (int32_t& v : backward.values) v = 160;
  buildDcPlanes(mbs, coding.type, &forward, &backward, out,
                (data[4] & 4) ? DcRounding::Down : DcRounding::Nearest);
  return 0;
}
