// libFuzzer target: one damaged picture decoded both ways, directly and
// through the macroblock records, against grey reference frames (the two
// frames must be the same bytes), then the colour conversion.
//
// Input: byte 0 picture type, bytes 1-2 width and height in macroblocks,
// byte 3 forward and backward f_code, byte 4 full-pel flags and the zoom;
// the rest is the picture's coded data (anything before the first slice is
// passed over, so a movie's bytes from a picture start code on make seeds).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BothWays.h"

using namespace cinelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  SequenceHeader seq;
  seq.horizontalSize = (data[1] % 45 + 1) * 16;
  seq.verticalSize = (data[2] % 36 + 1) * 16;
  seq.codedWidth = seq.horizontalSize;
  seq.codedHeight = seq.verticalSize;
  PictureHeader pic;
  pic.type = data[0] % 5;
  pic.sequence = &seq;
  pic.forwardFCode = data[3] & 7;
  pic.forwardRSize = pic.forwardFCode - 1;
  pic.forwardF = pic.forwardRSize >= 0 ? 1 << pic.forwardRSize : 0;
  pic.backwardFCode = (data[3] >> 4) & 7;
  pic.backwardRSize = pic.backwardFCode - 1;
  pic.backwardF = pic.backwardRSize >= 0 ? 1 << pic.backwardRSize : 0;
  pic.fullPelForward = data[4] & 1;
  pic.fullPelBackward = data[4] & 2;
  const float zooms[4] = {1.0f, 0.25f, 2.0f, 0.3f};
  const float zoom = zooms[(data[4] >> 2) & 3];

  std::vector<uint8_t> bytes(data + 5, data + size);
  const size_t n = bytes.size();
  bytes.resize(n + kBitBufferPadding, 0);

  YUVFrame forward(seq.codedWidth, seq.codedHeight), backward(seq.codedWidth, seq.codedHeight);
  const size_t luma = size_t(seq.codedWidth) * seq.codedHeight;
  for (YUVFrame* f : {&forward, &backward}) {
    std::memset(f->y.get(), f == &forward ? 90 : 160, luma);
    std::memset(f->cb.get(), f == &forward ? 128 : 200, luma / 4);
    std::memset(f->cr.get(), 60, luma / 4);
  }
  const YUVFrame* f =
      (pic.type == kPPicture || pic.type == kBPicture) && !(data[4] & 0x10) ? &forward : nullptr;
  const YUVFrame* b = pic.type == kBPicture && !(data[4] & 0x20) ? &backward : nullptr;
  if (!cinelle::test::decodeBothWays(pic, bytes.data(), n, f, b).same) std::abort();

  parsePicture(pic, bytes.data(), n);
  cinelle::test::reconstructFromRecords(pic, f, b);
  if (const PictureState* s = pictureState(pic); s && s->frame) {
    RGBImage image(*s->frame, zoom);
    (void)image;
  }
  return 0;
}
