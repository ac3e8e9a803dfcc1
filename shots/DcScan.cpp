#include "DcScan.h"

#include <cstring>

#include "DcBlocks.h"
#include "Picture.h"
#include "SliceWalker.h"

namespace cinelle {
namespace {

// The lean scan's policy for the slice walker: per macroblock its flags,
// vectors and block means; the AC coefficients passed over.
class DcScanner {
 public:
  DcScanner(const DcPictureCoding& coding, const uint8_t* data, size_t size,
            std::vector<DcMacroblock>& mbs)
      : c_(coding),
        slice_(coding.mpeg2 ? coding.slice
                            : SliceCoding{coding.type, coding.forwardF, coding.forwardRSize,
                                          coding.backwardF, coding.backwardRSize, coding.mbWidth,
                                          coding.mbHeight}),
        data_(data),
        size_(size),
        out_(mbs),
        skip_(skipTable()),
        intraSkip_(coding.mpeg2 && coding.slice.intraVlcFormat ? intraVlcSkipTable() : skip_),
        forwardShift_(coding.fullPelForward ? 1 : 0),
        backwardShift_(coding.fullPelBackward ? 1 : 0) {}

  int run() {
    const size_t count = size_t(slice_.mbWidth) * size_t(slice_.mbHeight);
    out_.assign(count, DcMacroblock{});
    decodedFlags_.assign(count, 0);
    if (count == 0 || !macroblockTypeTable(c_.type)) return 0;
    mbs_ = out_.data();
    decoded_ = decodedFlags_.data();
    BitWindow r(data_, size_);
    walkSlices(r, data_, size_, slice_, *this);
    int read = 0;
    for (const DcMacroblock& mb : out_) read += mb.read;
    return read;
  }

  // The walker's calls.
  bool beginSlice(int) const { return true; }
  bool firstMacroblock(int, const SliceState&) const { return true; }
  void skipMacroblocks(int from, int to, const SliceState& s);
  bool beginMacroblock(int address, const SliceState&) {
    // A macroblock decoded by an earlier slice ends this one, as in the
    // decoder's records.
    if (decoded_[address]) return false;
    pending_ = &mbs_[address];
    *pending_ = DcMacroblock{};
    return true;
  }
  bool header(int, const MacroblockHeader& h, const SliceState& s) {
    DcMacroblock& mb = *pending_;
    mb.intra = h.intra;
    mb.forward = h.motionForward;
    mb.backward = h.motionBackward;
    if (!slice_.mpeg2)
      storeVectors(mb, s.vectors);
    else if (!h.intra)
      setDcMotion2(slice_, motionOf(slice_, h, s.vectors), c_.secondField, mb);
    return true;
  }
  bool intraBlock(BitWindow& r, int b, const MacroblockHeader&, uint16_t dc) {
    pending_->dc[b] = int16_t(dc);
    return slice_.mpeg2 ? skipCoefficients<true>(r, intraSkip_, 0) : skipCoefficients(r, skip_, 0);
  }
  bool codedBlock(BitWindow& r, int b, const MacroblockHeader& h) {
    if (slice_.mpeg2)
      return readCodedBlockDc2(
          r, skip_, slice_.quantiserScale(h.quantiserScale) * c_.nonIntraWeight, pending_->dc[b]);
    return readCodedBlockDc(r, skip_, h.quantiserScale * c_.nonIntraWeight, pending_->dc[b]);
  }
  void endMacroblock(int address, const MacroblockHeader& h, const SliceState&) {
    decoded_[address] = 1;
    pending_->read = true;
    if (h.dctField) foldFieldDct(pending_->dc);
    last_ = *pending_;
    pending_ = nullptr;
  }
  // A macroblock that failed part-way is lost.
  void abandon(int) {
    if (!pending_) return;
    *pending_ = DcMacroblock{};
    pending_ = nullptr;
  }

 private:
  void storeVectors(DcMacroblock& mb, const int vectors[4]) const {
    mb.vectors[0] = int16_t(vectors[0] * (1 << forwardShift_));
    mb.vectors[1] = int16_t(vectors[1] * (1 << forwardShift_));
    mb.vectors[2] = int16_t(vectors[2] * (1 << backwardShift_));
    mb.vectors[3] = int16_t(vectors[3] * (1 << backwardShift_));
  }

  const DcPictureCoding& c_;
  const SliceCoding slice_;
  const uint8_t* data_;
  size_t size_;
  std::vector<DcMacroblock>& out_;
  DcMacroblock* mbs_ = nullptr;  // out_'s macroblocks
  const SkipTable& skip_;
  const SkipTable& intraSkip_;              // the intra blocks' codes
  const int forwardShift_, backwardShift_;  // full-pel vectors are doubled
  // Per macroblock: decoded by a slice (coded, or skipped in a B picture,
  // which takes the prediction before it); a skipped P macroblock may still
  // be coded by a later slice.
  std::vector<uint8_t> decodedFlags_;
  uint8_t* decoded_ = nullptr;
  DcMacroblock* pending_ = nullptr;  // the macroblock being read
  DcMacroblock last_;                // the last macroblock read in the slice
};

// Skipped macroblocks: P pictures predict them with a zero vector, B
// pictures as the macroblock before them; neither has a residual.
void DcScanner::skipMacroblocks(int from, int to, const SliceState& s) {
  for (int a = from; a < to; ++a) {
    DcMacroblock& k = mbs_[a];
    k = DcMacroblock{};
    k.read = k.skipped = true;
    if (c_.type == kBPicture) {
      decoded_[a] = 1;
      k.forward = last_.forward;
      k.backward = last_.backward;
      if (slice_.mpeg2)
        std::memcpy(k.vectors, last_.vectors, sizeof k.vectors);
      else
        storeVectors(k, s.vectors);
    }
  }
}

}  // namespace

DcPictureCoding DcPictureCoding::of(const PictureHeader& picture) {
  DcPictureCoding c;
  c.type = picture.type;
  c.forwardF = picture.forwardF > 0 ? picture.forwardF : 1;
  c.forwardRSize = picture.forwardRSize;
  c.backwardF = picture.backwardF > 0 ? picture.backwardF : 1;
  c.backwardRSize = picture.backwardRSize;
  c.fullPelForward = picture.fullPelForward;
  c.fullPelBackward = picture.fullPelBackward;
  if (const SequenceHeader* s = picture.sequence) {
    if (s->loadNonIntra) c.nonIntraWeight = s->nonIntraMatrix[0];
    if (s->codedWidth > 0 && s->codedHeight > 0 &&
        long(s->codedWidth / 16) * (s->codedHeight / 16) <= kMaxMacroblocks) {
      c.mbWidth = s->codedWidth / 16;
      c.mbHeight = s->codedHeight / 16;
    }
    if (s->mpeg2) {
      c.mpeg2 = true;
      c.slice = SliceCoding::of(picture, c.mbWidth, c.mbHeight);
      c.secondField = picture.secondField;
      c.nonIntraWeight = pictureWeights2(picture, kZigzag.data()).nonIntra[0];
    }
  }
  return c;
}

void setDcMotion2(const SliceCoding& c, const MacroblockMotion& m, bool secondField,
                  DcMacroblock& out) {
  const int parity = c.structure == kBottomField ? 1 : 0;
  for (int s = 0; s < 2; ++s) {
    const int(*v)[2][2] = m.v;
    int x = v[0][s][0], y = v[0][s][1];
    int select = m.select[0][s];
    if (c.structure == kFramePicture) {
      if (m.type == kMotionField) {
        // Field lines are two frame lines; the bottom field lies a line below.
        x = (v[0][s][0] + v[1][s][0]) / 2;
        y = v[0][s][1] + v[1][s][1] + m.select[0][s] + m.select[1][s] - 1;
      } else if (m.type == kMotionDualPrime) {
        y = 2 * v[0][s][1];
      }
    } else {
      if (m.type == kMotion16x8) {
        x = (v[0][s][0] + v[1][s][0]) / 2;
        y = (v[0][s][1] + v[1][s][1]) / 2;
      } else if (m.type == kMotionDualPrime) {
        select = parity;
      }
      if (s == 0 && secondField && c.type == kPPicture) out.otherField = select != parity;
    }
    out.vectors[2 * s] = int16_t(x);
    out.vectors[2 * s + 1] = int16_t(y);
  }
}

int scanDcPicture(const DcPictureCoding& coding, const uint8_t* data, size_t size,
                  std::vector<DcMacroblock>& mbs) {
  return DcScanner(coding, data, size, mbs).run();
}

}  // namespace cinelle
