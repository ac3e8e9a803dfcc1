/*
 * Checks the picture decoder's arithmetic and parser against hand-made inputs. Dequantisation and
 * motion-vector cases are driven one value at a time against expected numbers. The parse cases
 * write slices bit by bit with BitWriter and hand the bytes to parsePicture through a local Movie
 * that owns a sequence and a picture header. They then inspect the macroblocks in the picture
 * state and the frame reconstructIntra draws from it. The last case changes one field at a time of
 * an accepted MPEG-2 picture and checks the refusal text mpeg2Refusal returns.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "BitWriter.h"
#include "Decoder.h"
#include "Picture.h"
#include "Reconstruct.h"

namespace cinelle::test {
namespace {

// ---- dequantisation -----------------------------------------------------------

struct DequantCase {
  // intra picks dequantiseIntra or dequantiseNonIntra. level and weight are placed at scan
  // position scan, q is the quantiser scale, and expected is the value at the natural position
  // kZigzag[scan].
  bool intra;
  int level, scan, q, weight;
  int expected;
};

class Dequantise : public ::testing::TestWithParam<DequantCase> {};

TEST_P(Dequantise, OneCoefficient) {
  const DequantCase& c = GetParam();
  int16_t levels[64] = {};
  levels[c.scan] = int16_t(c.level);
  uint8_t weights[64];
  // All other levels are zero, so the filler weights of 99 cannot change the output, which must be
  // zero everywhere but at kZigzag[scan].
  for (auto& w : weights) w = 99;
  weights[c.scan] = uint8_t(c.weight);
  int16_t out[64];
  if (c.intra)
    dequantiseIntra(levels, c.scan, c.q, weights, out);
  else
    dequantiseNonIntra(levels, c.scan, c.q, weights, out);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], i == kZigzag[c.scan] ? c.expected : 0) << "natural " << i;
}

// The cases fit intra = 2·level·q·w / 16 and non-intra = (2·level + sign)·q·w / 16, truncated
// toward zero. An even non-zero result moves one step toward zero, the value is then clamped to
// -2048..2047, and a q of 0 gives 0.
INSTANTIATE_TEST_SUITE_P(
    Picture, Dequantise,
    ::testing::Values(DequantCase{true, 1, 1, 8, 16, 15},      // 16 is even: one step toward zero
                      DequantCase{true, -1, 1, 8, 16, -15},
                      DequantCase{true, 3, 2, 5, 19, 35},      // 285 / 8 = 35, odd
                      DequantCase{true, -3, 5, 5, 19, -35},
                      DequantCase{true, 255, 63, 31, 255, 2047},   // saturates
                      DequantCase{true, -256, 9, 31, 255, -2048},
                      DequantCase{false, 1, 0, 2, 16, 5},      // (3 * 2 * 16) / 16 = 6 -> 5
                      DequantCase{false, -1, 0, 2, 16, -5},
                      DequantCase{false, 2, 7, 3, 16, 15},     // (5 * 3 * 16) / 16 = 15
                      DequantCase{false, 1, 3, 1, 17, 3},      // 51 / 16 = 3
                      DequantCase{false, -1, 3, 1, 17, -3},    // truncation toward zero
                      DequantCase{false, 1, 3, 1, 5, 0},       // 15 / 16 = 0 stays 0
                      DequantCase{false, -1, 3, 1, 5, 0},
                      DequantCase{true, -200, 4, 31, 3, -2048},  // 2325: odd, saturates low
                      DequantCase{false, 200, 40, 31, 200, 2047}, DequantCase{false, 1, 0, 0, 16, 0}));

TEST(Picture, DefaultWeightsInScanOrder) {
  // Entries are in zigzag scan order. The weight 19 at index 3 is the one that gives the
  // coefficient 19 at scan 3 in CoefficientsAndPrint.
  const uint8_t* w = defaultIntraWeights();
  EXPECT_EQ(w[0], 8);
  EXPECT_EQ(w[1], 16);  // natural (1, 0)
  EXPECT_EQ(w[2], 16);  // natural (0, 1)
  EXPECT_EQ(w[3], 19);  // natural (0, 2)
  EXPECT_EQ(w[63], 83);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(defaultNonIntraWeights()[i], 16);
}

// ---- motion vectors -------------------------------------------------------------

TEST(Picture, MotionVectorReconstruction) {
  // Fields are f, code, r, previous and expected. A step is (|code| - 1)·f + r + 1, signed as
  // code, added to previous and wrapped into -16f..16f - 1. For example, f 4, code 16 and r 3 give
  // 64, and 60 + 64 = 124 wraps by 128 to -4. An f of 0, or a code of 0, leaves previous
  // unchanged.
  const struct {
    int f, code, r, previous, expected;
  } cases[] = {
      {1, 0, 0, 7, 7},     {1, 1, 0, 0, 1},     {1, -1, 0, 0, -1},  {1, 3, 0, -2, 1},  {1, 1, 0, 15, -16},
      {1, -1, 0, -16, 15}, {2, 1, 0, 0, 1},     {2, 1, 1, 0, 2},    {2, -1, 0, 0, -1}, {2, -1, 1, 0, -2},
      {4, 2, 3, 10, 18},   {4, -16, 0, 0, -61}, {4, 16, 3, 60, -4}, {0, 5, 0, 9, 9},   {0, 0, 0, -3, -3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(reconstructVector(c.f, c.code, c.r, c.previous), c.expected)
        << "f " << c.f << " code " << c.code << " r " << c.r << " previous " << c.previous;
}

// ---- parsing synthetic pictures -------------------------------------------------

struct Movie {
  // pic.sequence is pointed at this member, so the picture reads the sizes set here.
  SequenceHeader seq;
  PictureHeader pic;
  Movie(int width, int height, int type) {
    seq.horizontalSize = width;
    seq.verticalSize = height;
    // Coded sizes round up to whole 16-pixel macroblocks: 32 × 16 gives a 2 × 1 grid and 48 × 16 a
    // 3 × 1 grid, which the parse cases rely on.
    seq.codedWidth = (width + 15) / 16 * 16;
    seq.codedHeight = (height + 15) / 16 * 16;
    pic.type = type;
    pic.sequence = &seq;
    // P and B pictures get a forward f of 1 with no r bits, and B pictures the same backward, so
    // each vector step written below equals its code.
    if (type == kPPicture || type == kBPicture) {
      pic.forwardFCode = 1;
      pic.forwardRSize = 0;
      pic.forwardF = 1;
    }
    if (type == kBPicture) {
      pic.backwardFCode = 1;
      pic.backwardRSize = 0;
      pic.backwardF = 1;
    }
  }
  // cut, in bytes, shortens the input; 0 passes all of w.byteCount().
  void parse(const BitWriter& w, size_t cut = 0) {
    const auto bytes = w.bytes();
    parsePicture(pic, bytes.data(), cut ? cut : w.byteCount());
  }
  // Valid only after parse has attached the picture state, since the state pointer is not checked
  // here.
  const Macroblock& mb(int a) const { return *pictureState(pic)->macroblock(a); }
};

// An intra macroblock whose blocks hold only DC differentials (sizes in
// bits: luminance 0..2, chrominance 0..2).
void intraMacroblock(BitWriter& w, const char* increment, int lumDiff = 0) {
  // Writes one intra macroblock with nothing beyond DC. Each luminance block carries a DC
  // difference of 0 when lumDiff is 0, +1 when it is 1, and -1 for any other value, such as the -1
  // passed below. Both chrominance blocks carry a difference of 0.
  w.bits(increment).bits("1");  // type intra
  for (int b = 0; b < 4; ++b) {
    if (lumDiff == 0)
      w.bits("100");           // size 0
    else if (lumDiff == 1)
      w.bits("00").bits("1");  // size 1, +1
    else
      w.bits("00").bits("0");  // size 1, -1
    w.bits("10");              // end of block
  }
  for (int b = 0; b < 2; ++b) w.bits("00").bits("10");
}

TEST(Parse, IntraPictureWithDcPrediction) {
  Movie m(32, 16, kIPicture);
  BitWriter w;
  // Slice start code 1 addresses macroblock row 0. value(8, 5) writes the quantiser scale 8 in
  // five bits, checked below, and the single 0 bit closes the slice header.
  w.startCode(0x01).value(8, 5).bits("0");
  intraMacroblock(w, "1", 1);
  intraMacroblock(w, "1", -1);
  // A start code after the last macroblock ends the slice, so parsing stops there.
  w.startCode(0x00);
  m.parse(w);
  ASSERT_NE(m.pic.data, nullptr);
  const PictureState* s = pictureState(m.pic);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->mbWidth, 2);
  EXPECT_EQ(s->mbCount, 2);
  const Macroblock& a = m.mb(0);
  const Macroblock& b = m.mb(1);
  EXPECT_TRUE(a.decoded && b.decoded);
  // The first macroblock's previous points at itself, and the second's at the first.
  EXPECT_EQ(a.previous, &a);
  EXPECT_EQ(b.previous, &a);
  EXPECT_EQ(a.quantiserScale, 8);
  // Predictor 1024, +8 per block of the first macroblock, -8 per block of the second.
  const int expectA[6] = {1032, 1040, 1048, 1056, 1024, 1024};
  // The second macroblock's luminance predictor continues from the first's last block, 1056, so
  // four -8 steps give 1048 down to 1024. The chrominance predictors see only zero differences and
  // stay at 1024.
  const int expectB[6] = {1048, 1040, 1032, 1024, 1024, 1024};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(a.blocks[k].coefficients[0], expectA[k]) << k;
    EXPECT_EQ(b.blocks[k].coefficients[0], expectB[k]) << k;
    EXPECT_EQ(a.blocks[k].last, 0);
  }
  reconstructIntra(m.pic);
  const YUVFrame& f = *s->frame;
  EXPECT_EQ(f.y[0], 128);       // 1032 -> 128 (c4 truncation)
  EXPECT_EQ(f.y[16 + 8], 129);  // second macroblock, block 1: 1040 -> 129
  EXPECT_EQ(f.cb[0], 127);      // 1024 -> 127
}

TEST(Parse, CoefficientsAndPrint) {
  Movie m(16, 16, kIPicture);
  BitWriter w;
  w.startCode(0x01).value(8, 5).bits("0");
  w.bits("1").bits("1");                            // increment 1, intra
  w.bits("100").bits("0101 0").bits("011 1").bits("10");  // DC 0, (2,1) at scan 3, (1,-1) at scan 5
  for (int b = 1; b < 4; ++b) w.bits("100 10");
  for (int b = 0; b < 2; ++b) w.bits("00 10");
  w.startCode(0xB3);
  m.parse(w);
  const Macroblock& mb = m.mb(0);
  ASSERT_TRUE(mb.decoded);
  // Scan positions count from DC at 0: run 2 skips scans 1 and 2 and puts +1 at 3, then run 1
  // skips 4 and puts -1 at 5, so last is 5.
  EXPECT_EQ(mb.blocks[0].last, 5);
  EXPECT_EQ(mb.blocks[0].coefficients[kZigzag[3]], 19);   // 1 * 8 * 19 / 8, odd
  EXPECT_EQ(mb.blocks[0].coefficients[kZigzag[5]], -19);
  std::ostringstream out;
  mb.print(out);
  std::istringstream lines(out.str());
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "MB 0 (0,0)     intra ");
  std::getline(lines, line);
  EXPECT_EQ(line, "    prev_addr = 0");
  std::getline(lines, line);
  EXPECT_EQ(line, "    qscale = 8");
  std::getline(lines, line);
  EXPECT_EQ(line, "                  block(0)                            block(1)");
  std::getline(lines, line);
  // Row 0 of block 0, in natural order, starts with the DC 1024, and the -19 of scan 5 shows in
  // its third column.
  EXPECT_EQ(line.substr(0, 20), "    1024   0 -19   0");
}

TEST(Parse, SlicesThatStopShortLeaveIntraZeros) {
  // The grid is three macroblocks wide, but the slice codes only the first; parsing still marks
  // the other two intra, with no previous macroblock.
  Movie m(48, 16, kIPicture);
  BitWriter w;
  w.startCode(0x01).value(4, 5).bits("0");
  intraMacroblock(w, "1");
  w.startCode(0x00);
  m.parse(w);
  EXPECT_TRUE(m.mb(0).decoded);
  for (int a = 1; a < 3; ++a) {
    EXPECT_FALSE(m.mb(a).decoded);
    EXPECT_TRUE(m.mb(a).intra);
    std::ostringstream out;
    m.mb(a).print(out);
    EXPECT_EQ(out.str().substr(0, 21), "MB " + std::to_string(a) + " (" + std::to_string(a) + ",0)     intra ");
    EXPECT_NE(out.str().find("prev_addr = none"), std::string::npos);
  }
  reconstructIntra(m.pic);
  const YUVFrame& f = *pictureState(m.pic)->frame;
  // y[5] lies in macroblock 0 and is drawn from DC 1024 as 127. y[16] is the first pixel of
  // macroblock 1, and cr[15] is the last chrominance column of macroblock 1 in row 0; both stay 0.
  EXPECT_EQ(f.y[5], 127);
  EXPECT_EQ(f.y[16], 0);
  EXPECT_EQ(f.cr[8 + 7], 0);
}

TEST(Parse, DamagedSlicesAreAbandonedAndParsingGoesOn) {
  Movie m(32, 32, kIPicture);  // 2 x 2 macroblocks
  BitWriter w;
  // Slice 1: first macroblock, then an invalid type code ("00").
  w.startCode(0x01).value(4, 5).bits("0");
  intraMacroblock(w, "1");
  // After increment 1, the bits 00 form no valid type; the trailing 1111 is padding after that bad
  // type.
  w.bits("1").bits("00").bits("1111");
  // Slice 5: beyond the grid.
  w.startCode(0x05).value(4, 5).bits("0");
  intraMacroblock(w, "1");
  // Slice 1 again: repeats address 0, which fails at once.
  w.startCode(0x01).value(4, 5).bits("0");
  intraMacroblock(w, "1");
  intraMacroblock(w, "1");
  // Slice 2: both macroblocks of row 1.
  w.startCode(0x02).value(4, 5).bits("0");
  intraMacroblock(w, "1");
  intraMacroblock(w, "1");
  w.startCode(0x00);
  m.parse(w);
  EXPECT_TRUE(m.mb(0).decoded);
  // Only macroblock 1 stays undecoded: the first slice stops at its bad type, and the repeated
  // slice that would reach it fails before doing so.
  EXPECT_FALSE(m.mb(1).decoded);
  EXPECT_TRUE(m.mb(2).decoded);
  EXPECT_TRUE(m.mb(3).decoded);
}

TEST(Parse, TruncatedPictureKeepsWhatWasRead) {
  Movie m(32, 16, kIPicture);
  BitWriter w;
  w.startCode(0x01).value(4, 5).bits("0");
  intraMacroblock(w, "1");
  const size_t secondStarts = w.size();
  intraMacroblock(w, "1");
  const size_t secondEnds = w.size();
  w.startCode(0x00);
  // Cuts run from 1 byte to at least one byte short of the second macroblock's end, so macroblock
  // 1's bits are never all present. Once cut > secondStarts / 8, cut · 8 exceeds secondStarts and
  // macroblock 0 is whole.
  for (size_t cut = 1; cut < secondEnds / 8; ++cut) {
    // Resetting data makes each parse build fresh state, so nothing decoded under the previous cut
    // survives.
    m.pic.data.reset();
    m.parse(w, cut);
    // Even a one-byte input leaves state attached, so mb() can be read.
    ASSERT_NE(m.pic.data, nullptr);
    EXPECT_FALSE(m.mb(1).decoded) << cut;
    if (cut > secondStarts / 8) {
      EXPECT_TRUE(m.mb(0).decoded) << cut;
    }
  }
}

TEST(Parse, SkippedMacroblocksOfPAndBPictures) {
  // P: intra macroblock 0, then increment 3 -> 1 and 2 skipped, 3 coded (forward, no pattern).
  Movie p(64, 16, kPPicture);
  BitWriter w;
  w.startCode(0x01).value(6, 5).bits("0");
  // 00011 is the P picture's intra type code. The scale 6 set by the slice is the one the skipped
  // macroblocks keep.
  w.bits("1").bits("00011");  // increment 1, P intra
  for (int b = 0; b < 4; ++b) w.bits("100 10");
  for (int b = 0; b < 2; ++b) w.bits("00 10");
  // Increment 3 jumps from address 0 to 3, so addresses 1 and 2 are skipped; with f 1, the codes 1
  // and -1 give the vector (+1, -1).
  w.bits("010").bits("001").bits("010").bits("011");  // increment 3, forward only, vector (+1, -1)
  w.startCode(0x00);
  p.parse(w);
  EXPECT_TRUE(p.mb(0).decoded);
  for (int a : {1, 2}) {
    const Macroblock& s = p.mb(a);
    EXPECT_TRUE(s.skipped);
    EXPECT_FALSE(s.decoded);
    EXPECT_TRUE(s.intra);
    EXPECT_EQ(s.quantiserScale, 6);
    std::ostringstream out;
    s.print(out);
    EXPECT_EQ(out.str().rfind("MB " + std::to_string(a) + " (" + std::to_string(a) + ",0)     skipped intra \n", 0), 0u)
        << out.str();
  }
  // The previous links run 3 → 1 → 2 → 0, so the skipped macroblocks are linked from the higher
  // address down.
  EXPECT_EQ(p.mb(2).previous, &p.mb(0));
  EXPECT_EQ(p.mb(1).previous, &p.mb(2));
  EXPECT_EQ(p.mb(3).previous, &p.mb(1));
  EXPECT_TRUE(p.mb(3).decoded);
  EXPECT_EQ(p.mb(3).vectors[0], 1);
  EXPECT_EQ(p.mb(3).vectors[1], -1);

  // B: forward-predicted macroblock 0 with vector (+2, 0), then increment 3.
  Movie b(64, 16, kBPicture);
  BitWriter v;
  v.startCode(0x01).value(6, 5).bits("0");
  v.bits("1").bits("0010").bits("0010").bits("1");  // increment 1, forward, (+2, 0)
  v.bits("010").bits("010").bits("1").bits("1");     // increment 3, backward, (0, 0)
  v.startCode(0x00);
  b.parse(v);
  // In the B picture, skipped macroblocks 1 and 2 copy macroblock 0's forward prediction and its
  // (+2, 0) vector, and they count as decoded, unlike the intra ones of the P picture.
  for (int a : {1, 2}) {
    const Macroblock& s = b.mb(a);
    EXPECT_TRUE(s.skipped && s.decoded);
    EXPECT_FALSE(s.intra);
    EXPECT_TRUE(s.motionForward);
    EXPECT_FALSE(s.motionBackward);
    EXPECT_EQ(s.vectors[0], 2);
    EXPECT_EQ(s.vectors[1], 0);
  }
  EXPECT_TRUE(b.mb(3).motionBackward);
  EXPECT_EQ(b.mb(3).vectors[0], 2);  // the forward vector carries over
}

TEST(Parse, PicturesThatCannotBeDecoded) {
  BitWriter w;
  w.startCode(0x01).value(4, 5).bits("0");
  intraMacroblock(w, "1");
  w.startCode(0x00);

  // A D picture gets attached data but no decoded macroblock.
  Movie d(16, 16, kDPicture);
  d.parse(w);
  EXPECT_NE(d.pic.data, nullptr);
  EXPECT_FALSE(d.mb(0).decoded);

  // A 4096 × 4096 picture gets state with no macroblocks, and so does one with no sequence header.
  Movie big(4096, 4096, kIPicture);
  big.parse(w);
  ASSERT_NE(pictureState(big.pic), nullptr);
  EXPECT_EQ(pictureState(big.pic)->mbCount, 0);

  Movie none(16, 16, kIPicture);
  none.pic.sequence = nullptr;
  none.parse(w);
  EXPECT_NE(none.pic.data, nullptr);
  EXPECT_EQ(pictureState(none.pic)->mbCount, 0);
}

// What the decoder does not draw of an MPEG-2 picture is refused by name;
// an MPEG-1 picture and a plain MPEG-2 one are not refused.
TEST(Mpeg2Refusal, NamesWhatIsNotDecoded) {
  struct Case {
    const char* what;
    void (*change)(SequenceHeader&, PictureHeader&);
    const char* refusal;
  };
  const Case cases[] = {
      {"MPEG-1", [](SequenceHeader& s, PictureHeader&) { s.mpeg2 = false; }, nullptr},
      {"4:2:0 frame", [](SequenceHeader&, PictureHeader&) {}, nullptr},
      {"4:2:2", [](SequenceHeader& s, PictureHeader&) { s.chromaFormat = kChroma422; },
       kMpeg2ChromaRefusal},
      {"4:4:4", [](SequenceHeader& s, PictureHeader&) { s.chromaFormat = kChroma444; },
       kMpeg2Chroma444Refusal},
      {"scalable",
       [](SequenceHeader& s, PictureHeader&) {
         // extensionIds is a bit mask with one bit per ExtensionId; this line sets the sequence
         // scalable bit.
         s.extensionIds |= 1u << ExtensionId::SequenceScalable;
       },
       kMpeg2ScalableRefusal},
      {"no coding extension",
       [](SequenceHeader&, PictureHeader& p) { p.hasCodingExtension = false; },
       kMpeg2NoCodingExtension},
      {"structure 0", [](SequenceHeader&, PictureHeader& p) { p.pictureStructure = 0; },
       kMpeg2ReservedStructure},
      {"D picture", [](SequenceHeader&, PictureHeader& p) { p.type = kDPicture; },
       kMpeg2PictureType},
      {"picture type 0", [](SequenceHeader&, PictureHeader& p) { p.type = 0; },
       kMpeg2PictureType},
      {"matrices of an earlier GOP",
       [](SequenceHeader&, PictureHeader& p) { p.matricesUnknown = true; },
       kMpeg2CarriedMatrices},
  };
  for (const Case& c : cases) {
    SequenceHeader seq;
    seq.mpeg2 = true;
    seq.chromaFormat = kChroma420;
    PictureHeader picture;
    picture.sequence = &seq;
    picture.hasCodingExtension = true;
    picture.type = kIPicture;
    c.change(seq, picture);
    // Refusals are compared as text with EXPECT_STREQ, so a refusal equal in text to the named
    // constant passes.
    const char* refusal = mpeg2Refusal(picture);
    if (c.refusal)
      EXPECT_STREQ(refusal, c.refusal) << c.what;
    else
      EXPECT_EQ(refusal, nullptr) << c.what;
  }
}

}  // namespace
}  // namespace cinelle::test
