// libFuzzer target: the shot detectors' lean scan of one damaged picture,
// then its DC planes built against flat reference planes. The scan must stay
// inside the padded data and count no more macroblocks than the picture has,
// and read I, P and B pictures as the decoder's records do (DcWalks.h).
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
#include "DcWalks.h"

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

  if (coding.type >= kIPicture && coding.type <= kBPicture) {
    SequenceHeader sequence;
    sequence.codedWidth = 16 * coding.mbWidth;
    sequence.codedHeight = 16 * coding.mbHeight;
    sequence.loadNonIntra = true;
    sequence.nonIntraMatrix.fill(uint8_t(coding.nonIntraWeight));
    PictureHeader picture;
    picture.type = coding.type;
    picture.sequence = &sequence;
    picture.forwardRSize = coding.forwardRSize;
    picture.forwardFCode = coding.forwardRSize + 1;
    picture.forwardF = coding.forwardF;
    picture.backwardRSize = coding.backwardRSize;
    picture.backwardFCode = coding.backwardRSize + 1;
    picture.backwardF = coding.backwardF;
    picture.fullPelForward = coding.fullPelForward;
    picture.fullPelBackward = coding.fullPelBackward;
    const std::vector<uint8_t> coded(bytes.begin(), bytes.begin() + long(n));
    if (!test::compareWalks(picture, coded).mismatch.empty()) std::abort();
  }

  DcPlanes forward, backward, out;
  for (DcPlanes* p : {&forward, &backward, &out}) p->resize(coding.mbWidth, coding.mbHeight);
  for (int32_t& v : forward.values) v = 90;
  for (int32_t& v : backward.values) v = 160;
  buildDcPlanes(mbs, coding.type, &forward, &backward, out,
                (data[4] & 4) ? DcRounding::Down : DcRounding::Nearest);
  return 0;
}
