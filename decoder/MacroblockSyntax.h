// The macroblock layer's syntax, read the same way by every reader of a
// picture through the slice walker (SliceWalker.h): the record parser
// (Picture.cpp, for `video mb`, the shot detectors and damaged pictures),
// the direct decoder (DirectDecode.cpp, which reconstructs each block as it
// is read) and the lean DC scan (DcBlocks.h). Reading the same bits through
// the same functions keeps them byte for byte alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "BitBuffer.h"
#include "Mpeg2Tables.h"
#include "VideoRecords.h"
#include "Vlc.h"

namespace cinelle {

// Both dequantisation rules work on the magnitude: the product divided with
// truncation toward zero, an even non-zero value moved one step toward zero,
// then the sign and the saturation to -2048..2047. (m - 1) | 1 keeps an odd m
// and lowers an even one by one; for 0 it gives -1, which the floor of 0
// takes back.
inline int16_t finishLevel(int magnitude, bool negative) {
  const int odd = std::max((magnitude - 1) | 1, 0);
  const int m = std::min(odd, 2047 + int(negative));
  const int sign = -int(negative);
  return int16_t((m ^ sign) - sign);
}

// A level of magnitude m with quantiser_scale x weight qw.
template <bool Intra>
inline int16_t dequantise(int m, bool negative, int qw) {
  return finishLevel(Intra ? (m * qw) >> 3 : ((2 * m + 1) * qw) >> 4, negative);
}

template <bool Intra>
inline int16_t dequantiseLevel(int level, int q, int w) {
  return dequantise<Intra>(level < 0 ? -level : level, level < 0, q * w);
}

// The scan-ordered weights of one kind of block multiplied by the quantiser
// scale, made again only when the scale or the weights change (the scale
// changes at most once per macroblock, the blocks read far more often).
class ScaledWeights {
 public:
  const uint16_t* of(int q, const uint8_t* w) {
    if (q != q_ || w != w_) {
      for (int i = 0; i < 64; ++i) qw_[i] = uint16_t(q * w[i]);
      q_ = q;
      w_ = w;
    }
    return qw_;
  }

 private:
  int q_ = -1;
  const uint8_t* w_ = nullptr;
  uint16_t qw_[64] = {};
};

// Direct lookup of the short DCT coefficient codes together with their sign
// bit: kBits bits index {run, level magnitude and sign, bits consumed}. The
// run is negative for the entries that are not a pair: end of block, the
// escape (its 6-bit code; the fields follow) and the codes too long for the
// table, which go to the generic table.
struct FastCoefficient {
  static constexpr int8_t kEndOfBlock = -1, kEscape = -2, kLong = -3;
  int8_t run = kLong;
  uint8_t length = 0;
  uint8_t magnitude = 0;
  bool negative = false;
};
struct FastDctTable {
  static constexpr int kBits = 10;
  FastCoefficient e[1 << kBits];
  explicit FastDctTable(const HuffmanTable& t);

 private:
  void fill(uint32_t bits, int length, FastCoefficient v);
};
// Inline, so that the per-block look-up costs a test, not a call.
inline const FastDctTable& fastFirstCoefficients() {
  static const FastDctTable table(dctFirstHuffman);
  return table;
}
inline const FastDctTable& fastNextCoefficients() {
  static const FastDctTable table(dctNextHuffman);
  return table;
}

// The codes longer than the direct table's, the same in both coefficient
// tables, all start with six zero bits: the 11 bits after those (the rest of
// the code and its sign bit) index them. Length 0 marks what no code is.
struct LongDctTable {
  static constexpr int kPrefixBits = 6, kBits = 11;
  FastCoefficient e[1 << kBits];
  explicit LongDctTable(const HuffmanTable& t);
};
inline const LongDctTable& longCoefficients() {
  static const LongDctTable table(dctNextHuffman);
  return table;
}

// What the macroblock layer needs to know of a picture: its coding type,
// the f codes of its motion vectors and its size in macroblocks (a field
// picture's: half the frame's rows); for MPEG-2 the picture coding
// extension's fields that change how macroblocks are read.
struct SliceCoding {
  int type = 0;
  int forwardF = 0, forwardRSize = 0, backwardF = 0, backwardRSize = 0;
  int mbWidth = 0, mbHeight = 0;
  bool mpeg2 = false;
  int structure = kFramePicture;
  bool framePredFrameDct = true, concealment = false, qScaleType = false;
  bool intraVlcFormat = false, alternateScan = false, topFieldFirst = false;
  bool rowExtension = false;  // slices carry slice_vertical_position_extension
  int dcShift = 3;            // an intra DC differential's weight: 8 >> precision
  int rSize[2][2] = {};       // MPEG-2 f_code - 1 by [forward, backward][right, down]

  // The picture's own values, with the given frame size in macroblocks.
  static SliceCoding of(const PictureHeader& picture, int mbWidth, int mbHeight) {
    SliceCoding c{picture.type,      picture.forwardF,      picture.forwardRSize,
                  picture.backwardF, picture.backwardRSize, mbWidth,
                  mbHeight};
    const SequenceHeader* seq = picture.sequence;
    if (!seq || !seq->mpeg2) return c;
    c.mpeg2 = true;
    c.structure = picture.pictureStructure;
    if (picture.isField()) c.mbHeight = mbHeight / 2;
    c.framePredFrameDct = picture.framePredFrameDct || picture.isField();
    c.concealment = picture.concealmentMotionVectors;
    c.qScaleType = picture.qScaleType;
    c.intraVlcFormat = picture.intraVlcFormat;
    c.alternateScan = picture.alternateScan;
    c.topFieldFirst = picture.topFieldFirst;
    c.rowExtension = seq->verticalSize > 2800;
    c.dcShift = 3 - (picture.intraDcPrecision & 3);
    for (int s = 0; s < 2; ++s)
      for (int t = 0; t < 2; ++t) c.rSize[s][t] = std::clamp(picture.fCode[s][t], 1, 9) - 1;
    return c;
  }
  // The quantiser scale of a quantiser_scale_code.
  int quantiserScale(int code) const {
    if (!mpeg2) return code;
    return qScaleType ? kNonLinearQuantiser[size_t(code & 31)] : 2 * code;
  }
};

// The fields of a macroblock header, from macroblock_type to the coded block
// pattern.
struct MotionCodes {
  int horizontalCode = 0;
  uint8_t horizontalR = 0;
  int verticalCode = 0;
  uint8_t verticalR = 0;
};
// MPEG-2 prediction types: frame_motion_type and field_motion_type by
// what they do (the frame type of field pictures is 16x8).
enum MotionType : uint8_t { kMotionFrame, kMotionField, kMotion16x8, kMotionDualPrime };

struct MacroblockHeader {
  int typeValue = 0;
  bool intra = true, quant = false, motionForward = false, motionBackward = false, pattern = false;
  uint8_t quantiserScale = 0;
  MotionCodes forward, backward;
  uint8_t codedBlockPattern = 0;
  // MPEG-2: the prediction type, field DCT, the second vector's codes of
  // each direction, motion_vertical_field_select by [vector][direction]
  // and the dual-prime differential.
  uint8_t motionType = kMotionFrame;
  bool dctField = false;
  MotionCodes forwardSecond, backwardSecond;
  uint8_t fieldSelect[2][2] = {};
  int8_t dmv[2] = {};
};

template <class Reader>
inline bool readMotionCodes(Reader& r, MotionCodes& m, int rSize) {
  m.horizontalCode = mvHuffman.decode(r);
  if (m.horizontalCode == kVlcError) return false;
  m.horizontalR = (m.horizontalCode != 0 && rSize >= 1) ? uint8_t(r.getBits(rSize)) : 0;
  m.verticalCode = mvHuffman.decode(r);
  if (m.verticalCode == kVlcError) return false;
  m.verticalR = (m.verticalCode != 0 && rSize >= 1) ? uint8_t(r.getBits(rSize)) : 0;
  return true;
}

// The MPEG-2 motion vectors of one direction (s: 0 forward, 1 backward)
// as the macroblock's prediction type wants them: one or two, with field
// selects and dual-prime differentials.
template <class Reader>
inline bool readMotionVectors2(Reader& r, const SliceCoding& c, MacroblockHeader& h, int s) {
  const bool field = c.structure != kFramePicture || h.motionType != kMotionFrame;
  const bool dual = h.motionType == kMotionDualPrime;
  const bool two =
      c.structure == kFramePicture ? h.motionType == kMotionField : h.motionType == kMotion16x8;
  auto vector = [&](MotionCodes& m) {
    m.horizontalCode = mvHuffman.decode(r);
    if (m.horizontalCode == kVlcError) return false;
    m.horizontalR = m.horizontalCode != 0 && c.rSize[s][0] ? uint8_t(r.getBits(c.rSize[s][0])) : 0;
    if (dual) h.dmv[0] = int8_t(r.getBit() ? (r.getBit() ? -1 : 1) : 0);
    m.verticalCode = mvHuffman.decode(r);
    if (m.verticalCode == kVlcError) return false;
    m.verticalR = m.verticalCode != 0 && c.rSize[s][1] ? uint8_t(r.getBits(c.rSize[s][1])) : 0;
    if (dual) h.dmv[1] = int8_t(r.getBit() ? (r.getBit() ? -1 : 1) : 0);
    return true;
  };
  if (field && !dual) h.fieldSelect[0][s] = uint8_t(r.getBit());
  if (!vector(s == 0 ? h.forward : h.backward)) return false;
  if (!two) return true;
  h.fieldSelect[1][s] = uint8_t(r.getBit());
  return vector(s == 0 ? h.forwardSecond : h.backwardSecond);
}

// The MPEG-2 fields of a macroblock header after macroblock_type up to the
// coded block pattern.
template <class Reader>
inline bool readMacroblockModes2(Reader& r, const SliceCoding& c, uint8_t quantiserScale,
                                 MacroblockHeader& h) {
  static constexpr uint8_t kFrameTypes[4] = {0xFF, kMotionField, kMotionFrame, kMotionDualPrime};
  static constexpr uint8_t kFieldTypes[4] = {0xFF, kMotionField, kMotion16x8, kMotionDualPrime};
  const bool frame = c.structure == kFramePicture;
  h.motionType = frame ? kMotionFrame : kMotionField;
  h.dctField = false;
  if (h.motionForward || h.motionBackward) {
    if (!frame)
      h.motionType = kFieldTypes[r.getBits(2)];
    else if (!c.framePredFrameDct)
      h.motionType = kFrameTypes[r.getBits(2)];
    if (h.motionType == 0xFF) return false;
  }
  if (frame && !c.framePredFrameDct && (h.intra || h.pattern)) h.dctField = r.getBit() != 0;
  h.quantiserScale = h.quant ? uint8_t(r.getBits(5)) : quantiserScale;
  if (h.quant && h.quantiserScale == 0) return false;
  const bool concealment = h.intra && c.concealment;
  if ((h.motionForward || concealment) && !readMotionVectors2(r, c, h, 0)) return false;
  if (h.motionBackward && !readMotionVectors2(r, c, h, 1)) return false;
  if (concealment && r.getBit() != 1) return false;
  h.codedBlockPattern = 0;
  if (h.pattern) {
    const int cbp = cbpHuffman.decode(r);
    if (cbp == kVlcError) return false;
    h.codedBlockPattern = uint8_t(cbp);
  }
  return !r.eof();
}

// Reads a macroblock header of a picture of the given coding, whose
// macroblock types are `types`; the quantiser scale stays `quantiserScale`
// unless the header sets it. False on damaged data or a picture type
// without macroblock types.
template <class Reader>
inline bool readMacroblockHeader(Reader& r, const SliceCoding& c, const MacroblockTypes& types,
                                 uint8_t quantiserScale, MacroblockHeader& h) {
  if (!types.table) return false;
  const int typeValue = types.table->decode(r);
  const MacroblockTypeFlags* flags = types.of(typeValue);
  if (!flags) return false;
  h.typeValue = typeValue;
  h.intra = flags->intra;
  h.quant = flags->quant;
  h.motionForward = flags->motionForward;
  h.motionBackward = flags->motionBackward;
  h.pattern = flags->pattern;
  if (c.mpeg2) return readMacroblockModes2(r, c, quantiserScale, h);
  h.quantiserScale = h.quant ? uint8_t(r.getBits(5)) : quantiserScale;
  if (h.motionForward && !readMotionCodes(r, h.forward, c.forwardRSize)) return false;
  if (h.motionBackward && !readMotionCodes(r, h.backward, c.backwardRSize)) return false;
  h.codedBlockPattern = 0;
  if (h.pattern) {
    const int cbp = cbpHuffman.decode(r);
    if (cbp == kVlcError) return false;
    h.codedBlockPattern = uint8_t(cbp);
  }
  return true;
}

// One motion vector component from its previous value.
inline int reconstructVector(int f, int code, int r, int previous) {
  if (code == 0) return previous;
  const int complement = f > 1 ? f - 1 - r : 0;
  int little = code * f;
  if (little < 1)
    little += complement;
  else
    little -= complement;
  const int v = previous + little;
  if (-16 * f <= v && v < 16 * f) return v;
  return little < 1 ? v + 32 * f : v - 32 * f;
}

// The vectors (forward right, down, backward right, down) of a coded
// macroblock from those of the macroblock before it (vectors may be
// previous). Inline: it runs for every macroblock.
inline void macroblockVectors(const SliceCoding& picture, const MacroblockHeader& h,
                              const int previous[4], int vectors[4]) {
  auto component = [](int f, int code, int r, int prev) {
    return reconstructVector(f, code, r, prev);
  };
  if (picture.type == kPPicture) {
    if (h.motionForward && !h.intra) {
      vectors[0] =
          component(picture.forwardF, h.forward.horizontalCode, h.forward.horizontalR, previous[0]);
      vectors[1] =
          component(picture.forwardF, h.forward.verticalCode, h.forward.verticalR, previous[1]);
    } else {
      vectors[0] = vectors[1] = 0;
    }
    vectors[2] = vectors[3] = 0;
  } else if (picture.type == kBPicture) {
    if (h.intra) {
      vectors[0] = vectors[1] = vectors[2] = vectors[3] = 0;
      return;
    }
    if (h.motionForward) {
      vectors[0] =
          component(picture.forwardF, h.forward.horizontalCode, h.forward.horizontalR, previous[0]);
      vectors[1] =
          component(picture.forwardF, h.forward.verticalCode, h.forward.verticalR, previous[1]);
    } else {
      vectors[0] = previous[0];
      vectors[1] = previous[1];
    }
    if (h.motionBackward) {
      vectors[2] = component(picture.backwardF, h.backward.horizontalCode, h.backward.horizontalR,
                             previous[2]);
      vectors[3] =
          component(picture.backwardF, h.backward.verticalCode, h.backward.verticalR, previous[3]);
    } else {
      vectors[2] = previous[2];
      vectors[3] = previous[3];
    }
  }
}

// The MPEG-2 motion vector predictors of a coded macroblock updated by its
// vectors: pmv[r * 4 + s * 2 + t] is vector r's of direction s (0
// forward, 1 backward), component t (0 right, 1 down). Field vectors of
// frame pictures keep their vertical component doubled, as frame units.
inline void macroblockVectors2(const SliceCoding& c, const MacroblockHeader& h, int pmv[8]) {
  if (h.intra && !c.concealment) {
    for (int i = 0; i < 8; ++i) pmv[i] = 0;
    return;
  }
  if (!h.intra && !h.motionForward && !h.motionBackward) {
    for (int i = 0; i < 8; ++i) pmv[i] = 0;  // P macroblocks without motion
    return;
  }
  const bool frame = c.structure == kFramePicture;
  const bool halved = frame && h.motionType != kMotionFrame;
  const bool two = frame ? h.motionType == kMotionField : h.motionType == kMotion16x8;
  auto update = [&](int r, int s, const MotionCodes& m) {
    int* v = pmv + r * 4 + s * 2;
    const int fx = 1 << c.rSize[s][0], fy = 1 << c.rSize[s][1];
    v[0] = reconstructVector(fx, m.horizontalCode, m.horizontalR, v[0]);
    const int y = reconstructVector(fy, m.verticalCode, m.verticalR, halved ? v[1] >> 1 : v[1]);
    v[1] = halved ? y * 2 : y;
  };
  for (int s = 0; s < 2; ++s) {
    if (!(s == 0 ? h.motionForward || h.intra : h.motionBackward)) continue;
    update(0, s, s == 0 ? h.forward : h.backward);
    if (two) {
      update(1, s, s == 0 ? h.forwardSecond : h.backwardSecond);
    } else {
      pmv[4 + s * 2] = pmv[s * 2];
      pmv[5 + s * 2] = pmv[s * 2 + 1];
    }
  }
}

// What an MPEG-2 macroblock is predicted from: its type, directions, field
// selects by [vector][direction], the vectors as the prediction uses them
// (field vectors in field units) and the dual-prime differential.
struct MacroblockMotion {
  uint8_t type = kMotionFrame;
  bool forward = false, backward = false;
  uint8_t select[2][2] = {};
  int v[2][2][2] = {};  // [vector][direction][right, down]
  int8_t dmv[2] = {};
};

// The prediction of a coded, non-intra MPEG-2 macroblock from its header and
// the predictors its vectors updated (macroblockVectors2).
inline MacroblockMotion motionOf(const SliceCoding& c, const MacroblockHeader& h,
                                 const int pmv[8]) {
  MacroblockMotion m;
  m.type = h.motionType;
  m.forward = h.motionForward || c.type == kPPicture;
  m.backward = h.motionBackward;
  const bool halved = c.structure == kFramePicture && h.motionType != kMotionFrame;
  for (int r = 0; r < 2; ++r)
    for (int s = 0; s < 2; ++s) {
      m.select[r][s] = h.fieldSelect[r][s];
      m.v[r][s][0] = pmv[r * 4 + s * 2];
      m.v[r][s][1] = halved ? pmv[r * 4 + s * 2 + 1] >> 1 : pmv[r * 4 + s * 2 + 1];
    }
  if (c.type == kPPicture && !h.motionForward) {
    // No motion in a P picture: the zero vector, the field of the same parity.
    m.type = c.structure == kFramePicture ? kMotionFrame : kMotionField;
    m.select[0][0] = c.structure == kBottomField;
  }
  m.dmv[0] = h.dmv[0];
  m.dmv[1] = h.dmv[1];
  return m;
}

// The prediction of a skipped macroblock of a P picture: the zero vector
// from the frame, or from the field of the same parity.
inline MacroblockMotion skippedMotion(const SliceCoding& c) {
  MacroblockMotion m;
  m.forward = true;
  m.type = c.structure == kFramePicture ? kMotionFrame : kMotionField;
  m.select[0][0] = c.structure == kBottomField;
  return m;
}

// An intra block's DC differential (dct_dc_size and its bits); false on
// damaged data.
template <class Reader>
inline bool readDcDifferential(Reader& r, bool luminance, int& differential) {
  const int size = (luminance ? dctLumHuffman : dctChromHuffman).decode(r);
  if (size == kVlcError || size > 8) return false;
  differential = 0;
  if (size > 0) {
    const int v = int(r.getBits(size));
    differential = (v & (1 << (size - 1))) ? v : v - ((1 << size) - 1);
  }
  return true;
}

// The same with the MPEG-2 sizes (up to 11 bits).
template <class Reader>
inline bool readDcDifferential2(Reader& r, bool luminance, int& differential) {
  const int size = (luminance ? dctLumHuffman2 : dctChromHuffman2).decode(r);
  if (size == kVlcError) return false;
  differential = 0;
  if (size > 0) {
    const int v = int(r.getBits(size));
    differential = (v & (1 << (size - 1))) ? v : v - ((1 << size) - 1);
  }
  return true;
}

// The most bits one block's run/level pairs can take: 64 pairs and the end
// of block, none longer than an escape with a 16-bit level (28 bits).
inline constexpr int kMaxBlockBits = 65 * 28;

// The code tables and scan of an MPEG-2 picture's blocks: the intra
// coefficient codes by intra_vlc_format, the scan by alternate_scan.
struct BlockTables2 {
  const FastDctTable* intraFast;
  const LongDctTable* intraLong;
  const HuffmanTable* intraTable;
  const uint8_t* scan;
};
inline const FastDctTable& fastIntraVlcCoefficients() {
  static const FastDctTable table(intraVlcHuffman);
  return table;
}
inline const LongDctTable& longIntraVlcCoefficients() {
  static const LongDctTable table(intraVlcHuffman);
  return table;
}
inline BlockTables2 blockTables2(const SliceCoding& c) {
  return c.intraVlcFormat
             ? BlockTables2{&fastIntraVlcCoefficients(), &longIntraVlcCoefficients(),
                            &intraVlcHuffman,
                            c.alternateScan ? kAlternateScan.data() : kZigzag.data()}
             : BlockTables2{&fastNextCoefficients(), &longCoefficients(), &dctNextHuffman,
                            c.alternateScan ? kAlternateScan.data() : kZigzag.data()};
}

// MPEG-2 dequantisation of a level of magnitude m with quantiser scale x
// weight qw: no step toward zero, saturation to -2048..2047.
template <bool Intra>
inline int dequantise2(int m, bool negative, int qw) {
  const int v = std::min(Intra ? (m * qw) >> 4 : ((2 * m + 1) * qw) >> 5, 2047 + int(negative));
  const int sign = -int(negative);
  return (v ^ sign) - sign;
}

// A code neither the fast nor the long table holds (the end of block of a
// table the fast one does not cover, or bits that are no code), read
// through the reader and the generic table, which tell the error: rc 0 a
// pair in run and level, 1 end of block, -1 damaged; pos the bit position
// after it. Kept out of line so that the block loop holds its position and
// window in registers.
struct RareCoefficient {
  int rc;
  int run;
  int level;
  uint64_t pos;
};
[[gnu::noinline]] inline RareCoefficient readRareCoefficient(BitBuffer& r, uint64_t pos,
                                                             const HuffmanTable& table) {
  r.setBitPosition(pos);
  RareCoefficient out{0, 0, 0, 0};
  const int value = table.decode(r);
  out.rc = value == 0 ? 1 : readRunLevel(value, r, out.run, out.level);
  out.pos = r.bitPosition();
  return out;
}

// The codes, weights and scan of one block's loop.
struct BlockCoding {
  const FastDctTable& next;
  const LongDctTable& longs;
  const HuffmanTable& table;
  const uint8_t* scan;
};

// The loop of one block's run/level pairs (readBlockCoefficients). MPEG-2
// has its own escape (a signed 12-bit level), dequantisation (no step
// toward zero) and mismatch control: the levels' sum parity is kept in sum
// (which starts with the DC of intra blocks), and an even sum toggles the
// lowest bit of coefficient 63 (then 63 is returned as the last position,
// so that the inverse DCT sees it). The position and window live in locals,
// so that the common codes stay in registers. Checked tests for the end of
// the data before every code, which a block starting more than
// kMaxBlockBits before it cannot reach; every code starts before the end
// and takes at most 28 bits, so the position stays within the reader's
// limit without a clamp.
template <bool Intra, bool Checked, bool Mpeg2>
inline int readBlockOf(BitBuffer& r, int16_t* coefficients, const uint16_t* qw,
                       const BlockCoding& t, int sum) {
  const uint8_t* const data = r.data();
  const uint64_t end = r.sizeBits();
  uint64_t pos = r.bitPosition();
  int valid = 0;
  uint64_t window = BitBuffer::windowAt(data, pos, valid);
  auto skip = [&](int n) {
    pos += unsigned(n);
    window <<= n;
    valid -= n;
    if (valid < 32) window = BitBuffer::windowAt(data, pos, valid);
  };
  auto done = [&](int last) {
    r.setBitPosition(pos);
    return last;
  };
  auto finish = [&](int last) {
    if (Mpeg2 && !(sum & 1)) {
      coefficients[63] ^= 1;
      last = 63;
    }
    return done(last);
  };
  auto store = [&](int at, int magnitude, bool negative) {
    if (magnitude == 0) return;
    if constexpr (Mpeg2) {
      const int v = dequantise2<Intra>(magnitude, negative, qw[at]);
      sum ^= v;
      coefficients[t.scan[at]] = int16_t(v);
    } else {
      coefficients[t.scan[at]] = dequantise<Intra>(magnitude, negative, qw[at]);
    }
  };
  // A fast-table miss: the pair in run and level, or rc 1 end of block, -1
  // damaged. Escapes and long codes, common at high rates, are read here;
  // the rest goes out of line.
  auto rare = [&](FastCoefficient f, const LongDctTable& longs, const HuffmanTable& table, int& run,
                  int& level) {
    if (f.run == FastCoefficient::kEscape) {
      const uint32_t bits = uint32_t(window >> (64 - 6 - 22)) & 0x3FFFFF;  // 22 after the code
      run = int(bits >> 16);
      if constexpr (Mpeg2) {
        const int v = int((bits >> 4) & 0xFFF);  // a signed 12-bit level
        level = v - ((v & 0x800) ? 4096 : 0);
        skip(6 + 18);
      } else {
        const int first = int((bits >> 8) & 0xFF);  // 8 bits, or 16 after 0 or 128
        if (first == 0 || first == 128) {
          level = int(bits & 0xFF) - (first ? 256 : 0);
          skip(6 + 22);
        } else {
          level = int(int8_t(uint8_t(first)));
          skip(6 + 14);
        }
      }
      return 0;
    }
    constexpr int kLongBits = LongDctTable::kPrefixBits + LongDctTable::kBits;
    const FastCoefficient g =
        longs.e[uint32_t(window >> (64 - kLongBits)) & ((1u << LongDctTable::kBits) - 1)];
    if (g.length) {
      skip(g.length);
      run = g.run;
      level = g.negative ? -g.magnitude : g.magnitude;
      return 0;
    }
    const RareCoefficient c = readRareCoefficient(r, pos, table);
    pos = c.pos;
    window = BitBuffer::windowAt(data, pos, valid);
    run = c.run;
    level = c.level;
    return c.rc;
  };
  int at = 0;
  if constexpr (!Intra) {
    int run, level;
    if (Checked && pos >= end) return done(-1);
    const FastCoefficient f = fastFirstCoefficients().e[window >> (64 - FastDctTable::kBits)];
    if (f.run >= 0) {
      skip(f.length);
      run = f.run;
      level = f.negative ? -f.magnitude : f.magnitude;
    } else if (rare(f, longCoefficients(), dctFirstHuffman, run, level) != 0) {
      return done(-1);  // the first table has no end of block
    }
    at = run;
    if (at > 63) return done(-1);
    store(at, level < 0 ? -level : level, level < 0);
  }
  for (;;) {
    if (Checked && pos >= end) return done(-1);
    const FastCoefficient f = t.next.e[window >> (64 - FastDctTable::kBits)];
    int magnitude;
    bool negative;
    if (f.run >= 0) {
      skip(f.length);
      at += f.run + 1;
      magnitude = f.magnitude;
      negative = f.negative;
    } else if (f.run == FastCoefficient::kEndOfBlock) {
      // An end of block may end at the data's last bit (the last block of
      // a stream without a sequence end code); one that needs bits past it
      // is damaged.
      skip(f.length);
      return Checked && pos > end ? done(-1) : finish(at);
    } else {
      int run, level;
      const int rc = rare(f, t.longs, t.table, run, level);
      if (rc == 1) return pos > end ? done(-1) : finish(at);
      if (rc < 0) return done(-1);
      at += run + 1;
      magnitude = level < 0 ? -level : level;
      negative = level < 0;
    }
    if (at > 63) return done(-1);
    store(at, magnitude, negative);
  }
}

// readBlockCoefficients for MPEG-2 blocks (BlockTables2, mismatch control);
// sum: the DC coefficient of an intra block, else 0.
template <bool Intra>
inline int readBlockCoefficients2(BitBuffer& r, int16_t* coefficients, const uint16_t* qw,
                                  const BlockTables2& t, int sum) {
  const BlockCoding coding{Intra ? *t.intraFast : fastNextCoefficients(),
                           Intra ? *t.intraLong : longCoefficients(),
                           Intra ? *t.intraTable : dctNextHuffman, t.scan};
  return r.hasBits(kMaxBlockBits + 64)
             ? readBlockOf<Intra, false, true>(r, coefficients, qw, coding, sum)
             : readBlockOf<Intra, true, true>(r, coefficients, qw, coding, sum);
}

// Reads the run/level pairs of one block up to its end of block, each level
// dequantised with the scan-ordered weights times the quantiser scale qw
// (ScaledWeights) and stored at its natural position in `coefficients` (the
// positions not coded are left as they are). Intra blocks start after the
// DC coefficient, which the caller sets; non-intra blocks read their first
// pair with the first coefficient table. Returns the last scan position
// read, or -1 on damaged data.
template <bool Intra>
inline int readBlockCoefficients(BitBuffer& r, int16_t* coefficients, const uint16_t* qw) {
  const BlockCoding coding{fastNextCoefficients(), longCoefficients(), dctNextHuffman,
                           kZigzag.data()};
  return r.hasBits(kMaxBlockBits + 64)
             ? readBlockOf<Intra, false, false>(r, coefficients, qw, coding, 0)
             : readBlockOf<Intra, true, false>(r, coefficients, qw, coding, 0);
}

}  // namespace cinelle
