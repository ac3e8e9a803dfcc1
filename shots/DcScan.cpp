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
        slice_{coding.type,          coding.forwardF, coding.forwardRSize, coding.backwardF,
               coding.backwardRSize, coding.mbWidth,  coding.mbHeight},
        data_(data),
        size_(size),
        mbs_(mbs),
        skip_(skipTable()),
        forwardScale_(coding.fullPelForward ? 2 : 1),
        backwardScale_(coding.fullPelBackward ? 2 : 1) {}

  int run() {
    const size_t count = size_t(c_.mbWidth) * size_t(c_.mbHeight);
    mbs_.assign(count, DcMacroblock{});
    decoded_.assign(count, 0);
    if (count == 0 || !macroblockTypeTable(c_.type)) return 0;
    BitWindow r(data_, size_);
    walkSlices(r, data_, size_, slice_, *this);
    return read_;
  }

  // The walker's calls.
  bool beginSlice(int) const { return true; }
  bool firstMacroblock(int, const SliceState&) const { return true; }
  void skipMacroblocks(int from, int to, const SliceState& s);
  bool beginMacroblock(int address, const SliceState&) {
    // A macroblock decoded by an earlier slice ends this one, as in the
    // decoder's records.
    if (decoded_[size_t(address)]) return false;
    DcMacroblock& mb = mbs_[size_t(address)];
    readBefore_ = mb.read;
    pending_ = &mb;
    mb = DcMacroblock{};
    return true;
  }
  bool header(int, const MacroblockHeader& h, const SliceState& s) {
    DcMacroblock& mb = *pending_;
    mb.intra = h.intra;
    mb.forward = h.motionForward;
    mb.backward = h.motionBackward;
    storeVectors(mb, s.vectors);
    return true;
  }
  bool intraBlock(BitWindow& r, int b, const MacroblockHeader&, uint16_t dc) {
    pending_->dc[b] = int16_t(dc);
    return skipCoefficients(r, skip_, 0);
  }
  bool codedBlock(BitWindow& r, int b, const MacroblockHeader& h) {
    return readCodedBlockDc(r, skip_, h.quantiserScale * c_.nonIntraWeight, pending_->dc[b]);
  }
  void endMacroblock(int address, const MacroblockHeader&, const SliceState&) {
    decoded_[size_t(address)] = 1;
    pending_->read = true;
    if (!readBefore_) ++read_;
    lastForward_ = pending_->forward;
    lastBackward_ = pending_->backward;
    pending_ = nullptr;
  }
  // A macroblock that failed part-way is lost.
  void abandon(int) {
    if (!pending_) return;
    *pending_ = DcMacroblock{};
    if (readBefore_) --read_;
    pending_ = nullptr;
  }

 private:
  void storeVectors(DcMacroblock& mb, const int vectors[4]) const {
    mb.vectors[0] = int16_t(vectors[0] * forwardScale_);
    mb.vectors[1] = int16_t(vectors[1] * forwardScale_);
    mb.vectors[2] = int16_t(vectors[2] * backwardScale_);
    mb.vectors[3] = int16_t(vectors[3] * backwardScale_);
  }

  const DcPictureCoding& c_;
  const SliceCoding slice_;
  const uint8_t* data_;
  size_t size_;
  std::vector<DcMacroblock>& mbs_;
  const SkipTable& skip_;
  const int forwardScale_, backwardScale_;
  int read_ = 0;
  // Per macroblock: decoded by a slice (coded, or skipped in a B picture,
  // which takes the prediction before it); a skipped P macroblock may still
  // be coded by a later slice.
  std::vector<uint8_t> decoded_;
  DcMacroblock* pending_ = nullptr;  // the macroblock being read
  bool readBefore_ = false;          // whether it counted as read before
  // The directions of the last macroblock read in the slice.
  bool lastForward_ = false, lastBackward_ = false;
};

// Skipped macroblocks: P pictures predict them with a zero vector, B
// pictures as the macroblock before them; neither has a residual.
void DcScanner::skipMacroblocks(int from, int to, const SliceState& s) {
  for (int a = from; a < to; ++a) {
    DcMacroblock& k = mbs_[size_t(a)];
    if (!k.read) ++read_;  // slices of a damaged picture may overlap
    k = DcMacroblock{};
    k.read = k.skipped = true;
    if (c_.type == kBPicture) {
      decoded_[size_t(a)] = 1;
      k.forward = lastForward_;
      k.backward = lastBackward_;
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
  }
  return c;
}

int scanDcPicture(const DcPictureCoding& coding, const uint8_t* data, size_t size,
                  std::vector<DcMacroblock>& mbs) {
  return DcScanner(coding, data, size, mbs).run();
}

}  // namespace cinelle
