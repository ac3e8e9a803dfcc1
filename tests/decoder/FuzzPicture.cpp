// libFuzzer target: one damaged picture decoded both ways, directly and
// through the macroblock records, against grey reference frames (the two
// frames must be the same bytes), then the colour conversion.
//
// Input: byte 0 picture type, bytes 1-2 width and height in macroblocks,
// byte 3 forward and backward f_code, byte 4 full-pel flags (bits 0-1), the
// zoom (bits 2-3), missing forward and backward references (bits 4-5), an
// MPEG-2 picture (bit 6) of an interlaced sequence (bit 7). An MPEG-2
// picture has four more bytes: those after the start code of its picture
// coding extension, as a stream holds them (the extension's id in the high
// nibble of the first is not looked at). The rest is the picture's coded
// data (anything before the first slice is passed over, so a movie's bytes
// from a picture start code on make seeds).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BothWays.h"
#include "Decoder.h"

using namespace cinelle;

namespace {

constexpr uint8_t kMpeg2Flag = 0x40;
constexpr uint8_t kInterlacedFlag = 0x80;

// The bits [first, first + count) of the extension's four bytes.
int extensionBits(const uint8_t* ext, int first, int count) {
  const uint32_t word =
      uint32_t(ext[0]) << 24 | uint32_t(ext[1]) << 16 | uint32_t(ext[2]) << 8 | ext[3];
  return int((word >> (32 - first - count)) & ((1u << count) - 1));
}

// The sequence's sizes as the sequence header's reader sets them.
void setUpSequence(const uint8_t* data, SequenceHeader& seq) {
  seq.horizontalSize = (data[1] % 45 + 1) * 16;
  seq.verticalSize = (data[2] % 36 + 1) * 16;
  if (data[4] & kMpeg2Flag) {
    seq.mpeg2 = true;
    seq.progressiveSequence = !(data[4] & kInterlacedFlag);
  }
  seq.codedWidth = seq.horizontalSize;
  const int rows = seq.progressiveSequence ? 16 : 32;
  seq.codedHeight = (seq.verticalSize + rows - 1) / rows * rows;
}

// MPEG-2: the picture coding extension's fields, read from its bytes as
// the picture header's reader reads them (any value a stream may hold). The
// fuzzer's pictures are frames or single fields, never the second field of
// a pair: that one is decoded into its first field's frame.
void setUpCodingExtension(const uint8_t* ext, PictureHeader& pic) {
  pic.hasCodingExtension = true;
  for (int i = 0; i < 4; ++i) pic.fCode[i / 2][i % 2] = extensionBits(ext, 4 + 4 * i, 4);
  pic.intraDcPrecision = extensionBits(ext, 20, 2);
  pic.pictureStructure = extensionBits(ext, 22, 2);
  pic.topFieldFirst = extensionBits(ext, 24, 1);
  pic.framePredFrameDct = extensionBits(ext, 25, 1);
  pic.concealmentMotionVectors = extensionBits(ext, 26, 1);
  pic.qScaleType = extensionBits(ext, 27, 1);
  pic.intraVlcFormat = extensionBits(ext, 28, 1);
  pic.alternateScan = extensionBits(ext, 29, 1);
  pic.repeatFirstField = extensionBits(ext, 30, 1);
  pic.chroma420Type = extensionBits(ext, 31, 1);
}

void setUpPicture(const uint8_t* data, PictureHeader& pic) {
  pic.type = data[0] % 5;
  pic.forwardFCode = data[3] & 7;
  pic.forwardRSize = pic.forwardFCode - 1;
  pic.forwardF = pic.forwardRSize >= 0 ? 1 << pic.forwardRSize : 0;
  pic.backwardFCode = (data[3] >> 4) & 7;
  pic.backwardRSize = pic.backwardFCode - 1;
  pic.backwardF = pic.backwardRSize >= 0 ? 1 << pic.backwardRSize : 0;
  pic.fullPelForward = data[4] & 1;
  pic.fullPelBackward = data[4] & 2;
  if (data[4] & kMpeg2Flag) setUpCodingExtension(data + 5, pic);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const size_t prefix = (data[4] & kMpeg2Flag) ? 9 : 5;
  if (size < prefix) return 0;
  SequenceHeader seq;
  setUpSequence(data, seq);
  PictureHeader pic;
  pic.sequence = &seq;
  setUpPicture(data, pic);
  if (mpeg2Refusal(pic)) return 0;  // the decoder never draws such a picture
  const float zooms[4] = {1.0f, 0.25f, 2.0f, 0.3f};
  const float zoom = zooms[(data[4] >> 2) & 3];

  std::vector<uint8_t> bytes(data + prefix, data + size);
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
