// One picture decoded both ways, directly from its coded bytes and from its
// macroblock records, against the same references: the frames must be the
// same bytes whatever the coded data (used by the corpus test and the
// fuzzer).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "BitBuffer.h"
#include "DirectDecode.h"
#include "Picture.h"
#include "Reconstruct.h"

namespace cinelle::test {

// A header with the coding fields of `like` and no state.
inline void copyCodingFields(const PictureHeader& like, PictureHeader& p) {
  p.type = like.type;
  p.sequence = like.sequence;
  p.fullPelForward = like.fullPelForward;
  p.forwardFCode = like.forwardFCode;
  p.forwardRSize = like.forwardRSize;
  p.forwardF = like.forwardF;
  p.fullPelBackward = like.fullPelBackward;
  p.backwardFCode = like.backwardFCode;
  p.backwardRSize = like.backwardRSize;
  p.backwardF = like.backwardF;
  p.hasCodingExtension = like.hasCodingExtension;
  std::memcpy(p.fCode, like.fCode, sizeof p.fCode);
  p.intraDcPrecision = like.intraDcPrecision;
  p.pictureStructure = like.pictureStructure;
  p.topFieldFirst = like.topFieldFirst;
  p.framePredFrameDct = like.framePredFrameDct;
  p.concealmentMotionVectors = like.concealmentMotionVectors;
  p.qScaleType = like.qScaleType;
  p.intraVlcFormat = like.intraVlcFormat;
  p.alternateScan = like.alternateScan;
  p.quantMatrices = like.quantMatrices;
  p.firstField = like.firstField;
  p.secondField = like.secondField;
}

inline bool sameFrames(const YUVFrame* a, const YUVFrame* b) {
  if (!a || !b) return a == b;
  if (a->width != b->width || a->height != b->height) return false;
  const size_t luma = size_t(a->width) * size_t(a->height);
  return std::memcmp(a->y.get(), b->y.get(), luma) == 0 &&
         std::memcmp(a->cb.get(), b->cb.get(), luma / 4) == 0 &&
         std::memcmp(a->cr.get(), b->cr.get(), luma / 4) == 0;
}

// The lines of one field (parity 0 top, 1 bottom) of two frames: all a
// lone field picture writes (its frame's other lines are left as they were).
inline bool sameField(const YUVFrame* a, const YUVFrame* b, int parity) {
  if (!a || !b) return a == b;
  if (a->width != b->width || a->height != b->height) return false;
  const uint8_t* planes[3][2] = {
      {a->y.get(), b->y.get()}, {a->cb.get(), b->cb.get()}, {a->cr.get(), b->cr.get()}};
  for (int c = 0; c < 3; ++c) {
    const size_t width = size_t(c ? a->width / 2 : a->width);
    const int height = c ? a->height / 2 : a->height;
    for (int y = parity; y < height; y += 2)
      if (std::memcmp(planes[c][0] + y * width, planes[c][1] + y * width, width) != 0) return false;
  }
  return true;
}

// The picture's frame made from its records (read at once when missing).
inline void reconstructFromRecords(PictureHeader& p, const YUVFrame* forward,
                                   const YUVFrame* backward) {
  if (p.sequence && p.sequence->mpeg2) return reconstructMpeg2(p, forward, backward);
  switch (p.type) {
    case kIPicture:
      reconstructIntra(p);
      break;
    case kPPicture:
      reconstructPredicted(p, forward);
      break;
    case kBPicture:
      reconstructBidirectional(p, forward, backward);
      break;
    default:
      break;
  }
}

struct BothWays {
  bool same = false;    // the two frames are the same bytes
  bool direct = false;  // the direct decoder kept the picture (no fall back to the records)
};

// data: size coded bytes, readable kBitBufferPadding bytes further.
inline BothWays decodeBothWays(const PictureHeader& like, const uint8_t* data, size_t size,
                               const YUVFrame* forward, const YUVFrame* backward) {
  PictureHeader direct, records;
  copyCodingFields(like, direct);
  copyCodingFields(like, records);
  attachCodedPicture(direct, std::vector<uint8_t>(data, data + size + kBitBufferPadding), size);
  BothWays result;
  result.direct = decodePicture(direct, forward, backward);
  parsePicture(records, data, size);
  reconstructFromRecords(records, forward, backward);
  const PictureState* a = codedPictureState(direct);
  const PictureState* b = codedPictureState(records);
  // A field picture (not drawn into its first field's frame here) writes
  // the lines of its own parity only.
  result.same = a && b &&
                (like.isField() ? sameField(a->frame.get(), b->frame.get(),
                                            like.pictureStructure == kBottomField)
                                : sameFrames(a->frame.get(), b->frame.get()));
  return result;
}

}  // namespace cinelle::test
