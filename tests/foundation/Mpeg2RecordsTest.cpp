// MPEG-2 syntax on small synthetic streams: the extensions after sequence
// and picture headers, field pictures as frames, MPEG-2 pack and PES headers
// in the demultiplexer and the records, the index file's variants.
#include <gtest/gtest.h>

#include <sstream>

#include "ErrorList.h"
#include "GopPictures.h"
#include "MovieIndex.h"
#include "StreamBuilder.h"
#include "TestFiles.h"

namespace cinelle {
namespace {
using test::Bytes;

// Bits, most significant first, padded with zeros to whole bytes.
class Bits {
 public:
  // Appends the low n bits of v, highest bit first, and drops the bits above n, so put(3, 13)
  // writes 101.
  Bits& put(int n, uint32_t v) {
    for (int i = n - 1; i >= 0; --i) bits_.push_back((v >> i) & 1);
    return *this;
  }
  // Writes 23 zero bits and a one, which form the 00 00 01 prefix, then the code byte; code(0xB3)
  // gives 00 00 01 B3.
  Bits& code(int c) { return put(24, 1).put(8, uint32_t(c)); }
  Bytes bytes() const {
    // Rounds up to whole bytes, so a 93-bit run gives 12 bytes whose last three bits are zero.
    Bytes b((bits_.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits_.size(); ++i)
      if (bits_[i]) b[i / 8] |= uint8_t(0x80 >> (i % 8));
    return b;
  }

 private:
  std::vector<bool> bits_;
};

// Takes the left side by value, so it appends and returns without changing the caller's bytes.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The defaults describe a 720x576 interlaced 4:2:0 stream; each test changes single fields of it.
struct SeqFields {
  int width = 720, height = 576, aspect = 2, rate = 3, bitRate = 15000;
  int profileLevel = 0x48, progressive = 0, chroma = 1, hExt = 0, vExt = 0, bitRateExt = 0;
  int vbvExt = 0, lowDelay = 0, rateN = 0, rateD = 0;
};

// Width and height keep only their low 12 bits here, and the extension's hExt and vExt supply the
// bits above, so a width of 4352 is written as 256 with hExt 1. A marker bit, VBV size 112 and
// three zero flags follow, so no quantiser matrices are loaded.
Bytes sequenceHeader(const SeqFields& f) {
  return Bits()
      .code(0xB3)
      .put(12, f.width & 0xFFF)
      .put(12, f.height & 0xFFF)
      .put(4, f.aspect)
      .put(4, f.rate)
      .put(18, f.bitRate)
      .put(1, 1)
      .put(10, 112)
      .put(3, 0)
      .bytes();
}

// Extension id 1: bitRateExt and vbvExt become the high bits of the bit rate and VBV size, and
// rateN and rateD scale the frame rate.
Bytes sequenceExtension(const SeqFields& f) {
  return Bits()
      .code(0xB5)
      .put(4, 1)
      .put(8, f.profileLevel)
      .put(1, f.progressive)
      .put(2, f.chroma)
      .put(2, f.hExt)
      .put(2, f.vExt)
      .put(12, f.bitRateExt)
      .put(1, 1)
      .put(8, f.vbvExt)
      .put(1, f.lowDelay)
      .put(2, f.rateN)
      .put(5, f.rateD)
      .bytes();
}

// Extension id 2 holds video format 1, a colour description of 5, 5 and 6, and the display size
// split by a marker bit.
Bytes displayExtension(int w, int h) {
  return Bits()
      .code(0xB5)
      .put(4, 2)
      .put(3, 1)
      .put(1, 1)
      .put(8, 5)
      .put(8, 5)
      .put(8, 6)
      .put(14, w)
      .put(1, 1)
      .put(14, h)
      .bytes();
}

// A GOP header whose 25-bit time code has only its marker bit set, with closed_gop 1 and
// broken_link 0.
Bytes gop() { return Bits().code(0xB8).put(25, 1 << 12).put(1, 1).put(1, 0).bytes(); }

struct PicFields {
  int tr = 0, type = 1, structure = 3, tff = 1, alternateScan = 0, dc = 0, qScaleType = 0;
  int intraVlc = 0, repeatFirst = 0, progressive = 0;
};

// A picture header, its coding extension and a slice of filler.
Bytes picture(const PicFields& f, bool quantMatrix = false) {
  Bits h;
  // After the temporal reference, type and an all-ones vbv_delay, P pictures (type 2) and B
  // pictures (type 3) add 4 bits of full_pel and f_code forward, and B pictures add 4 more for
  // backward.
  h.code(0x00).put(10, f.tr).put(3, f.type).put(16, 0xFFFF);
  if (f.type >= 2) h.put(4, 7);
  if (f.type == 3) h.put(4, 7);
  Bits x;
  // Picture coding extension id 8: the forward f_codes are 3,3, and the backward f_codes are 2,2
  // for B pictures and 15,15 for all others.
  x.code(0xB5)
      .put(4, 8)
      .put(4, 3)
      .put(4, 3)
      .put(4, f.type == 3 ? 2 : 15)
      .put(4, f.type == 3 ? 2 : 15);
  // frame_pred_frame_dct is set exactly when the picture is a frame picture (structure 3).
  x.put(2, f.dc).put(2, f.structure).put(1, f.tff).put(1, f.structure == 3).put(1, 0);
  x.put(1, f.qScaleType).put(1, f.intraVlc).put(1, f.alternateScan).put(1, f.repeatFirst);
  x.put(1, 0).put(1, f.progressive).put(1, 0);
  Bytes out = h.bytes() + x.bytes();
  // The optional quant matrix extension (id 3) loads only an intra matrix counting 16 up to 79,
  // then three zero load flags.
  if (quantMatrix) {
    Bits q;
    q.code(0xB5).put(4, 3).put(1, 1);
    for (int i = 0; i < 64; ++i) q.put(8, 16 + i);
    q.put(1, 0).put(1, 0).put(1, 0);
    out = out + q.bytes();
  }
  // A slice start code 0x01 and filler end the picture, so a header reader stops before it.
  return out + Bytes{0x00, 0x00, 0x01, 0x01, 0x12, 0x34, 0x56, 0x78, 0x80};
}

class Mpeg2RecordsTest : public ::testing::Test {
 protected:
  void SetUp() override { ErrorList::clear(); }
  // Each call writes a new numbered file, so one test can hold several streams.
  std::string file(const Bytes& bytes) {
    const std::string name = dir.file("s" + std::to_string(n++) + ".m2v");
    test::writeFile(name, bytes);
    return name;
  }
  template <class T>
  T read(const Bytes& bytes, int& nextCode) {
    FileRdBitStream r(file(bytes));
    r.seekTo(3);
    T record;
    record.readHeader(r);
    nextCode = r.nextStartCode();
    return record;
  }
  test::TempDir dir;
  int n = 0;
};

TEST_F(Mpeg2RecordsTest, SequenceExtensionsGiveTheMpeg2Fields) {
  struct Case {
    const char* name;
    SeqFields f;
    int width, height, codedHeight;
    double rate;
    const char *profile, *level, *chroma;
    double aspect;
  };
  SeqFields hd;
  hd.width = 1280, hd.height = 720, hd.aspect = 3, hd.rate = 8, hd.progressive = 1;
  hd.profileLevel = 0x46;
  SeqFields interlaced720 = hd;
  interlaced720.progressive = 0;
  SeqFields large;
  // 4096 + 256 is written as 256 with hExt supplying 4096; the interlaced 4104 rows are coded as
  // 4128, the next multiple of 32.
  large.width = 4096 + 256, large.hExt = 1, large.height = 4096 + 8, large.vExt = 1;
  large.profileLevel = 0x44, large.aspect = 4;
  SeqFields rate;
  // Rate code 3 (25 frames) with rateN 1 gives 25 * 2 = 50; aspect code 1 means square samples, so
  // the display ratio is 720/576 = 1.25.
  rate.rate = 3, rate.rateN = 1, rate.aspect = 1, rate.profileLevel = 0x5A;
  SeqFields pro;
  pro.profileLevel = 0x85, pro.chroma = 2, pro.progressive = 1;
  const Case cases[] = {
      {"Main@Main 720x576 interlaced", SeqFields{}, 720, 576, 576, 25.0, "Main", "Main", "4:2:0",
       4.0 / 3},
      {"1280x720 progressive", hd, 1280, 720, 720, 60.0, "Main", "High 1440", "4:2:0", 16.0 / 9},
      {"1280x720 interlaced: coded height in field pairs of rows", interlaced720, 1280, 720, 736,
       60.0, "Main", "High 1440", "4:2:0", 16.0 / 9},
      {"size extensions", large, 4096 + 256, 4096 + 8, 4096 + 32, 25.0, "Main", "High", "4:2:0",
       2.21},
      {"frame rate extension, square samples", rate, 720, 576, 576, 50.0, "Simple", "Low", "4:2:0",
       1.25},
      {"4:2:2 profile", pro, 720, 576, 576, 25.0, "4:2:2", "Main", "4:2:2", 4.0 / 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int next = 0;
    const auto s = read<SequenceHeader>(sequenceHeader(c.f) + sequenceExtension(c.f) + gop(), next);
    EXPECT_EQ(next, 0xB8) << "the reader stands before the code after the extensions";
    EXPECT_TRUE(s.valid && s.mpeg2);
    EXPECT_EQ(s.horizontalSize, c.width);
    EXPECT_EQ(s.verticalSize, c.height);
    EXPECT_EQ(s.codedWidth, (c.width + 15) / 16 * 16);
    EXPECT_EQ(s.codedHeight, c.codedHeight);
    EXPECT_EQ(s.displayHorizontalSize, c.width) << "no display extension: the picture size";
    EXPECT_NEAR(s.pictureRate(), c.rate, 1e-3);
    EXPECT_STREQ(s.profileName(), c.profile);
    EXPECT_STREQ(s.levelName(), c.level);
    EXPECT_STREQ(s.chromaName(), c.chroma);
    EXPECT_NEAR(s.displayAspectRatio(), c.aspect, 1e-4);
  }
}

TEST_F(Mpeg2RecordsTest, DisplayScalableUserDataAndUnknownExtensions) {
  SeqFields f;
  // bitRateExt 1 lands above the 18 header bits, giving (1 << 18) | 15000; vbvExt 2 lands above
  // the 10 bits of 112, and the VBV size counts 2048-byte units.
  f.bitRateExt = 1, f.vbvExt = 2;
  // User data placed between extensions must be skipped.
  const Bytes userData = {0x00, 0x00, 0x01, 0xB2, 'h', 'i'};
  const Bytes copyright = Bits().code(0xB5).put(4, 4).put(4, 0xF).put(32, 0x12345678).bytes();
  const Bytes scalable = Bits().code(0xB5).put(4, 5).put(2, 2).put(4, 1).bytes();
  int next = 0;
  const auto s = read<SequenceHeader>(sequenceHeader(f) + sequenceExtension(f) + userData +
                                          displayExtension(704, 576) + copyright + scalable + gop(),
                                      next);
  EXPECT_EQ(next, 0xB8);
  EXPECT_TRUE(s.hasDisplayExtension);
  EXPECT_EQ(s.videoFormat, 1);
  EXPECT_TRUE(s.colourDescription);
  EXPECT_EQ(s.matrixCoefficients, 6);
  EXPECT_EQ(s.displayHorizontalSize, 704);
  EXPECT_EQ(s.displayVerticalSize, 576);
  EXPECT_EQ(s.fullBitRate(), (int64_t(1) << 18) | 15000);
  EXPECT_EQ(s.vbvBufferBytes(), ((2 << 10) | 112) * 2048);
  EXPECT_TRUE(s.scalable());
  EXPECT_EQ(s.scalableMode, 2);
  std::ostringstream out;
  s.print(out);
  // Printed record lines are indented by 25 spaces.
  const std::string lead(25, ' ');
  const std::string text = out.str();
  // The printed bit rate is the stored value in units of 400 bits/s.
  for (const std::string& line :
       {lead + "    aspect ratio = 4:3 display\n",
        lead + "    bit     rate = " + std::to_string(((int64_t(1) << 18) | 15000) * 400) +
            " bits/s\n",
        lead +
            "    SEQ EXT profile=Main level=Main escape=0 progressive=0 chroma=4:2:0 low_delay=0\n",
        lead +
            "            size_ext=0,0 bit_rate_ext=1 vbv_ext=2 frame_rate_ext=0/0 coded=720x576\n",
        lead + "    SEQ DISPLAY video_format=PAL colour=5,5,6 display=704x576\n",
        lead + "    SEQ SCALABLE mode=2\n", lead + "    SEQ OTHER EXT ids=4\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;

  // Read again without extensions: nothing of the first read stays.
  SequenceHeader again = s;
  // again starts as a copy of s, so any field that readHeader fails to reset would survive into
  // it.
  FileRdBitStream r(file(sequenceHeader(f) + gop()));
  r.seekTo(3);
  again.readHeader(r);
  EXPECT_FALSE(again.mpeg2 || again.hasDisplayExtension || again.scalable());
  EXPECT_EQ(again.codedHeight, 576);
  EXPECT_FALSE(again.equals(s));
}

TEST_F(Mpeg2RecordsTest, PictureCodingAndQuantMatrixExtensions) {
  PicFields f;
  // A B picture with bottom-field structure and dc precision 3, which prints as binary 11.
  f.type = 3, f.tr = 5, f.structure = 2, f.tff = 0, f.alternateScan = 1, f.dc = 3, f.qScaleType = 1;
  f.intraVlc = 1, f.repeatFirst = 1;
  int next = 0;
  const auto p = read<PictureHeader>(picture(f, true), next);
  // The reader passes the quant matrix extension and stops before the slice.
  EXPECT_EQ(next, 0x01) << "the reader stands before the first slice";
  EXPECT_TRUE(p.hasCodingExtension);
  EXPECT_EQ(p.type, kBPicture);
  EXPECT_EQ(p.fCode[0][0], 3);
  EXPECT_EQ(p.fCode[0][1], 3);
  EXPECT_EQ(p.fCode[1][0], 2);
  EXPECT_EQ(p.intraDcPrecision, 3);
  EXPECT_EQ(p.pictureStructure, kBottomField);
  EXPECT_TRUE(p.isField());
  EXPECT_FALSE(p.topFieldFirst || p.framePredFrameDct || p.progressiveFrame);
  EXPECT_TRUE(p.alternateScan && p.qScaleType && p.intraVlcFormat && p.repeatFirstField);
  ASSERT_TRUE(p.quantMatrices.present);
  EXPECT_TRUE(p.quantMatrices.loadIntra);
  EXPECT_FALSE(p.quantMatrices.loadNonIntra || p.quantMatrices.loadChromaIntra);
  // Intra matrix entries were written as 16 + i, so the last one is 79.
  EXPECT_EQ(p.quantMatrices.intra[63], 16 + 63);
  std::ostringstream out;
  p.print(out);
  const std::string lead(25, ' ');
  EXPECT_NE(out.str().find(lead + "    PIC EXT f_code=3,3/2,2 dc_precision=11 structure=bottom "
                                  "top_first=0 repeat_first=1 progressive=0\n"),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find(lead + "    PIC QUANT\n" + lead + "    ext IQ matrix=  16  17"),
            std::string::npos)
      << out.str();
}

// I and P field pairs, B frames: six pictures, four frames. The frame count
// ends the reading after the last frame's second field.
TEST_F(Mpeg2RecordsTest, FieldPairsAreOneFrame) {
  SeqFields s;
  // Structure 1 is a top field, 2 a bottom field, and 3 a frame.
  auto field = [](int tr, int type, int structure) {
    PicFields f;
    f.tr = tr, f.type = type, f.structure = structure;
    return picture(f);
  };
  const Bytes stream = sequenceHeader(s) + sequenceExtension(s) + gop() + field(0, 1, 1) +
                       field(0, 2, 2) + field(3, 2, 1) + field(3, 2, 2) + field(1, 3, 3) +
                       field(2, 3, 3) + gop() + field(0, 1, 2) + field(0, 1, 1) +
                       Bytes{0x00, 0x00, 0x01, 0xB7};
  VideoDemuxRdBitStream r(file(stream));
  MovieIndex index(&r);
  index.genIndex(nullptr, nullptr, 25);
  ASSERT_TRUE(ErrorList::empty()) << ErrorList::drain();
  // Four frames in the first GOP plus one in the second give five.
  EXPECT_EQ(index.nFrames(), 5);
  ASSERT_EQ(index.gops.entries.size(), 2u);
  const auto pics = readGopPictures(index.gops.entries[0], r);
  ASSERT_EQ(pics.size(), 6u);
  struct Want {
    int frame, structure;
    bool first, second;
    int forward, backward;
  };
  // Only the B frames record a reference, a backward one to frame 3.
  const Want want[] = {{0, 1, true, false, 0, 0},  {0, 2, false, true, 0, 0},
                       {3, 1, true, false, 0, 0},  {3, 2, false, true, 0, 0},
                       {1, 3, false, false, 0, 3}, {2, 3, false, false, 0, 3}};
  for (size_t i = 0; i < pics.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pics[i].frame(), want[i].frame);
    EXPECT_EQ(pics[i].pictureStructure, want[i].structure);
    EXPECT_EQ(pics[i].firstField, want[i].first);
    EXPECT_EQ(pics[i].secondField, want[i].second);
    EXPECT_EQ(pics[i].forwardRef, want[i].forward);
    EXPECT_EQ(pics[i].backwardRef, want[i].backward);
  }
  // A GOP of one frame in two I fields (bottom first): both read.
  const auto second = readGopPictures(index.gops.entries[1], r);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_TRUE(second[0].firstField && second[1].secondField);
  // The second GOP's only frame is 4, since it follows frames 0 to 3.
  EXPECT_EQ(second[1].frame(), 4);
  EXPECT_EQ(nextIFrame(index, 1), 4);
  // Frame 3 starts with its top field.
  EXPECT_EQ(pictureAt(index, 3)->pictureStructure, kTopField);
}

// An MPEG-2 pack with stuffing, PES headers with time stamps and optional
// fields, DVD private streams and an MPEG-1 packet between them: the video
// payload comes out whole, and the records read the MPEG-2 fields.
TEST_F(Mpeg2RecordsTest, ProgramStreamPacketsAndRecords) {
  const Bytes pack = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04,
                      0x01, 0x01, 0x89, 0xC3, 0xFB, 0xFF, 0xFF, 0xFF};
  // The PES length of 22 counts the bytes after it: 3 flag bytes and 13 header data bytes leave 6
  // bytes of payload, so headerDataLength is 16 and payloadStart is 6 + 16 = 22.
  const Bytes pes = {0x00, 0x00, 0x01, 0xE0, 0x00, 22,   0x81, 0xC2, 13,   0x31,
                     0x00, 0x05, 0xBF, 0x21, 0x11, 0x00, 0x01, 0x00, 0x01,  // PTS, DTS
                     0x01, 0xFF, 0xFF,                                      // CRC etc.
                     0xAA, 0xBB, 0x00, 0x00, 0x01, 0xB3};
  // Private stream 1 and stream 0xBF carry bytes that look like start codes, and none of these may
  // reach the video.
  const Bytes private1 = {0x00, 0x00, 0x01, 0xBD, 0x00, 0x09, 0x81, 0x80,
                          0x00, 0x80, 0x00, 0x00, 0x01, 0xB3, 0x00};
  const Bytes nav = {0x00, 0x00, 0x01, 0xBF, 0x00, 0x05, 0x00, 0x00, 0x01, 0xE0, 0x00};
  // An MPEG-1 packet with no time stamps, whose payload is CC DD.
  const Bytes mpeg1 = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x03, 0x0F, 0xCC, 0xDD};
  const Bytes all = pack + pes + private1 + nav + mpeg1 + Bytes{0x00, 0x00, 0x01, 0xB9};
  VideoDemuxRdBitStream s(file(all));
  ASSERT_TRUE(s.isSystem());
  Bytes video;
  for (int c; (c = s.getc()) >= 0;) video.push_back(uint8_t(c));
  // The video is the payload of the first video packet followed by the payload of the MPEG-1
  // packet.
  EXPECT_EQ(video, (Bytes{0xAA, 0xBB, 0x00, 0x00, 0x01, 0xB3, 0xCC, 0xDD}));

  FileRdBitStream r(file(all));
  r.seekTo(3);
  PackHeader p;
  p.readHeader(r);
  EXPECT_TRUE(p.mpeg2);
  EXPECT_EQ(p.stuffingLength, 3);
  EXPECT_EQ(p.muxRate, 25200);
  EXPECT_EQ(p.scr.value, 0);
  // Moves to the PES packet's code byte, past the whole pack header.
  r.seekTo(int64_t(pack.size()) + 3);
  PacketHeader h;
  h.readHeader(r);
  ASSERT_TRUE(h.valid);
  EXPECT_TRUE(h.mpeg2 && h.hasPTS && h.hasDTS && h.crcFlag);
  EXPECT_EQ(h.pts.value, 90000);
  EXPECT_EQ(h.dts.value, 0);
  EXPECT_EQ(h.pesHeaderDataLength, 13);
  EXPECT_EQ(h.headerDataLength, 16);
  EXPECT_EQ(h.payloadLength, 6);
  std::ostringstream out;
  h.print(out);
  EXPECT_NE(out.str().find("    MPEG-2 header data length = 13\n"), std::string::npos);
  PacketInfo info;
  // PacketInfo parses the raw PES bytes in memory, without a stream.
  ASSERT_TRUE(info.parse(all.data() + pack.size(), int(pes.size())));
  EXPECT_TRUE(info.mpeg2);
  EXPECT_EQ(info.payloadStart, 22);
  EXPECT_EQ(info.pts, 90000);

  // A header data length past the packet's end: no payload, no crash.
  const Bytes damaged =
      pack + Bytes{0x00, 0x00, 0x01, 0xE0, 0x00, 0x05, 0x80, 0x00, 200, 0xEE, 0xEE} + mpeg1;
  VideoDemuxRdBitStream d(file(damaged));
  video.clear();
  for (int c; (c = d.getc()) >= 0;) video.push_back(uint8_t(c));
  EXPECT_EQ(video, (Bytes{0xCC, 0xDD}));
}

}  // namespace
}  // namespace cinelle
