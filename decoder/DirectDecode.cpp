#include "DirectDecode.h"

#include <cstring>

#include "MacroblockSyntax.h"
#include "Reconstruct.h"

namespace cinelle {

namespace {

alignas(32) constexpr int16_t kZeroBlock[64] = {};

class DirectDecoder {
 public:
  DirectDecoder(const PictureHeader& picture, PictureState& state, YUVFrame& frame,
                const YUVFrame* forward, const YUVFrame* backward)
      : picture_(picture),
        state_(state),
        r_(state.coded.data(), state.codedSize),
        p_(planesOf(frame)),
        haveForward_(forward != nullptr),
        haveBackward_(backward != nullptr),
        forwardScale_(picture.fullPelForward ? 2 : 1),
        backwardScale_(picture.fullPelBackward ? 2 : 1) {
    if (forward) forward_ = planesOf(*forward);
    if (backward) backward_ = planesOf(*backward);
    pictureWeights(picture, intraWeights_, nonIntraWeights_);
  }

  bool run() {
    forEachSlice(r_, state_.coded.data(), state_.codedSize, state_.mbCount,
                 [this](int vertical, int quantiser) { return readSlice(vertical, quantiser); });
    fillUpTo(state_.mbCount);
    return regular_;
  }

 private:
  int readSlice(int verticalPosition, int quantiserScale);
  bool readMacroblock(int address);
  bool readIntraBlocks(int column, int row);
  bool readResiduals(int column, int row, uint8_t pattern, bool add);
  void predict(int column, int row);
  void skip(int address);
  // Macroblocks no slice reached are zeros.
  void fillUpTo(int address) {
    for (; next_ < address; ++next_)
      fillMacroblock(p_, next_ % state_.mbWidth, next_ / state_.mbWidth, 0);
  }
  // Zeros the coefficients after a block: a few wide stores, cheaper than
  // finding the ones its codes set (a copy of zeros, which compilers write as
  // vector moves, where a memset may become a slow string store).
  void clearBlock() { std::memcpy(block_, kZeroBlock, sizeof block_); }
  int irregular() {
    regular_ = false;
    return -1;
  }

  const PictureHeader& picture_;
  PictureState& state_;
  BitBuffer r_;
  Planes p_, forward_, backward_;
  bool haveForward_, haveBackward_;
  int forwardScale_, backwardScale_;
  const uint8_t* intraWeights_;
  const uint8_t* nonIntraWeights_;
  ScaledWeights intraScaled_, nonIntraScaled_;
  bool regular_ = true;
  int next_ = 0;  // the first macroblock not yet in the frame
  // The state carried from macroblock to macroblock within a slice.
  uint8_t quantiserScale_ = 0;
  uint16_t dcPredictor_[3] = {1024, 1024, 1024};
  int vectors_[4] = {0, 0, 0, 0};
  bool motionForward_ = false, motionBackward_ = false;
  alignas(32) int16_t block_[64] = {};
};

int DirectDecoder::readSlice(int verticalPosition, int quantiserScale) {
  if (verticalPosition > state_.mbHeight || !regular_) return -1;
  int address = -1;
  for (;;) {
    const int increment = readAddressIncrement(r_);
    if (increment == 0) return address;
    if (increment < 0) return address < 0 ? -1 : irregular();
    if (address < 0) {
      const long a = long(verticalPosition - 1) * state_.mbWidth + increment - 1;
      if (a >= state_.mbCount) return -1;
      if (a < next_) return irregular();  // overlaps a slice before it
      fillUpTo(int(a));
      address = int(a);
      quantiserScale_ = uint8_t(quantiserScale);
      dcPredictor_[0] = dcPredictor_[1] = dcPredictor_[2] = 1024;
      vectors_[0] = vectors_[1] = vectors_[2] = vectors_[3] = 0;
      motionForward_ = motionBackward_ = false;
    } else {
      const long a = long(address) + increment;
      if (a >= state_.mbCount) return irregular();
      if (a > address + 1) {
        for (long s = address + 1; s < a; ++s) skip(int(s));
        if (picture_.type == kPPicture) vectors_[0] = vectors_[1] = 0;
      }
      address = int(a);
    }
    if (!readMacroblock(address)) return irregular();
    next_ = address + 1;
  }
}

// A skipped macroblock: a copy of the forward reference in P pictures, the
// prediction of the macroblock before it in B pictures, zeros in I pictures.
void DirectDecoder::skip(int address) {
  const int column = address % state_.mbWidth, row = address / state_.mbWidth;
  dcPredictor_[0] = dcPredictor_[1] = dcPredictor_[2] = 1024;
  next_ = address + 1;
  if (picture_.type == kPPicture) {
    if (haveForward_)
      copyMacroblock(p_, forward_, column, row);
    else
      fillMacroblock(p_, column, row, 0);
  } else if (picture_.type == kBPicture) {
    predict(column, row);
  } else {
    fillMacroblock(p_, column, row, 0);
  }
}

// The prediction of a P or B macroblock by the current motion flags and
// vectors; zeros when it has neither direction or lacks a reference.
void DirectDecoder::predict(int column, int row) {
  const bool f = motionForward_, b = motionBackward_;
  if ((!f && !b) || (f && !haveForward_) || (b && !haveBackward_)) {
    fillMacroblock(p_, column, row, 0);
    return;
  }
  if (f)
    predictMacroblock(p_, forward_, column, row, vectors_[0] * forwardScale_,
                      vectors_[1] * forwardScale_);
  if (b)
    predictMacroblock(p_, backward_, column, row, vectors_[2] * backwardScale_,
                      vectors_[3] * backwardScale_, f);
}

bool DirectDecoder::readMacroblock(int address) {
  const int column = address % state_.mbWidth, row = address / state_.mbWidth;
  MacroblockHeader h;
  if (!readMacroblockHeader(r_, picture_, quantiserScale_, h)) return false;
  quantiserScale_ = h.quantiserScale;
  macroblockVectors(picture_, h, vectors_, vectors_);
  if (h.intra) {
    motionForward_ = motionBackward_ = false;
    return readIntraBlocks(column, row);
  }
  dcPredictor_[0] = dcPredictor_[1] = dcPredictor_[2] = 1024;
  if (picture_.type == kPPicture) {
    // P macroblocks without motion are predicted with the zero vector.
    motionForward_ = true;
    motionBackward_ = false;
  } else {
    motionForward_ = h.motionForward;
    motionBackward_ = h.motionBackward;
  }
  const bool add = (motionForward_ || motionBackward_) && (!motionForward_ || haveForward_) &&
                   (!motionBackward_ || haveBackward_);
  predict(column, row);
  return readResiduals(column, row, h.codedBlockPattern, add);
}

bool DirectDecoder::readIntraBlocks(int column, int row) {
  for (int b = 0; b < 6; ++b) {
    int differential;
    if (!readDcDifferential(r_, b < 4, differential)) return false;
    const int last =
        readBlockCoefficients<true>(r_, block_, intraScaled_.of(quantiserScale_, intraWeights_));
    if (last < 0) return false;
    const int c = b < 4 ? 0 : b - 3;
    dcPredictor_[c] = uint16_t(dcPredictor_[c] + differential * 8);
    block_[0] = int16_t(dcPredictor_[c]);
    int stride;
    uint8_t* dst = blockOrigin(p_, column, row, b, stride);
    storeIntraBlock(block_, last, dst, stride);
    clearBlock();
  }
  return true;
}

bool DirectDecoder::readResiduals(int column, int row, uint8_t pattern, bool add) {
  for (int b = 0; b < 6; ++b) {
    if (!(pattern & (32 >> b))) continue;
    const int last = readBlockCoefficients<false>(
        r_, block_, nonIntraScaled_.of(quantiserScale_, nonIntraWeights_));
    if (last < 0) return false;
    if (add) {
      int stride;
      uint8_t* dst = blockOrigin(p_, column, row, b, stride);
      addResidualBlock(block_, last, dst, stride);
    }
    clearBlock();
  }
  return true;
}

}  // namespace

bool decodePictureDirect(const PictureHeader& picture, PictureState& state, const YUVFrame* forward,
                         const YUVFrame* backward) {
  if (state.mbCount == 0) return true;
  YUVFrame& frame = *frameOf(state);
  if (picture.type == kIPicture) {
    forward = backward = nullptr;
  } else {
    forward = usableReference(forward, frame);
    backward = picture.type == kBPicture ? usableReference(backward, frame) : nullptr;
  }
  return DirectDecoder(picture, state, frame, forward, backward).run();
}

bool decodePicture(PictureHeader& picture, const YUVFrame* forward, const YUVFrame* backward) {
  PictureState* state = codedPictureState(picture);
  if (!state) return false;
  const bool known =
      picture.type == kIPicture || picture.type == kPPicture || picture.type == kBPicture;
  if (!known) return false;
  if (!state->hasRecords() && decodePictureDirect(picture, *state, forward, backward)) return true;
  switch (picture.type) {
    case kIPicture:
      reconstructIntra(picture);
      break;
    case kPPicture:
      reconstructPredicted(picture, forward);
      break;
    default:
      reconstructBidirectional(picture, forward, backward);
      break;
  }
  return false;
}

}  // namespace cinelle
