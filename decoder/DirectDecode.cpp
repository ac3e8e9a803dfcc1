#include "DirectDecode.h"

#include <cstring>

#include "Reconstruct.h"
#include "SliceWalker.h"

namespace cinelle {

namespace {

alignas(32) constexpr int16_t kZeroBlock[64] = {};

// The direct decoder's policy for the slice walker: each macroblock is
// predicted once its header is read and each block added to the frame as it
// is read.
class DirectDecoder {
 public:
  DirectDecoder(const PictureHeader& picture, PictureState& state, YUVFrame& frame,
                const YUVFrame* forward, const YUVFrame* backward)
      : picture_(picture),
        state_(state),
        coding_(SliceCoding::of(picture, state.mbWidth, state.mbHeight)),
        count_(coding_.mbWidth * coding_.mbHeight),
        p_(planesOf(frame)),
        haveForward_(forward != nullptr),
        haveBackward_(backward != nullptr),
        forwardScale_(picture.fullPelForward ? 2 : 1),
        backwardScale_(picture.fullPelBackward ? 2 : 1) {
    if (forward) forward_ = planesOf(*forward);
    if (backward) backward_ = planesOf(*backward);
    pictureWeights(picture, intraWeights_, nonIntraWeights_);
    if (coding_.mpeg2) setUp2();
  }

  bool run() {
    BitBuffer r(state_.coded.data(), state_.codedSize);
    walkSlices(r, state_.coded.data(), state_.codedSize, coding_, *this);
    fillUpTo(count_);
    return regular_;
  }

  // The walker's calls. A picture whose slices overlap or are damaged
  // after their first macroblock is irregular: it is left to the records.
  bool beginSlice(int) const { return regular_; }
  bool firstMacroblock(int address, const SliceState&) {
    if (address < next_) return irregular();  // overlaps a slice before it
    fillUpTo(address);
    motionForward_ = motionBackward_ = false;
    motion_ = MacroblockMotion{};
    return true;
  }
  void skipMacroblocks(int from, int to, const SliceState& s) {
    for (int a = from; a < to; ++a) skip(a, s.vectors);
  }
  bool beginMacroblock(int, const SliceState&) const { return true; }
  bool header(int address, const MacroblockHeader& h, const SliceState& s);
  bool intraBlock(BitBuffer& r, int b, const MacroblockHeader& h, uint16_t dc);
  bool codedBlock(BitBuffer& r, int b, const MacroblockHeader& h);
  void endMacroblock(int address, const MacroblockHeader&, const SliceState&) {
    next_ = address + 1;
  }
  void abandon(int address) {
    if (address >= 0) irregular();
  }

 private:
  void setUp2();
  bool header2(const MacroblockHeader& h, const SliceState& s);
  void skip2(int address);
  bool intraBlock2(BitBuffer& r, int b, const MacroblockHeader& h, uint16_t dc);
  bool codedBlock2(BitBuffer& r, int b, const MacroblockHeader& h);
  void predict(int column, int row, const int vectors[4]);
  void skip(int address, const int vectors[4]);
  // Macroblocks no slice reached are zeros.
  void fillUpTo(int address) {
    for (; next_ < address; ++next_)
      fillMacroblock(p_, next_ % coding_.mbWidth, next_ / coding_.mbWidth, 0);
  }
  // Zeros the coefficients after a block: a few wide stores, cheaper than
  // finding the ones its codes set (a copy of zeros, which compilers write as
  // vector moves, where a memset may become a slow string store).
  void clearBlock() { std::memcpy(block_, kZeroBlock, sizeof block_); }
  bool irregular() {
    regular_ = false;
    return false;
  }

  const PictureHeader& picture_;
  PictureState& state_;
  const SliceCoding coding_;
  const int count_;  // the picture's macroblocks (a field's for field pictures)
  Planes p_, forward_, backward_;
  bool haveForward_, haveBackward_;
  int forwardScale_, backwardScale_;
  const uint8_t* intraWeights_;
  const uint8_t* nonIntraWeights_;
  ScaledWeights intraScaled_, nonIntraScaled_;
  bool regular_ = true;
  int next_ = 0;  // the first macroblock not yet in the frame
  // The macroblock being read: where it lies, whether its residual is added
  // to a prediction, and the prediction directions carried to skipped
  // macroblocks.
  int column_ = 0, row_ = 0;
  bool add_ = false;
  int scale_ = 0;  // MPEG-2: the quantiser scale of the macroblock
  bool motionForward_ = false, motionBackward_ = false;
  alignas(32) int16_t block_[64] = {};
  // MPEG-2: what macroblocks are predicted from (p_ is the field being
  // decoded in field pictures), the block tables, the weights in scan order,
  // the prediction of the macroblock being read (skipped B macroblocks
  // repeat it) and its field DCT.
  References2 refs2_;
  BlockTables2 tables2_{};
  Weights2 weights2_{};
  MacroblockMotion motion_;
  bool dctField_ = false;
};

void DirectDecoder::setUp2() {
  refs2_.current = p_;
  refs2_.ref[0] = haveForward_ ? forward_ : Planes{};
  refs2_.ref[1] = haveBackward_ ? backward_ : Planes{};
  refs2_.structure = coding_.structure;
  refs2_.topFieldFirst = coding_.topFieldFirst;
  refs2_.secondFieldOfP = picture_.secondField && picture_.type == kPPicture;
  if (coding_.structure != kFramePicture) p_ = fieldOf(p_, coding_.structure == kBottomField);
  tables2_ = blockTables2(coding_);
  weights2_ = pictureWeights2(picture_, tables2_.scan);
  intraWeights_ = weights2_.intra;
  nonIntraWeights_ = weights2_.nonIntra;
}

// A skipped MPEG-2 macroblock: the zero vector in P pictures, the
// prediction of the macroblock before it in B pictures.
void DirectDecoder::skip2(int address) {
  const int column = address % coding_.mbWidth, row = address / coding_.mbWidth;
  next_ = address + 1;
  if (picture_.type == kPPicture)
    predictMacroblock2(p_, refs2_, skippedMotion(coding_), column, row);
  else if (picture_.type == kBPicture)
    predictMacroblock2(p_, refs2_, motion_, column, row);
  else
    fillMacroblock(p_, column, row, 0);
}

bool DirectDecoder::header2(const MacroblockHeader& h, const SliceState& s) {
  dctField_ = h.dctField;
  scale_ = coding_.quantiserScale(h.quantiserScale);
  if (h.intra) {
    motion_ = MacroblockMotion{};
    return true;
  }
  motion_ = motionOf(coding_, h, s.vectors);
  add_ = true;
  predictMacroblock2(p_, refs2_, motion_, column_, row_);
  return true;
}

inline bool DirectDecoder::intraBlock2(BitBuffer& r, int b, const MacroblockHeader&, uint16_t dc) {
  block_[0] = int16_t(dc);
  const int last =
      readBlockCoefficients2<true>(r, block_, intraScaled_.of(scale_, intraWeights_), tables2_, dc);
  if (last < 0) return false;
  int stride;
  uint8_t* dst = blockOrigin2(p_, column_, row_, b, dctField_, stride);
  storeIntraBlock2(block_, blockColumns2(coding_.alternateScan, last),
                   blockRows2(coding_.alternateScan, last), dst, stride);
  clearBlock();
  return true;
}

inline bool DirectDecoder::codedBlock2(BitBuffer& r, int b, const MacroblockHeader&) {
  const int last = readBlockCoefficients2<false>(
      r, block_, nonIntraScaled_.of(scale_, nonIntraWeights_), tables2_, 0);
  if (last < 0) return false;
  int stride;
  uint8_t* dst = blockOrigin2(p_, column_, row_, b, dctField_, stride);
  addResidualBlock2(block_, blockColumns2(coding_.alternateScan, last),
                    blockRows2(coding_.alternateScan, last), dst, stride);
  clearBlock();
  return true;
}

// A skipped macroblock: a copy of the forward reference in P pictures, the
// prediction of the macroblock before it in B pictures, zeros in I pictures.
void DirectDecoder::skip(int address, const int vectors[4]) {
  if (coding_.mpeg2) return skip2(address);
  const int column = address % state_.mbWidth, row = address / state_.mbWidth;
  next_ = address + 1;
  if (picture_.type == kPPicture) {
    if (haveForward_)
      copyMacroblock(p_, forward_, column, row);
    else
      fillMacroblock(p_, column, row, 0);
  } else if (picture_.type == kBPicture) {
    predict(column, row, vectors);
  } else {
    fillMacroblock(p_, column, row, 0);
  }
}

// The prediction of a P or B macroblock by the current motion flags and
// vectors; zeros when it has neither direction or lacks a reference.
void DirectDecoder::predict(int column, int row, const int vectors[4]) {
  const bool f = motionForward_, b = motionBackward_;
  if ((!f && !b) || (f && !haveForward_) || (b && !haveBackward_)) {
    fillMacroblock(p_, column, row, 0);
    return;
  }
  if (f)
    predictMacroblock(p_, forward_, column, row, vectors[0] * forwardScale_,
                      vectors[1] * forwardScale_);
  if (b)
    predictMacroblock(p_, backward_, column, row, vectors[2] * backwardScale_,
                      vectors[3] * backwardScale_, f);
}

bool DirectDecoder::header(int address, const MacroblockHeader& h, const SliceState& s) {
  column_ = address % coding_.mbWidth;
  row_ = address / coding_.mbWidth;
  if (coding_.mpeg2) return header2(h, s);
  if (h.intra) {
    motionForward_ = motionBackward_ = false;
    return true;
  }
  if (picture_.type == kPPicture) {
    // P macroblocks without motion are predicted with the zero vector.
    motionForward_ = true;
    motionBackward_ = false;
  } else {
    motionForward_ = h.motionForward;
    motionBackward_ = h.motionBackward;
  }
  add_ = (motionForward_ || motionBackward_) && (!motionForward_ || haveForward_) &&
         (!motionBackward_ || haveBackward_);
  predict(column_, row_, s.vectors);
  return true;
}

inline bool DirectDecoder::intraBlock(BitBuffer& r, int b, const MacroblockHeader& h, uint16_t dc) {
  if (coding_.mpeg2) return intraBlock2(r, b, h, dc);
  const int last =
      readBlockCoefficients<true>(r, block_, intraScaled_.of(h.quantiserScale, intraWeights_));
  if (last < 0) return false;
  block_[0] = int16_t(dc);
  int stride;
  uint8_t* dst = blockOrigin(p_, column_, row_, b, stride);
  storeIntraBlock(block_, last, dst, stride);
  clearBlock();
  return true;
}

inline bool DirectDecoder::codedBlock(BitBuffer& r, int b, const MacroblockHeader& h) {
  if (coding_.mpeg2) return codedBlock2(r, b, h);
  const int last = readBlockCoefficients<false>(
      r, block_, nonIntraScaled_.of(h.quantiserScale, nonIntraWeights_));
  if (last < 0) return false;
  if (add_) {
    int stride;
    uint8_t* dst = blockOrigin(p_, column_, row_, b, stride);
    addResidualBlock(block_, last, dst, stride);
  }
  clearBlock();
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
  if (SliceCoding::of(picture, 0, 0).mpeg2) {
    reconstructMpeg2(picture, forward, backward);
    return false;
  }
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
