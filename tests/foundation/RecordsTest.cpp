/*
 * Writes MPEG-1 header records to real files with writeHeader, reads them back with readHeader,
 * and compares fields, bytes and print text. The fixture's read, write and print helpers share one
 * TempDir and a counter that gives every file its own name. SetUp empties ErrorList so that a test
 * can count the records a read adds.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "ErrorList.h"
#include "SystemRecords.h"
#include "TestFiles.h"
#include "VideoRecords.h"

namespace cinelle {
namespace {
using test::Bytes;

class RecordsTest : public ::testing::Test {
 protected:
  // ErrorList is process-wide, so clearing it here keeps one test's reports out of the next test's
  // counts.
  void SetUp() override { ErrorList::clear(); }

  // Reads a record from bytes that start with its 00 00 01 prefix.
  template <class T>
  T read(const Bytes& bytes, T record = T()) {
    const std::string name = dir.file("r" + std::to_string(n++));
    test::writeFile(name, bytes);
    FileRdBitStream r(name);
    // Reading starts at byte 3, past the 00 00 01 prefix, so readHeader sees the code byte first.
    // A record passed in keeps fields the bytes do not carry, such as the range and pos that print
    // shows.
    r.seekTo(3);
    record.readHeader(r);
    return record;
  }

  template <class T>
  Bytes write(const T& record) {
    const std::string name = dir.file("w" + std::to_string(n++));
    {
      FileWrBitStream w(name);
      record.writeHeader(w);
    }
    return test::readFile(name);
  }

  template <class T>
  std::string print(const T& record) {
    std::ostringstream out;
    record.print(out);
    return out.str();
  }

  test::TempDir dir;
  int n = 0;
};

TEST_F(RecordsTest, PackHeaderReadPrintWrite) {
  const Bytes bytes = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x91};
  const PackHeader pack = read<PackHeader>(bytes);
  EXPECT_TRUE(pack.valid);
  EXPECT_EQ(pack.scr.value, 0);
  // The mux rate counts in units of 50 bytes per second: 3528 × 50 × 8 = 1,411,200 bits/s, printed
  // as 1.4112 Mb/s.
  EXPECT_EQ(pack.muxRate, 3528);
  EXPECT_EQ(print(pack), "Pack\n    SCR = 0 ticks\n    mux rate = 1.4112 Mb/s\n");
  PackHeader fresh;
  fresh.muxRate = 3528;
  EXPECT_EQ(write(fresh), bytes);
}

TEST_F(RecordsTest, PacketHeaderLayouts) {
  const PacketHeader padding = read<PacketHeader>({0x00, 0x00, 0x01, 0xBE, 0x00, 100});
  EXPECT_TRUE(padding.valid);
  EXPECT_EQ(padding.headerDataLength, 0);
  EXPECT_EQ(padding.payloadLength, 100);

  // Two stuffing bytes and a PTS of one second.
  const Bytes stuffed = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x20, 0xFF, 0xFF, 0x21, 0x00, 0x05, 0xBF, 0x21};
  const PacketHeader p = read<PacketHeader>(stuffed);
  ASSERT_TRUE(p.valid);
  EXPECT_EQ(p.stuffing, 2);
  // The seven bytes of header data are the two stuffing bytes plus five of PTS, and the payload is
  // what is left of the 0x20 length: 32 - 7 = 25.
  EXPECT_EQ(p.headerDataLength, 7);
  EXPECT_EQ(p.payloadLength, 0x20 - 7);
  EXPECT_TRUE(p.hasPTS);
  EXPECT_EQ(p.pts.value, 90000);
  EXPECT_EQ(write(p), stuffed);

  // A DTS without its 0001 prefix, a header longer than the packet.
  EXPECT_FALSE(read<PacketHeader>({0, 0, 1, 0xE0, 0, 20, 0x31, 0, 1, 0, 1, 0x21, 0, 1, 0, 1}).valid);
  EXPECT_FALSE(read<PacketHeader>({0, 0, 1, 0xE0, 0, 3, 0x21, 0, 1, 0, 1}).valid);
  EXPECT_FALSE(read<PacketHeader>({0, 0, 1, 0xE0, 0, 9, 0x0E}).valid);
}

TEST_F(RecordsTest, PacketHeaderSettersKeepTheLength) {
  PacketHeader p(0xE0, 2000);
  EXPECT_EQ(p.headerDataLength, 1);
  p.setDTS(1234);
  EXPECT_TRUE(p.hasPTS && p.hasDTS);
  EXPECT_EQ(p.pts.value, 1234);
  EXPECT_EQ(p.dts.value, 1234);
  EXPECT_EQ(p.headerDataLength, 10);
  // Header data is one byte for a fresh packet and ten once PTS and DTS are set. The STD buffer
  // adds its two bytes only once, even when set twice, giving 12.
  p.setSTD(true, 46);
  p.setSTD(true, 46);
  EXPECT_EQ(p.headerDataLength, 12);
  // Clearing the PTS drops the DTS as well, which leaves the two STD bytes and one more: 3.
  p.clearPTS();
  EXPECT_EQ(p.headerDataLength, 3);
  EXPECT_FALSE(p.hasPTS || p.hasDTS);
  EXPECT_EQ(PacketHeader(0xE0, 10, 5, 4).headerDataLength, 10);
}

TEST_F(RecordsTest, TimestampsKeepBit32) {
  PacketHeader p(0xC0, 0, (int64_t{1} << 32) | 5);
  const Bytes bytes = write(p);
  const PacketHeader back = read<PacketHeader>(bytes);
  ASSERT_TRUE(back.valid);
  // Bit 32 comes back as a sign bit, so the value is negative while its low 33 bits still match
  // and rewriting gives the same bytes.
  EXPECT_LT(back.pts.value, 0);
  EXPECT_EQ(back.pts.value & ((int64_t{1} << 33) - 1), (int64_t{1} << 32) | 5);
  EXPECT_EQ(write(back), bytes);
  EXPECT_NE(print(back).find("    PTS = 5 ticks\n"), std::string::npos);
}

TEST_F(RecordsTest, SystemHeaderBuiltForWriting) {
  const SystemHeader h(3000, 1, 1, {0xC0}, {0xE0});
  // Header length is 6 plus 3 per stream entry: 6 + 2 × 3 = 12. With the prefix, code and length
  // field the record is 18 bytes.
  EXPECT_EQ(h.headerLength, 12);
  const Bytes bytes = write(h);
  EXPECT_EQ(bytes.size(), 18u);
  const SystemHeader back = read<SystemHeader>(bytes);
  ASSERT_EQ(back.entries.size(), 2u);
  EXPECT_EQ(back.entries[1].streamId, 0xE0);
  EXPECT_TRUE(back.entries[1].scale);
  // With scale set, the size counts in 1024-byte units: 46 × 1024 = 47104, as the printout shows.
  EXPECT_EQ(back.entries[1].size, 46);
  EXPECT_TRUE(ErrorList::empty());
  EXPECT_NE(print(back).find("    id = e0 (video packet) buffer size = 47104 bytes\n"),
            std::string::npos);
}

TEST_F(RecordsTest, CorruptedSystemHeaderIsReported) {
  Bytes bytes = write(SystemHeader(3000, 1, 0, {0xC0}, {}));
  // This sets the length field's low byte to a value that is not 6 + 3n. The reader still picks up
  // the appended entry and stays valid, and the mismatch costs a single ErrorList record.
  bytes[5] = 10;  // header_length not 6 + 3n
  bytes.push_back(0xB9);
  bytes.push_back(0xE0);
  bytes.push_back(0x00);
  const SystemHeader h = read<SystemHeader>(bytes);
  EXPECT_TRUE(h.valid);
  EXPECT_EQ(h.entries.size(), 2u);
  ASSERT_EQ(ErrorList::count(), 1u);
  EXPECT_NE(ErrorList::popLast().message.find("system header corrupted.\n Offset="),
            std::string::npos);
}

TEST_F(RecordsTest, StartCodeNames) {
  const std::pair<int, const char*> cases[] = {
      {-1, "EOF"},        {0x00, "picture"},       {0x57, "slice"},       {0xB6, "reserved"},
      {0xB8, "GOP"},      {0xB9, "iso-11172 end"}, {0xC3, "audio packet"}, {0xE1, "video packet"},
      {0xF5, "reserved packet"}, {0x100, "** BAD CODE **"}};
  for (auto [code, name] : cases) EXPECT_STREQ(startCodeName(code), name) << code;
}

// Each call writes through a TempDir of its own. With vbr set, the rate field holds 0x3FFFF, which
// print reports as variable bit rate.
Bytes sequenceBytes(int rateCode, int bitRate, bool vbr = false) {
  SequenceHeader s;
  s.horizontalSize = 352;
  s.verticalSize = 240;
  s.aspectCode = 1;
  s.rateCode = rateCode;
  s.bitRate = vbr ? 0x3FFFF : bitRate;
  s.vbvBufferSize = 20;
  s.constrained = true;
  test::TempDir dir;
  {
    FileWrBitStream w(dir.file("s"));
    s.writeHeader(w);
  }
  return test::readFile(dir.file("s"));
}

TEST_F(RecordsTest, SequenceHeaderPrintout) {
  SequenceHeader s = read<SequenceHeader>(sequenceBytes(4, 2875));
  ASSERT_TRUE(s.valid);
  s.range = {0, 299};
  s.pos = {0, 3};
  // Lines after the first are indented 25 spaces. Bit rate 2875 prints as 2875 × 400 = 1150000
  // bits/s, and buffer size 20 prints as 20 × 2048 = 40960 bytes.
  const std::string lead(25, ' ');
  EXPECT_EQ(print(s), "    0-  299 :          3 SEQ 352 x 240\n" + lead +
                          "    aspect ratio = 1.0000\n" + lead +
                          "    picture rate = 29.970 frames/s\n" + lead +
                          "    bit     rate = 1150000 bits/s\n" + lead +
                          "    min buf size = 40960 bytes\n" + lead + "    constrained  = true\n" +
                          lead + "    IQ matrix    = false\n" + lead + "    non-IQ matrix= false\n");
  const SequenceHeader vbr = read<SequenceHeader>(sequenceBytes(4, 0, true));
  EXPECT_NE(print(vbr).find("variable bit rate\n"), std::string::npos);
}

TEST_F(RecordsTest, SequenceHeaderMatrixRoundTripAndEquality) {
  SequenceHeader s;
  s.horizontalSize = 360;
  s.verticalSize = 270;
  s.rateCode = 3;
  s.bitRate = 100;
  s.loadIntra = s.loadNonIntra = true;
  for (int i = 0; i < 64; ++i) {
    s.intraMatrix[i] = static_cast<uint8_t>(8 + i);
    s.nonIntraMatrix[i] = static_cast<uint8_t>(16 + i);
  }
  const Bytes bytes = write(s);
  EXPECT_EQ(static_cast<int>(bytes.size()), s.headerBytes());
  SequenceHeader a = read<SequenceHeader>(bytes);
  // Coded sizes round up to whole 16-pixel blocks: 360 becomes 368 and 270 becomes 272.
  EXPECT_EQ(a.codedWidth, 368);
  EXPECT_EQ(a.codedHeight, 272);
  EXPECT_EQ(a.intraMatrix, s.intraMatrix);
  EXPECT_EQ(a.nonIntraMatrix, s.nonIntraMatrix);
  SequenceHeader b = read<SequenceHeader>(bytes);
  b.range = {10, 20};
  b.pos = {65536, 7};
  // equals ignores range and pos but compares the matrices, so one flipped bit makes the headers
  // differ.
  EXPECT_TRUE(a.equals(b));
  b.nonIntraMatrix[63] ^= 1;
  EXPECT_FALSE(a.equals(b));
  const std::string printed = print(a);
  EXPECT_NE(printed.find("    IQ matrix    =   8   9  10  11  12  13  14  15 \n" +
                         std::string(44, ' ') + " 16  17"),
            std::string::npos);
}

TEST_F(RecordsTest, DerivedRates) {
  SequenceHeader s;
  // Codes outside the tables give 0: rate codes 0 and 9, and aspect codes 0 and 15.
  const std::pair<int, float> rates[] = {{0, 0.0f}, {1, 23.976f}, {4, 29.97f}, {8, 60.0f}, {9, 0.0f}};
  for (auto [code, rate] : rates) {
    s.rateCode = code;
    EXPECT_FLOAT_EQ(s.pictureRate(), rate);
  }
  const std::pair<int, float> aspects[] = {{0, 0.0f}, {1, 1.0f}, {3, 0.7031f}, {14, 1.2015f}, {15, 0.0f}};
  for (auto [code, ratio] : aspects) {
    s.aspectCode = code;
    EXPECT_FLOAT_EQ(s.aspectRatio(), ratio);
  }
}

TEST_F(RecordsTest, GOPHeaderRoundTripAndPrint) {
  GOPHeader g;
  // Hours 1 sit at bit 19, minutes 2 at bit 13, bit 12 is set, seconds 3 sit at bit 6 and pictures
  // 4 in the low bits, which prints as 01:02:03-04.
  g.timeCode = (1u << 19) | (2u << 13) | (1u << 12) | (3u << 6) | 4u;
  g.closed = true;
  g.range = {12, 23};
  g.pos = {0, 100};
  GOPHeader back = read<GOPHeader>(write(g), GOPHeader(12, 23, {0, 100}));
  EXPECT_EQ(back.timeCode, g.timeCode);
  EXPECT_EQ(print(back), "   12-   23 :        100 GOP 01:02:03-04 closed=true broken=false\n");
}

TEST_F(RecordsTest, PictureHeaders) {
  PictureHeader b;
  b.temporalReference = 7;
  b.type = kBPicture;
  b.forwardFCode = 2;
  b.fullPelBackward = true;
  b.backwardFCode = 3;
  PictureHeader back = read<PictureHeader>(write(b), PictureHeader(31, 31, {4096, 10}));
  EXPECT_EQ(back.type, kBPicture);
  EXPECT_EQ(back.forwardF, 2);
  // backwardRSize is the backward code less one: 3 - 1 = 2.
  EXPECT_EQ(back.backwardRSize, 2);
  // The printed position 4106 is the sum of the two pos fields: 4096 + 10.
  EXPECT_EQ(print(back),
            "         31 :       4106 PIC     7 B f_code  = 2(half) b_code = 3(full)\n");
  for (int coded : {0, 5, 6, 7}) {
    Bytes bytes = write(b);
    // Mask 0xC7 clears bits 3 to 5 of byte 5, where the picture type sits. The codes 0, 5, 6 and 7
    // read as an unknown type, which prints as ?.
    bytes[5] = static_cast<uint8_t>((bytes[5] & 0xC7) | (coded << 3));
    const PictureHeader odd = read<PictureHeader>(bytes);
    EXPECT_EQ(odd.type, kUnknownPicture);
    EXPECT_NE(print(odd).find(" ?\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace cinelle
