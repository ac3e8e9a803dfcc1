/*
 * Writes a seeded, randomised interlaced MPEG-2 stream of field pictures only, together with the
 * frames a decoder should reconstruct and counters of the syntax features used. makeFieldStream
 * runs a FieldStreamEncoder: planFrames orders the I, P and B frames in coded order, each frame
 * becomes two field pictures, and each field becomes one slice per macroblock row. Each macroblock
 * is chosen, predicted or intra-coded with the FieldPixels routines, stored into its frame in
 * stream_.frames, and then written. Fields must be coded in plan order, because predictions read
 * the frames already reconstructed, including the first field of the frame being coded. SliceState
 * carries the vector, DC and quantiser predictors that writeMacroblock and updatePredictors keep
 * in step with a decoder's.
 */
#include "FieldStreamWriter.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "BitStream.h"
#include "Mpeg2Tables.h"
#include "Vlc.h"

namespace cinelle::test {

namespace {

// Written directly as the 3-bit picture_coding_type and the 2-bit field_motion_type.
constexpr int kI = 1, kP = 2, kB = 3;
constexpr int kFieldMotion = 1, k16x8Motion = 2, kDualPrime = 3;

// Deterministic on every platform (unlike the standard distributions).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // Each call advances the state by a fixed increment and mixes it, returning the upper 32 bits,
  // so one seed always gives the same sequence.
  uint32_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return uint32_t((z ^ (z >> 31)) >> 32);
  }
  // Inclusive on both ends; hi must not be below lo.
  int range(int lo, int hi) { return lo + int(next() % uint32_t(hi - lo + 1)); }
  bool chance(int percent) { return range(0, 99) < percent; }

 private:
  uint64_t state_;
};

// Collects output bytes in memory; seeking does nothing and reading returns -1, since the writer
// only appends.
class ByteWriter : public WrBitStream {
 public:
  int64_t tell() override { return int64_t(bytes.size()); }
  bool seek(StreamPos) override { return false; }
  void seekTo(int64_t) override {}
  void skip(int) override {}
  void putc(int byte) override { bytes.push_back(uint8_t(byte)); }
  int getc() override { return -1; }
  void flush() override { emitPartial(); }
  std::vector<uint8_t> bytes;
};

constexpr int RL(int run, int level) { return runLevel(run, level); }

// dct_dc_size codes for sizes 0..11, luminance and chrominance.
constexpr const char* kDcSizeLuma[12] = {"100",     "00",       "01",        "101",
                                         "110",     "1110",     "11110",     "111110",
                                         "1111110", "11111110", "111111110", "111111111"};
constexpr const char* kDcSizeChroma[12] = {"00",       "01",        "10",         "110",
                                           "1110",     "11110",     "111110",     "1111110",
                                           "11111110", "111111110", "1111111110", "1111111111"};

// Motion of a non-intra macroblock: its directions, field_motion_type, the
// vectors [r][s] (r: first or second vector, s: forward or backward), their
// reference field parities, and for dual prime the differential and the
// derived vector for the opposite-parity field.
struct Motion {
  // Each direction is either used or not; a B macroblock may use both.
  bool forward = false, backward = false;
  int type = kFieldMotion;
  Vector mv[2][2];
  int select[2][2] = {};
  // Set only for dual prime; each dmv component lies in -1..1.
  Vector dmv, derived;
};

struct Macroblock {
  // A skipped macroblock is never written and only counted in the next address increment; noMotion
  // is written without the forward flag.
  bool intra = false, skipped = false, quant = false, noMotion = false;
  int quantCode = 0;
  Motion motion;
  Vector concealment;
  int concealmentSelect = 0;
  // Bit 5 - b marks block b as coded, e.g. only Cr coded gives 1 and only the first luma block
  // gives 32.
  int cbp = 0;
  std::array<BlockLevels, 6> blocks;
};

// One field picture being coded.
struct FieldPicture {
  int type = kI;
  int parity = 0;
  bool second = false;
  // In this field every vector selects the opposite parity, and skip, no-motion and dual prime are
  // never chosen.
  bool firstFieldOnly = false;  // the P field of an I frame
  int temporalReference = 0;
  // Directions the picture does not use keep 15.
  int fcode[2][2] = {{15, 15}, {15, 15}};
  // 0..2, i.e. intra_dc_precision 8..10.
  int dcPrecision = 0;
  bool concealment = false, nonLinear = false, intraVlc = false, alternate = false;
  int quantCode = 4;
  // past and future point into stream_.frames; current is the frame being reconstructed, source
  // the synthetic picture.
  const Frame420* past = nullptr;
  const Frame420* future = nullptr;
  Frame420* current = nullptr;
  const Frame420* source = nullptr;
};

// Predictors carried from macroblock to macroblock within a slice.
struct SliceState {
  Vector pmv[2][2];
  int dcPred[3] = {};
  int quantCode = 0;
  // Read by chooseSkip in B fields: previous is the motion of the last coded macroblock of the
  // slice.
  bool havePrevious = false, previousIntra = false;
  Motion previous;
};

// A frame in coded order and where it sits.
struct FramePlan {
  int display = 0;
  int type = kI;
  int past = -1, future = -1;
  bool gopStart = false, closedGop = false;
  int gopFirstDisplay = 0;
};

// Reference frames sit at multiples of bFrames + 1, each followed in coded order by the B frames
// before it. One extra frame is added when there are B frames, so the last ones have a future
// reference. E.g. 1 GOP of 6 with 2 B frames gives I0 P3 B1 B2 P6 B4 B5; the final frame is P even
// at a GOP boundary.
std::vector<FramePlan> planFrames(const FieldStreamOptions& o) {
  const int m = o.bFrames + 1;
  const int total = o.gops * o.gopFrames + (o.bFrames > 0 ? 1 : 0);
  std::vector<FramePlan> plan;
  int previousRef = -1, gopFirst = 0;
  for (int r = 0; r < total; r += m) {
    FramePlan ref;
    ref.display = r;
    ref.type = (r % o.gopFrames == 0 && r != total - 1) || r == 0 ? kI : kP;
    ref.past = previousRef;
    if (ref.type == kI) {
      gopFirst = previousRef < 0 ? r : previousRef + 1;
      ref.gopStart = true;
      ref.closedGop = gopFirst == r;
    }
    ref.gopFirstDisplay = gopFirst;
    plan.push_back(ref);
    // No B frames precede the first reference.
    for (int b = previousRef + 1; previousRef >= 0 && b < r; ++b) {
      FramePlan bp;
      bp.display = b;
      bp.type = kB;
      bp.past = previousRef;
      bp.future = r;
      bp.gopFirstDisplay = gopFirst;
      plan.push_back(bp);
    }
    previousRef = r;
  }
  return plan;
}

void checkOptions(const FieldStreamOptions& o) {
  // A height that is a multiple of 32 gives each field whole 16-line macroblock rows.
  if (o.width < 32 || o.width > 720 || o.width % 16 || o.height < 64 || o.height > 576 ||
      o.height % 32)
    throw std::invalid_argument("the size must be a multiple of 16 x 32, at most 720 x 576");
  // A GOP length that is a multiple of bFrames + 1 makes every GOP start land on a reference
  // frame.
  if (o.gops < 1 || o.bFrames < 0 || o.gopFrames < 1 || o.gopFrames % (o.bFrames + 1))
    throw std::invalid_argument("the GOP length must be a multiple of the B frames + 1");
  if (o.dualPrime && o.bFrames)
    throw std::invalid_argument("dual prime is only used in streams without B frames");
}

class FieldStreamEncoder {
 public:
  explicit FieldStreamEncoder(const FieldStreamOptions& o) : o_(o), random_(o.seed) {}
  FieldStream run();

 private:
  // Stream layers.
  void writeSequenceHeader();
  void writeGopHeader(const FramePlan& f);
  void encodeFrame(const FramePlan& f);
  FieldPicture chooseField(const FramePlan& f, int index, int parity);
  void writePictureHeader(const FieldPicture& p);
  void encodeField(FieldPicture& p);
  void encodeSlice(FieldPicture& p, int row);

  // Macroblock decisions and coding.
  Macroblock chooseMacroblock(const FieldPicture& p, SliceState& s, int x, int y, bool edge,
                              bool forceSkip);
  bool chooseSkip(const FieldPicture& p, const SliceState& s, int x, int y, bool edge,
                  Macroblock& mb);
  Motion chooseMotion(const FieldPicture& p, int x, int y);
  bool chooseDualPrime(const FieldPicture& p, int x, int y, Motion& m);
  Vector pickVector(const FieldPicture& p, int dir, int x, int y, int h);
  bool motionInside(const FieldPicture& p, const Motion& m, int x, int y) const;
  FieldRef referenceField(const FieldPicture& p, int dir, int parity) const;
  MacroblockSamples predict(const FieldPicture& p, const Motion& m, int x, int y) const;
  QuantParams quantParams(const FieldPicture& p, bool intra, int quantCode) const;
  MacroblockSamples codeIntra(const FieldPicture& p, Macroblock& mb, int x, int y);
  MacroblockSamples codeResidual(const FieldPicture& p, Macroblock& mb,
                                 const MacroblockSamples& pred, int x, int y, bool dropResidual);
  void addTestCoefficients(BlockLevels& b, const QuantParams& q);

  // Macroblock syntax.
  void writeMacroblock(const FieldPicture& p, SliceState& s, const Macroblock& mb, int increment);
  void writeMotionVectors(const FieldPicture& p, SliceState& s, const Motion& m, int dir);
  void writeVector(const int fcode[2], Vector& pmv, Vector v, const Vector* dmv);
  void writeMotionComponent(int fcode, int prediction, int value);
  void writeIntraBlock(const FieldPicture& p, SliceState& s, int b, const BlockLevels& levels);
  void writeNonIntraBlock(const BlockLevels& levels);
  void writeCoefficients(const HuffmanTable& first, const HuffmanTable& next,
                         const BlockLevels& levels, int start);
  void writeCoefficient(const HuffmanTable& t, int run, int level);
  void countMacroblock(const FieldPicture& p, const Macroblock& mb, bool forward, bool backward,
                       bool pattern);
  void updatePredictors(const FieldPicture& p, SliceState& s, const Macroblock& mb);

  void count(const std::string& what, long n = 1) { stream_.coverage[what] += n; }

  FieldStreamOptions o_;
  Random random_;
  ByteWriter w_;
  FieldStream stream_;
};

FieldStream FieldStreamEncoder::run() {
  checkOptions(o_);
  const std::vector<FramePlan> plan = planFrames(o_);
  // Given valid options the plan holds each display index exactly once, so frames are indexed by
  // display number.
  stream_.frames.resize(plan.size());
  for (const FramePlan& f : plan) {
    if (f.gopStart) {
      // The sequence header is repeated before every GOP.
      writeSequenceHeader();
      writeGopHeader(f);
    }
    encodeFrame(f);
  }
  // Ends the stream with a start code, then flushes the pending bits before the bytes are moved
  // out.
  w_.putStartCode(0xB7);
  w_.flush();
  stream_.bytes = std::move(w_.bytes);
  count("frames", long(plan.size()));
  return std::move(stream_);
}

// Sequence header and sequence extension: 4:3, 25 frames/s, 15 Mbit/s,
// the largest VBV buffer of Main Level, Main Profile at Main Level,
// interlaced, 4:2:0.
void FieldStreamEncoder::writeSequenceHeader() {
  w_.putStartCode(0xB3);
  w_.putBits(12, uint32_t(o_.width));
  w_.putBits(12, uint32_t(o_.height));
  w_.putBits(4, 2);
  w_.putBits(4, 3);
  // The bit rate is in units of 400 bit/s: 37500.
  w_.putBits(18, 15000000 / 400);
  w_.putBit(1);
  w_.putBits(10, 112);
  w_.putBits(3, 0);  // constrained_parameters_flag, no matrices
  w_.putStartCode(0xB5);
  w_.putBits(4, 1);
  w_.putBits(8, 0x48);
  w_.putBit(0);       // progressive_sequence
  w_.putBits(2, 1);   // 4:2:0
  w_.putBits(4, 0);   // size extensions
  w_.putBits(12, 0);  // bit_rate_extension
  w_.putBit(1);
  w_.putBits(8, 0);  // vbv_buffer_size_extension
  w_.putBit(0);      // low_delay
  w_.putBits(7, 0);  // frame rate extension
}

void FieldStreamEncoder::writeGopHeader(const FramePlan& f) {
  // Time code at 25 frames/s from the GOP's first display frame, e.g. frame 4000 gives 160 s, i.e.
  // 0 h 2 min 40 s, frame 0.
  const int frame = f.gopFirstDisplay, seconds = frame / 25;
  w_.putStartCode(0xB8);
  w_.putBit(0);
  w_.putBits(5, uint32_t(seconds / 3600));
  w_.putBits(6, uint32_t(seconds / 60 % 60));
  w_.putBit(1);
  w_.putBits(6, uint32_t(seconds % 60));
  w_.putBits(6, uint32_t(frame % 25));
  w_.putBit(f.closedGop ? 1 : 0);
  w_.putBit(0);
  count(f.closedGop ? "closed GOP" : "open GOP");
}

void FieldStreamEncoder::encodeFrame(const FramePlan& f) {
  Frame420& current = stream_.frames[size_t(f.display)];
  // The frame is reset before either field is coded; the second field of a P frame then reads the
  // first field stored here.
  current = Frame420(o_.width, o_.height);
  const Frame420 source = sourceFrame(o_.width, o_.height, f.display);
  // The second field always has the opposite parity of the first.
  const int first = o_.topFieldFirst ? 0 : 1;
  bool iThenP = false;
  for (int k = 0; k < 2; ++k) {
    FieldPicture p = chooseField(f, k, k == 0 ? first : 1 - first);
    p.current = &current;
    p.source = &source;
    iThenP = iThenP || (f.type == kI && p.type == kP);
    writePictureHeader(p);
    encodeField(p);
  }
  count(f.type == kI   ? (iThenP ? "I frame as I and P fields" : "I frame as two I fields")
        : f.type == kP ? "P frame"
                       : "B frame");
}

// The order of the random draws fixes the stream for a seed: adding or moving a draw changes every
// later choice.
FieldPicture FieldStreamEncoder::chooseField(const FramePlan& f, int index, int parity) {
  FieldPicture p;
  p.parity = parity;
  p.second = index == 1;
  p.type = f.type;
  if (f.type == kI && p.second && random_.chance(50)) {
    p.type = kP;
    p.firstFieldOnly = true;
  }
  // Relative to the GOP's first display frame, e.g. with gopFirst 4, frame 6 gets 2 and its
  // earlier B frame 4 gets 0.
  p.temporalReference = f.display - f.gopFirstDisplay;
  p.past = f.past >= 0 ? &stream_.frames[size_t(f.past)] : nullptr;
  p.future = f.future >= 0 ? &stream_.frames[size_t(f.future)] : nullptr;
  p.dcPrecision = random_.range(0, 2);
  p.nonLinear = random_.chance(50);
  p.intraVlc = random_.chance(50);
  p.alternate = random_.chance(50);
  p.concealment = p.type == kI && random_.chance(50);
  p.quantCode = random_.range(2, 16);
  for (int dir = 0; dir < 2; ++dir) {
    const bool used = dir == 0 ? (p.type != kI || p.concealment) : p.type == kB;
    if (!used) continue;
    p.fcode[dir][0] = random_.range(1, 5);
    p.fcode[dir][1] = random_.range(1, 4);
  }
  count(std::string("intra_dc_precision ") + std::to_string(8 + p.dcPrecision));
  count(std::string("q_scale_type ") + (p.nonLinear ? "1" : "0"));
  count(std::string("intra_vlc_format ") + (p.intraVlc ? "1" : "0"));
  count(std::string("alternate_scan ") + (p.alternate ? "1" : "0"));
  count(std::string(parity ? "bottom" : "top") + (p.second ? " second field" : " first field"));
  if (p.concealment) count("concealment motion vectors");
  return p;
}

void FieldStreamEncoder::writePictureHeader(const FieldPicture& p) {
  w_.putStartCode(0x00);
  w_.putBits(10, uint32_t(p.temporalReference));
  w_.putBits(3, uint32_t(p.type));
  w_.putBits(16, 0xFFFF);
  if (p.type != kI) w_.putBits(4, 7);  // full_pel_forward_vector, forward_f_code
  if (p.type == kB) w_.putBits(4, 7);
  w_.putBit(0);
  w_.putStartCode(0xB5);
  w_.putBits(4, 8);
  for (const auto& dir : p.fcode)
    for (int f : dir) w_.putBits(4, uint32_t(f));
  w_.putBits(2, uint32_t(p.dcPrecision));
  // picture_structure: 1 for the top field, 2 for the bottom.
  w_.putBits(2, p.parity == 0 ? 1 : 2);
  w_.putBits(2, 0);  // top_field_first, frame_pred_frame_dct
  w_.putBit(p.concealment);
  w_.putBit(p.nonLinear);
  w_.putBit(p.intraVlc);
  w_.putBit(p.alternate);
  w_.putBits(4,
             0);  // repeat_first_field, chroma_420_type, progressive_frame, composite_display_flag
  count(p.type == kI ? "I field" : p.type == kP ? "P field" : "B field");
}

void FieldStreamEncoder::encodeField(FieldPicture& p) {
  // One slice per field macroblock row, e.g. height 576 gives 288 field lines and 18 slices.
  for (int row = 0; row < o_.height / 32; ++row) encodeSlice(p, row);
}

void resetDcPredictors(const FieldPicture& p, SliceState& s) {
  // The reset value is 1 << (7 + precision), 128 at precision 0 and 512 at precision 2, in the
  // same units as the DC level.
  for (int& d : s.dcPred) d = 1 << (7 + p.dcPrecision);
}

// One slice per macroblock row (as Main Profile wants), now and then on a
// quantiser of its own.
void FieldStreamEncoder::encodeSlice(FieldPicture& p, int row) {
  SliceState s;
  // 30% of slices draw their own code in 1..31; the rest take the picture's.
  s.quantCode = random_.chance(30) ? random_.range(1, 31) : p.quantCode;
  resetDcPredictors(p, s);
  // slice_vertical_position counts from 1.
  w_.putStartCode(row + 1);
  w_.putBits(5, uint32_t(s.quantCode));
  w_.putBit(0);
  const int mbWidth = o_.width / 16, y = row * 16;
  // A run of skipped macroblocks long enough for the address escape.
  const bool skipRun = p.type == kP && !p.firstFieldOnly && mbWidth > 35 && random_.chance(10);
  int pending = 0;
  for (int mx = 0; mx < mbWidth; ++mx) {
    const bool edge = mx == 0 || mx == mbWidth - 1;
    const Macroblock mb = chooseMacroblock(p, s, mx * 16, y, edge, skipRun && !edge);
    if (mb.skipped) {
      ++pending;
      count(p.type == kP ? "skipped in P field" : "skipped in B field");
    } else {
      // An increment above 33 needs the escape, so pending >= 33 is counted.
      if (pending >= 33) count("address escape");
      writeMacroblock(p, s, mb, pending + 1);
      pending = 0;
    }
    // Runs for skipped macroblocks too, so their predictor resets match a decoder's.
    updatePredictors(p, s, mb);
  }
}

Macroblock FieldStreamEncoder::chooseMacroblock(const FieldPicture& p, SliceState& s, int x, int y,
                                                bool edge, bool forceSkip) {
  Macroblock mb;
  mb.quantCode = s.quantCode;
  MacroblockSamples recon;
  // One draw picks the case: in a P field 0..9 is intra, 10..23 tries a skip, and the rest, or a
  // refused skip, is inter.
  const int r = random_.range(0, 99);
  const int intraPercent = p.type == kI ? 100 : p.firstFieldOnly ? 15 : p.type == kP ? 10 : 8;
  if ((forceSkip || (r >= intraPercent && r < intraPercent + 14)) &&
      chooseSkip(p, s, x, y, edge, mb)) {
    recon = predict(p, mb.motion, x, y);
  } else if (r < intraPercent) {
    mb.intra = true;
    if (random_.chance(12)) {
      mb.quant = true;
      mb.quantCode = random_.range(1, 31);
    }
    recon = codeIntra(p, mb, x, y);
  } else {
    if (p.type == kP && !p.firstFieldOnly && random_.chance(12)) {
      mb.noMotion = true;  // zero vector from the field of the same parity
      mb.motion.forward = true;
      mb.motion.select[0][0] = p.parity;
    } else {
      mb.motion = chooseMotion(p, x, y);
    }
    if (random_.chance(12)) {
      mb.quant = true;
      mb.quantCode = random_.range(1, 31);
    }
    const MacroblockSamples pred = predict(p, mb.motion, x, y);
    // The residual is dropped in 20% of motion-compensated macroblocks; a no-motion one keeps it,
    // as it needs a coded block.
    recon = codeResidual(p, mb, pred, x, y, !mb.noMotion && random_.chance(20));
    // With nothing coded the reconstruction is the prediction, so the quantiser change is
    // discarded and the slice's code kept.
    if (mb.cbp == 0) {
      mb.quant = false;
      mb.quantCode = s.quantCode;
    }
  }
  // Stored before writing, so later macroblocks and fields predict from the reconstruction, never
  // from the source.
  storeFieldMacroblock(*p.current, p.parity, x, y, recon);
  return mb;
}

// Field prediction from the fields of the same parity in every direction.
bool sameParityField(const FieldPicture& p, const Motion& m) {
  return m.type == kFieldMotion && (!m.forward || m.select[0][0] == p.parity) &&
         (!m.backward || m.select[0][1] == p.parity);
}

// A skipped macroblock: in P fields the zero vector from the field of the
// same parity, in B fields the previous macroblock's prediction, which must
// then lie inside the references here too. Decoders read a skipped B
// macroblock as field prediction from the same parity with the vector
// predictors (ffmpeg does): only after such a macroblock, whose vectors are
// the predictors, do all of them repeat the previous prediction.
bool FieldStreamEncoder::chooseSkip(const FieldPicture& p, const SliceState& s, int x, int y,
                                    bool edge, Macroblock& mb) {
  if (edge || p.type == kI || p.firstFieldOnly) return false;
  if (p.type == kP) {
    mb.motion = Motion{};
    mb.motion.forward = true;
    mb.motion.select[0][0] = p.parity;
  } else {
    if (!s.havePrevious || s.previousIntra || !sameParityField(p, s.previous) ||
        !motionInside(p, s.previous, x, y))
      return false;
    mb.motion = s.previous;
  }
  mb.skipped = true;
  return true;
}

Motion FieldStreamEncoder::chooseMotion(const FieldPicture& p, int x, int y) {
  Motion m;
  if (p.type == kP) {
    m.forward = true;
  } else {
    // 0 is forward only, 1 backward only, 2 bidirectional.
    const int d = random_.range(0, 2);
    m.forward = d != 1;
    m.backward = d != 0;
  }
  // A failed dual-prime search falls through to field or 16x8 motion with fresh draws.
  if (p.type == kP && o_.dualPrime && !p.firstFieldOnly && random_.chance(25) &&
      chooseDualPrime(p, x, y, m))
    return m;
  m.type = random_.chance(30) ? k16x8Motion : kFieldMotion;
  for (int dir = 0; dir < 2; ++dir) {
    if (!(dir == 0 ? m.forward : m.backward)) continue;
    for (int r = 0; r < (m.type == k16x8Motion ? 2 : 1); ++r) {
      // The P field of an I frame predicts from the first field only.
      m.select[r][dir] = p.firstFieldOnly ? 1 - p.parity : random_.range(0, 1);
      m.mv[r][dir] = m.type == k16x8Motion ? pickVector(p, dir, x, y + 8 * r, 8)
                                           : pickVector(p, dir, x, y, 16);
    }
  }
  return m;
}

bool FieldStreamEncoder::chooseDualPrime(const FieldPicture& p, int x, int y, Motion& m) {
  // Up to 8 tries; each draws a new vector and differential, and the zero-vector fallback of
  // pickVector keeps the same-parity vector inside.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const Vector v = pickVector(p, 0, x, y, 16);
    const Vector dmv{random_.range(-1, 1), random_.range(-1, 1)};
    // The opposite-parity vector: half the vector, the differential, and
    // the half-line shift between the fields.
    const Vector derived{((v.x + (v.x > 0)) >> 1) + dmv.x,
                         ((v.y + (v.y > 0)) >> 1) + dmv.y + (p.parity == 0 ? -1 : 1)};
    if (!vectorInside(x, y, 16, 16, derived, o_.width, o_.height / 2)) continue;
    m.type = kDualPrime;
    m.mv[0][0] = v;
    m.dmv = dmv;
    m.derived = derived;
    return true;
  }
  return false;
}

// A vector within the f_code's range that keeps the w x h block at field
// position (x, y) inside the field: half the time a small one.
Vector FieldStreamEncoder::pickVector(const FieldPicture& p, int dir, int x, int y, int h) {
  // A vector lies in -16f..16f-1 half samples, e.g. f_code 3 gives f = 4 and -64..63.
  const int fx = 1 << (p.fcode[dir][0] - 1), fy = 1 << (p.fcode[dir][1] - 1);
  const int fieldHeight = o_.height / 2;
  // The bounds keep the integer displacement inside the field (e.g. at x = 0 no negative x), but
  // not the extra half-sample column or the chroma block, which vectorInside then checks.
  const int loX = std::max(-16 * fx, -2 * x), hiX = std::min(16 * fx - 1, 2 * (o_.width - 16 - x));
  const int loY = std::max(-16 * fy, -2 * y),
            hiY = std::min(16 * fy - 1, 2 * (fieldHeight - h - y));
  for (int attempt = 0; attempt < 8; ++attempt) {
    Vector v;
    if (random_.chance(50)) {
      v.x = std::clamp(random_.range(-6, 6), loX, hiX);
      v.y = std::clamp(random_.range(-4, 4), loY, hiY);
    } else {
      v.x = random_.range(loX, hiX);
      v.y = random_.range(loY, hiY);
    }
    if (vectorInside(x, y, 16, h, v, o_.width, fieldHeight)) return v;
  }
  // After 8 failures the zero vector, inside whenever the block itself is.
  return {};
}

bool FieldStreamEncoder::motionInside(const FieldPicture&, const Motion& m, int x, int y) const {
  const int fieldHeight = o_.height / 2;
  for (int dir = 0; dir < 2; ++dir) {
    if (!(dir == 0 ? m.forward : m.backward)) continue;
    if (m.type == k16x8Motion) {
      if (!vectorInside(x, y, 16, 8, m.mv[0][dir], o_.width, fieldHeight) ||
          !vectorInside(x, y + 8, 16, 8, m.mv[1][dir], o_.width, fieldHeight))
        return false;
    } else if (!vectorInside(x, y, 16, 16, m.mv[0][dir], o_.width, fieldHeight)) {
      return false;
    }
    // Dual prime also reads the opposite-parity field through the derived vector.
    if (m.type == kDualPrime && !vectorInside(x, y, 16, 16, m.derived, o_.width, fieldHeight))
      return false;
  }
  return true;
}

// The reference field of a direction and parity: in the second field of a P
// frame the opposite parity is the first field of the same frame.
FieldRef FieldStreamEncoder::referenceField(const FieldPicture& p, int dir, int parity) const {
  if (p.type == kP && p.second && parity != p.parity) return {p.current, parity};
  return {dir == 0 ? p.past : p.future, parity};
}

MacroblockSamples FieldStreamEncoder::predict(const FieldPicture& p, const Motion& m, int x,
                                              int y) const {
  MacroblockSamples out;
  bool have = false;
  for (int dir = 0; dir < 2; ++dir) {
    if (!(dir == 0 ? m.forward : m.backward)) continue;
    MacroblockSamples one;
    // Dual prime occurs only in P fields, so only the forward pass reaches it; it averages the
    // same-parity and derived opposite-parity predictions.
    if (m.type == kDualPrime) {
      predictRows(referenceField(p, 0, p.parity), x, y, 0, 16, m.mv[0][0], one);
      MacroblockSamples opposite;
      predictRows(referenceField(p, 0, 1 - p.parity), x, y, 0, 16, m.derived, opposite);
      averageInto(one, opposite);
    } else if (m.type == k16x8Motion) {
      predictRows(referenceField(p, dir, m.select[0][dir]), x, y, 0, 8, m.mv[0][dir], one);
      predictRows(referenceField(p, dir, m.select[1][dir]), x, y, 8, 8, m.mv[1][dir], one);
    } else {
      predictRows(referenceField(p, dir, m.select[0][dir]), x, y, 0, 16, m.mv[0][dir], one);
    }
    // A second direction is averaged into the first, giving the bidirectional prediction.
    if (have)
      averageInto(out, one);
    else
      out = one;
    have = true;
  }
  return out;
}

QuantParams FieldStreamEncoder::quantParams(const FieldPicture& p, bool intra,
                                            int quantCode) const {
  QuantParams q;
  q.intra = intra;
  q.scale = quantiserScale(quantCode, p.nonLinear);
  // 8 >> precision: precision 0, 1, 2 gives multipliers 8, 4, 2.
  q.dcMultiplier = 8 >> p.dcPrecision;
  q.alternate = p.alternate;
  return q;
}

MacroblockSamples FieldStreamEncoder::codeIntra(const FieldPicture& p, Macroblock& mb, int x,
                                                int y) {
  const MacroblockSamples source = fieldMacroblock(*p.source, p.parity, x, y);
  const QuantParams q = quantParams(p, true, mb.quantCode);
  MacroblockSamples recon;
  for (int b = 0; b < 6; ++b) {
    mb.blocks[size_t(b)] = quantiseBlock(blockOf(source, b), q);
    bool mismatch = false;
    // Intra reconstruction is the inverse transform itself, saturated by setBlock.
    setBlock(recon, b, reconstructBlock(mb.blocks[size_t(b)], q, mismatch));
    if (mismatch) count("mismatch control");
  }
  if (p.concealment) {
    // The concealment vector is only written; reconstruction does not use it.
    mb.concealment = pickVector(p, 0, x, y, 16);
    mb.concealmentSelect = random_.range(0, 1);
  }
  return recon;
}

// The residual of the source against the prediction, coded block by block
// (or dropped: a macroblock without coded blocks); a no-motion macroblock
// needs one coded block.
MacroblockSamples FieldStreamEncoder::codeResidual(const FieldPicture& p, Macroblock& mb,
                                                   const MacroblockSamples& pred, int x, int y,
                                                   bool drop) {
  const MacroblockSamples source = fieldMacroblock(*p.source, p.parity, x, y);
  const QuantParams q = quantParams(p, false, mb.quantCode);
  MacroblockSamples recon = pred;
  mb.cbp = 0;
  for (int b = 0; b < 6; ++b) {
    const std::array<int16_t, 64> s = blockOf(source, b), pr = blockOf(pred, b);
    std::array<int16_t, 64> residual{};
    for (size_t i = 0; i < 64; ++i) residual[i] = int16_t(s[i] - pr[i]);
    BlockLevels levels = drop ? BlockLevels{} : quantiseBlock(residual, q);
    if (!drop && random_.chance(2)) addTestCoefficients(levels, q);
    // Only when all five earlier blocks are uncoded is Cr forced to carry DC level 1, so a
    // no-motion macroblock always has a coded block.
    if (mb.noMotion && b == 5 && mb.cbp == 0 && !levels.any()) levels.level[0] = 1;
    if (!levels.any()) continue;
    mb.blocks[size_t(b)] = levels;
    mb.cbp |= 1 << (5 - b);
    bool mismatch = false;
    const std::array<int16_t, 64> r = reconstructBlock(levels, q, mismatch);
    if (mismatch) count("mismatch control");
    std::array<int16_t, 64> sum{};
    // The reconstruction adds the decoded residual, not the source, so it matches what a decoder
    // produces.
    for (size_t i = 0; i < 64; ++i) sum[i] = int16_t(pr[i] + r[i]);
    setBlock(recon, b, sum);
  }
  return recon;
}

// Coefficients no table holds: a large level near the start, or a lone one
// after a run of more than 31 zeros.
void FieldStreamEncoder::addTestCoefficients(BlockLevels& b, const QuantParams& q) {
  const int sign = random_.chance(50) ? -1 : 1;
  const int at = random_.range(0, 5);
  // Above 40 no table holds the level, so escape is forced; the cap from largestLevel avoids
  // saturation.
  if (random_.chance(50) && largestLevel(at, q) > 41) {
    b.level[size_t(at)] = sign * random_.range(41, std::min(400, largestLevel(at, q)));
  } else {
    // Clearing positions 20..62 puts at least 43 zeros before the lone level at 63.
    std::fill(b.level.begin() + 20, b.level.end(), 0);
    b.level[63] = sign;
  }
}

int macroblockTypeValue(int pictureType, bool intra, bool quant, bool forward, bool backward,
                        bool pattern) {
  // The first value whose flags match exactly; a combination the picture type lacks throws.
  for (int v = 0; v < 16; ++v) {
    const MacroblockTypeFlags* f = macroblockTypeFlags(pictureType, v);
    if (f && f->intra == intra && f->quant == quant && f->motionForward == forward &&
        f->motionBackward == backward && f->pattern == pattern)
      return v;
  }
  throw std::logic_error("no macroblock_type for these flags");
}

void FieldStreamEncoder::writeMacroblock(const FieldPicture& p, SliceState& s, const Macroblock& mb,
                                         int increment) {
  writeAddressIncrement(w_, increment);
  // A no-motion macroblock's type carries no forward flag, so neither motion type nor vectors are
  // written.
  const bool forward = !mb.intra && mb.motion.forward && !mb.noMotion;
  const bool backward = !mb.intra && mb.motion.backward;
  const bool pattern = !mb.intra && mb.cbp != 0;
  macroblockTypeTable(p.type)->encode(
      w_, macroblockTypeValue(p.type, mb.intra, mb.quant, forward, backward, pattern));
  if (forward || backward) w_.putBits(2, uint32_t(mb.motion.type));
  if (mb.quant) w_.putBits(5, uint32_t(mb.quantCode));
  if (forward) writeMotionVectors(p, s, mb.motion, 0);
  if (mb.intra && p.concealment) {
    w_.putBit(mb.concealmentSelect);
    // Concealment vectors use the forward f_code and predictor; both forward predictors then hold
    // the vector.
    writeVector(p.fcode[0], s.pmv[0][0], mb.concealment, nullptr);
    s.pmv[1][0] = s.pmv[0][0];
  }
  if (backward) writeMotionVectors(p, s, mb.motion, 1);
  // A marker bit follows the concealment vector.
  if (mb.intra && p.concealment) w_.putBit(1);
  if (pattern) cbpHuffman.encode(w_, mb.cbp);
  // Intra macroblocks write all six blocks; others only those flagged in cbp.
  for (int b = 0; b < 6; ++b) {
    if (mb.intra)
      writeIntraBlock(p, s, b, mb.blocks[size_t(b)]);
    else if (mb.cbp & (1 << (5 - b)))
      writeNonIntraBlock(mb.blocks[size_t(b)]);
  }
  countMacroblock(p, mb, forward, backward, pattern);
}

void FieldStreamEncoder::countMacroblock(const FieldPicture& p, const Macroblock& mb, bool forward,
                                         bool backward, bool pattern) {
  if (mb.quant) count("quantiser_scale_code change");
  if (mb.intra) {
    if (p.type != kI) count("intra in P or B field");
    return;
  }
  if (mb.noMotion) count("no motion in P field");
  if (!pattern) count("predicted, not coded");
  if (p.type == kB)
    count(forward && backward ? "bidirectional" : forward ? "forward only" : "backward only");
  // Indexed by field_motion_type 1..3.
  const char* type[] = {"", "field prediction", "16x8 prediction", "dual prime"};
  if (forward || backward) count(type[mb.motion.type]);
  for (int dir = 0; dir < 2; ++dir) {
    // Dual prime has no field select, so no parity is counted.
    if (mb.motion.type == kDualPrime || !(dir == 0 ? forward : backward)) continue;
    for (int r = 0; r < (mb.motion.type == k16x8Motion ? 2 : 1); ++r) {
      const bool same = mb.motion.select[r][dir] == p.parity;
      count(same ? "same-parity reference" : "opposite-parity reference");
      if (p.type == kP && p.second && !same) count("from the first field of the same frame");
    }
  }
}

// motion_vectors(s) of a field picture: one vector (field, dual prime) or
// two (16x8), each with its field select but for dual prime.
void FieldStreamEncoder::writeMotionVectors(const FieldPicture& p, SliceState& s, const Motion& m,
                                            int dir) {
  if (m.type == k16x8Motion) {
    // Each 16x8 vector is predicted from its own predictor; a single vector updates both, so
    // either can predict the next macroblock.
    for (int r = 0; r < 2; ++r) {
      w_.putBit(m.select[r][dir]);
      writeVector(p.fcode[dir], s.pmv[r][dir], m.mv[r][dir], nullptr);
    }
    return;
  }
  if (m.type != kDualPrime) w_.putBit(m.select[0][dir]);
  writeVector(p.fcode[dir], s.pmv[0][dir], m.mv[0][dir], m.type == kDualPrime ? &m.dmv : nullptr);
  s.pmv[1][dir] = s.pmv[0][dir];
}

void FieldStreamEncoder::writeVector(const int fcode[2], Vector& pmv, Vector v, const Vector* dmv) {
  // A differential of 0 is written as '0', +1 as '10', -1 as '11'.
  const auto writeDmv = [this](int d) { d == 0 ? w_.putBits(1, 0) : w_.putBits(2, d > 0 ? 2 : 3); };
  writeMotionComponent(fcode[0], pmv.x, v.x);
  if (dmv) writeDmv(dmv->x);
  writeMotionComponent(fcode[1], pmv.y, v.y);
  if (dmv) writeDmv(dmv->y);
  // The predictor becomes the full vector, also for dual prime.
  pmv = v;
}

// The difference to the prediction, taken modulo the f_code's range, as a
// motion code and residual.
void FieldStreamEncoder::writeMotionComponent(int fcode, int prediction, int value) {
  const int f = 1 << (fcode - 1);
  int delta = value - prediction;
  // Vectors and predictors lie in -16f..16f-1, so one wrap brings the difference back, e.g. f = 1,
  // prediction 10, value -10: -20 becomes 12.
  if (delta < -16 * f) {
    delta += 32 * f;
    count("vector prediction wraps");
  } else if (delta > 16 * f - 1) {
    delta -= 32 * f;
    count("vector prediction wraps");
  }
  if (delta == 0) {
    mvHuffman.encode(w_, 0);
    return;
  }
  const int a = std::abs(delta) - 1;
  // E.g. f = 4, delta -7: a = 6 gives motion code -2 and residual 2 in 2 bits; f = 1 writes no
  // residual.
  const int code = a / f + 1;
  mvHuffman.encode(w_, delta < 0 ? -code : code);
  if (f > 1) w_.putBits(fcode - 1, uint32_t(a % f));
}

void FieldStreamEncoder::writeIntraBlock(const FieldPicture& p, SliceState& s, int b,
                                         const BlockLevels& levels) {
  const int c = b < 4 ? 0 : b - 3;
  const int diff = levels.level[0] - s.dcPred[c];
  // The predictor becomes this block's level, so the next block of the same component codes its
  // difference.
  s.dcPred[c] = levels.level[0];
  int size = 0;
  while (std::abs(diff) >> size) ++size;
  const char* code = c == 0 ? kDcSizeLuma[size] : kDcSizeChroma[size];
  const HuffmanCode row = codeRow(code, size);
  w_.putBits(int(row.length), row.code);
  // Negative differences are coded as diff + 2^size - 1: -5 gives 2 ('010'), +5 gives '101'.
  if (size) w_.putBits(size, uint32_t(diff > 0 ? diff : diff + (1 << size) - 1));
  if (size > 8) count("DC size above 8");
  // After the DC, the intra AC coefficients use one table, chosen by intra_vlc_format, for every
  // coefficient.
  const HuffmanTable& t = p.intraVlc ? intraVlcHuffman : dctNextHuffman;
  writeCoefficients(t, t, levels, 1);
  t.encode(w_, 0);
}

void FieldStreamEncoder::writeNonIntraBlock(const BlockLevels& levels) {
  // Non-intra blocks run/level code from scan position 0, the first coefficient through its own
  // table.
  writeCoefficients(dctFirstHuffman, dctNextHuffman, levels, 0);
  dctNextHuffman.encode(w_, 0);
}

void FieldStreamEncoder::writeCoefficients(const HuffmanTable& first, const HuffmanTable& next,
                                           const BlockLevels& levels, int start) {
  int run = 0;
  bool isFirst = true;
  // run counts zeros since the last non-zero level; trailing zeros are not written.
  for (int i = start; i < 64; ++i) {
    const int level = levels.level[size_t(i)];
    if (level == 0) {
      ++run;
      continue;
    }
    writeCoefficient(isFirst ? first : next, run, level);
    isFirst = false;
    run = 0;
  }
}

// A run/level pair by its code and sign, or in the escape form.
void FieldStreamEncoder::writeCoefficient(const HuffmanTable& t, int run, int level) {
  const int magnitude = std::abs(level);
  uint32_t code = 0, length = 0;
  // The table is used only for magnitudes up to 40 with a code; the bit after the code is 1 for a
  // negative level.
  if (magnitude <= 40 && RL(run, magnitude) != kDctEscape &&
      t.lookupCode(RL(run, magnitude), code, length) == 0) {
    w_.putBits(int(length), code);
    w_.putBit(level < 0);
    return;
  }
  t.lookupCode(kDctEscape, code, length);
  w_.putBits(int(length), code);
  // Escape: 6-bit run (up to 63) and 12-bit two's complement level, e.g. -5 is 0xFFB.
  w_.putBits(6, uint32_t(run));
  w_.putBits(12, uint32_t(level) & 0xFFF);
  count(magnitude > 40 ? "escape for a large level" : "escape for a pair without a code");
}

// Predictor updates after a macroblock: its quantiser holds for the rest of
// the slice; the DC predictors after any
// non-intra one, the vector predictors after intra ones without concealment
// vectors and, in P fields, after skipped and no-motion ones.
void FieldStreamEncoder::updatePredictors(const FieldPicture& p, SliceState& s,
                                          const Macroblock& mb) {
  const bool resetVectors =
      (mb.intra && !p.concealment) || (p.type == kP && (mb.skipped || mb.noMotion));
  if (resetVectors)
    for (auto& r : s.pmv)
      for (Vector& v : r) v = Vector{};
  // Every non-intra macroblock, skipped ones included, resets the DC predictors.
  if (!mb.intra) resetDcPredictors(p, s);
  if (mb.quant) s.quantCode = mb.quantCode;  // it holds for the rest of the slice
  s.previousIntra = mb.intra;
  // Only coded macroblocks update previous, so a run of skipped B macroblocks keeps repeating the
  // same motion.
  if (!mb.skipped) {
    s.havePrevious = true;
    s.previous = mb.motion;
  }
}

}  // namespace

FieldStream makeFieldStream(const FieldStreamOptions& options) {
  // Each call uses a new encoder, so equal options give byte-identical streams.
  return FieldStreamEncoder(options).run();
}

}  // namespace cinelle::test
