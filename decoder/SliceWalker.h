// The one walk through a picture's slices and macroblocks, shared by every
// reader of the macroblock layer: the direct decoder (DirectDecode.cpp), the
// record parser (Picture.cpp) and the lean DC scan of the shot detectors
// (shots/DcScan.cpp). The walker finds the slices (the one start-code
// search), reads each slice header, the macroblock address increments
// (stuffing and escapes included), the skipped macroblocks, each macroblock's
// header (type, quantiser, motion codes, coded block pattern), reconstructs
// the motion vectors and the intra DC predictions, and abandons a damaged
// slice to go on at the next. What is done with each macroblock and how a
// block's coefficients are read is the policy's: a template parameter, so
// that its calls are inlined into the walk.
//
// A policy provides (addresses are macroblock numbers in the picture):
//   bool beginSlice(int row)      false: the slice is passed over
//   bool firstMacroblock(int address, const SliceState&)
//                                 the slice's first macroblock; false: the
//                                 slice is abandoned (the policy saw why)
//   void skipMacroblocks(int from, int to, const SliceState&)
//                                 [from, to) are skipped; the state is the
//                                 one before them
//   bool beginMacroblock(int address, const SliceState&)
//                                 before its header; false: the slice is
//                                 abandoned
//   bool header(int address, const MacroblockHeader&, const SliceState&)
//                                 after the header, with the vectors of the
//                                 macroblock in the state; false: abandoned
//   bool intraBlock(Reader&, int b, const MacroblockHeader&, uint16_t dc)
//                                 reads block b's coefficients after its DC
//                                 differential (dc: its DC coefficient)
//   bool codedBlock(Reader&, int b, const MacroblockHeader&)
//                                 reads the coefficients of coded block b of
//                                 a predicted macroblock
//   void endMacroblock(int address, const MacroblockHeader&, const SliceState&)
//   void abandon(int address)     the slice ends on damaged data (or a
//                                 refused macroblock): address is the
//                                 macroblock being read or the last one read
//                                 (-1: none); not called after
//                                 firstMacroblock refused
#pragma once

#include <cstddef>
#include <cstdint>

#include "MacroblockSyntax.h"
#include "StartCode.h"
#include "Vlc.h"

namespace cinelle {

inline bool isSliceStartCode(int code) { return code >= 0x01 && code <= 0xAF; }

// The state a slice carries from macroblock to macroblock: the quantiser
// scale code, the DC predictors (Y, Cb, Cr, as coefficients) and the motion
// vector predictors (forward right, down, backward right, down) in the
// picture's own units; MPEG-2 pictures use all eight, by [vector][direction]
// [component] (macroblockVectors2).
struct SliceState {
  uint8_t quantiserScale = 0;
  uint16_t dcPredictor[3] = {1024, 1024, 1024};
  int vectors[8] = {0, 0, 0, 0, 0, 0, 0, 0};

  void resetDc() { dcPredictor[0] = dcPredictor[1] = dcPredictor[2] = 1024; }
};

template <class Reader, class Policy>
class SliceWalker {
 public:
  SliceWalker(Reader& r, const SliceCoding& coding, Policy& policy)
      : r_(r),
        c_(coding),
        types_(macroblockTypes(coding.type)),
        policy_(policy),
        count_(long(coding.mbWidth) * coding.mbHeight) {}

  // Walks the slices of data[0, size) (readable kBitBufferPadding bytes
  // past size): passes over everything before the first slice start code
  // and stops after the picture's last macroblock or at the first start
  // code after the slices that is not a slice.
  void run(const uint8_t* data, size_t size) {
    auto find = [&](size_t from) -> long {
      if (from >= size) return -1;
      const uint8_t* p = findStartCodePrefix(data + from, data + size);
      return p && p + 3 < data + size ? long(p + 3 - data) : -1;
    };
    long sc = -1;
    for (size_t from = 0;; from = size_t(sc) + 1) {
      sc = find(from);
      if (sc < 0) return;
      if (isSliceStartCode(data[sc])) break;
    }
    while (sc >= 0 && isSliceStartCode(data[sc])) {
      r_.setBitPosition(uint64_t(sc) * 8);
      int row = int(r_.getBits(8));
      if (c_.rowExtension) row += int(r_.getBits(3)) << 7;
      const int quantiserScale = int(r_.getBits(5));
      while (r_.getBit() == 1 && !r_.eof()) r_.skipBits(8);
      const long last = readSlice(row, quantiserScale);
      if (last == count_ - 1) return;
      // After a damaged slice the search starts again just after its start
      // code: where a reader stops in damaged data depends on how it reads
      // the coefficients, and it may have read past the next start code.
      const size_t next = r_.nextByte();
      sc = find(last != kAbandoned && next > size_t(sc) ? next : size_t(sc) + 1);
    }
  }

 private:
  static constexpr long kAbandoned = -2;

  // The macroblocks of one slice; the address of its last, -1 when it was
  // passed over or had none, kAbandoned when it ended on damaged data.
  long readSlice(int row, int quantiserScale) {
    if (row > c_.mbHeight || !policy_.beginSlice(row)) return -1;
    Reader r = r_;  // a copy the compiler can keep in registers for the slice
    const long last = readMacroblocks(r, row, quantiserScale);
    r_ = r;
    return last;
  }

  long readMacroblocks(Reader& r, int row, int quantiserScale) {
    SliceState s;
    s.quantiserScale = uint8_t(quantiserScale);
    long address = -1;
    for (;;) {
      // The picture's last macroblock may end at the data's last bit (a
      // stream that ends without a sequence end code).
      if (address == count_ - 1 && r.eof()) return address;
      const int increment = readAddressIncrement(r);
      if (increment == 0) return address;
      const long a = address < 0 ? long(row - 1) * c_.mbWidth + increment - 1 : address + increment;
      if (increment < 0 || a >= count_) {
        policy_.abandon(int(address));
        return kAbandoned;
      }
      if (address < 0) {
        if (!policy_.firstMacroblock(int(a), s)) return kAbandoned;
      } else if (a > address + 1) {
        policy_.skipMacroblocks(int(address + 1), int(a), s);
        // Skipped macroblocks reset the DC predictors; in P pictures they
        // have the zero vector, in B pictures the vectors before them.
        s.resetDc();
        if (c_.type == kPPicture)
          for (int& v : s.vectors) v = 0;
      }
      address = a;
      if (!readMacroblock(r, int(a), s)) {
        policy_.abandon(int(a));
        return kAbandoned;
      }
    }
  }

  bool readMacroblock(Reader& r, int address, SliceState& s) {
    if (!policy_.beginMacroblock(address, s)) return false;
    MacroblockHeader h;
    if (!readMacroblockHeader(r, c_, types_, s.quantiserScale, h)) return false;
    s.quantiserScale = h.quantiserScale;
    if (c_.mpeg2)
      macroblockVectors2(c_, h, s.vectors);
    else
      macroblockVectors(c_, h, s.vectors, s.vectors);
    if (!policy_.header(address, h, s)) return false;
    if (h.intra) {
      // DC predictors are kept as coefficients: a differential weighs 8 >>
      // intra_dc_precision, and every precision's reset value is 1024.
      for (int b = 0; b < 6; ++b) {
        int differential;
        if (!(c_.mpeg2 ? readDcDifferential2(r, b < 4, differential)
                       : readDcDifferential(r, b < 4, differential)))
          return false;
        uint16_t& predictor = s.dcPredictor[b < 4 ? 0 : b - 3];
        const uint16_t dc = uint16_t(predictor + (differential << c_.dcShift));
        if (!policy_.intraBlock(r, b, h, dc)) return false;
        predictor = dc;
      }
    } else {
      // The coded blocks in order, by the pattern's set bits from the
      // highest (block 0) down: one branch per coded block.
      for (uint32_t bits = h.codedBlockPattern & 63u; bits != 0;) {
        const int top = 31 - __builtin_clz(bits);
        bits ^= 1u << top;
        if (!policy_.codedBlock(r, 5 - top, h)) return false;
      }
      s.resetDc();
    }
    policy_.endMacroblock(address, h, s);
    return true;
  }

  Reader& r_;
  const SliceCoding& c_;
  const MacroblockTypes types_;
  Policy& policy_;
  const long count_;
};

// Walks the slices of a picture's coded bytes with the given reader (over
// the same bytes) and policy.
template <class Reader, class Policy>
void walkSlices(Reader& r, const uint8_t* data, size_t size, const SliceCoding& coding,
                Policy& policy) {
  SliceWalker<Reader, Policy>(r, coding, policy).run(data, size);
}

}  // namespace cinelle
