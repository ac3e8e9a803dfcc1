// Small fixtures for the editor's building blocks: system-stream navigation
// and multiplexing, the intra re-encoder, MPEG, AC-3 and LPCM audio frames,
// and the MPEG-2 pack and PES headers the editor writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "AudioFrames.h"
#include "BitBuffer.h"
#include "ErrorList.h"
#include "IntraEncoder.h"
#include "Mpeg2Syntax.h"
#include "Picture.h"
#include "Reconstruct.h"
#include "SystemRecords.h"
#include "SystemStream.h"
#include "Vlc.h"

namespace cinelle {
namespace {

using Bytes = std::vector<uint8_t>;

// The process id and the running counter together give each call a distinct name, both within one
// process and across processes.
std::string tempName(const char* tag) {
  static int counter = 0;
  return ::testing::TempDir() + "editor_" + tag + "_" + std::to_string(::getpid()) + "_" +
         std::to_string(counter++);
}

// ASSERT_NE inside a void helper returns only from this helper on failure; the calling test
// carries on.
void writeFile(const std::string& name, const Bytes& bytes) {
  FILE* f = std::fopen(name.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Returns an empty vector when the file cannot be opened, so callers see no bytes rather than an
// error.
Bytes readFile(const std::string& name) {
  Bytes bytes;
  FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
  std::fclose(f);
  return bytes;
}

// A bit writer into memory.
class MemoryWriter : public WrBitStream {
 public:
  // Only putc stores anything. The repositioning and reading members do nothing or report failure
  // (false, -1), so tests may only write strictly forward through this writer.
  int64_t tell() override { return int64_t(bytes.size()); }
  bool seek(StreamPos) override { return false; }
  void seekTo(int64_t) override {}
  void skip(int) override {}
  void putc(int byte) override { bytes.push_back(uint8_t(byte)); }
  int getc() override { return -1; }
  // flush passes any bits not yet forming a whole byte to emitPartial, which matters after putBits
  // with odd counts.
  void flush() override { emitPartial(); }
  Bytes bytes;
};

// ---- system stream fixtures -----------------------------------------------

Bytes packBytes(int64_t scr) {
  // The pack header is serialised by PackHeader::writeHeader; parseUnits later skips packs as 12
  // bytes.
  MemoryWriter w;
  PackHeader p;
  p.scr.value = scr;
  p.writeHeader(w);
  return w.bytes;
}

// A packet header followed by payload bytes all equal to fill; each packet in the fixture uses its
// own fill, so payloads can be told apart.
Bytes packetBytes(int id, int payload, uint8_t fill) {
  MemoryWriter w;
  PacketHeader h(id, payload);
  h.writeHeader(w);
  for (int i = 0; i < payload; ++i) w.putc(fill);
  return w.bytes;
}

// pack(0) video(100) audio(40) pack(1000) video(60) pack(2000) video(30),
// with the offsets of each unit.
struct SystemFixture {
  // bytes is the whole stream; packs and packets record each unit's start offset in writing order,
  // so packs[1] is the pack with SCR 1000 and packets[1] is the audio packet.
  Bytes bytes;
  std::vector<int> packs, packets;
  std::string name = tempName("sys");
  SystemFixture() {
    // The offset is recorded before appending, so it points at the unit's first byte.
    auto add = [&](const Bytes& b, std::vector<int>& list) {
      list.push_back(int(bytes.size()));
      bytes.insert(bytes.end(), b.begin(), b.end());
    };
    add(packBytes(0), packs);
    add(packetBytes(0xE0, 100, 0x11), packets);
    add(packetBytes(0xC0, 40, 0x22), packets);
    add(packBytes(1000), packs);
    add(packetBytes(0xE0, 60, 0x33), packets);
    add(packBytes(2000), packs);
    add(packetBytes(0xE0, 30, 0x44), packets);
    // The stream goes to a file because MpegRdBitStream opens a file by name.
    writeFile(name, bytes);
  }
  ~SystemFixture() { std::remove(name.c_str()); }
};

// findPackBefore(pos, step, lower) gives the start of the last pack at or before pos and leaves
// the stream there. Steps from 12 bytes (one pack header) up to 1024 check that the answer does
// not depend on the backward search window.
TEST(MpegRdBitStream, FindsPacksBackwardsFromAPosition) {
  SystemFixture fx;
  MpegRdBitStream r(fx.name);
  ASSERT_TRUE(r.isSystem());
  struct Case {
    int pos, expected;
  } cases[] = {
      {fx.packs[1], fx.packs[1]},          // exactly at a pack's first byte
      {fx.packs[1] + 1, fx.packs[1]},      // just inside it
      {fx.packs[2] - 1, fx.packs[1]},      // between two packs: the earlier
      {fx.packets[0] + 50, fx.packs[0]},   // inside the first packet
      {int(fx.bytes.size()) - 1, fx.packs[2]},
  };
  for (const auto& c : cases) {
    for (int step : {12, 64, 1024}) {
      EXPECT_EQ(r.findPackBefore(c.pos, step, 0), c.expected) << "pos " << c.pos << " step " << step;
      EXPECT_EQ(r.tell(), c.expected);
    }
  }
  // With the lower bound just past packs[0], no pack lies between it and packs[1] - 1, so the
  // search gives -1.
  EXPECT_EQ(r.findPackBefore(fx.packs[1] - 1, 16, fx.packs[0] + 1), -1) << "below the lower bound";
}

// A pack's start code ends at next + 3, so it is found only when the limit lies beyond that byte:
// next + 4 finds it, while next + 3 and next + 2 do not. A limit of -1 means no limit.
TEST(MpegRdBitStream, ForwardSearchesStopAtTheirLimit) {
  SystemFixture fx;
  MpegRdBitStream r(fx.name);
  const int next = fx.packs[1];
  EXPECT_EQ(r.findPack(1, next + 4), next);
  EXPECT_EQ(r.findPack(1, next + 3), -1) << "limit at the code byte";
  EXPECT_EQ(r.findPack(1, next + 2), -1);
  EXPECT_EQ(r.findPack(1, -1), next);
  int code = 0;
  // Starting one byte past the first pack skips it, so the first unit found is the video packet,
  // and its stream id is stored through code.
  EXPECT_EQ(r.findPackOrPacket(fx.packs[0] + 1, -1, &code), fx.packets[0]);
  EXPECT_EQ(code, 0xE0);
  // A search for the audio id 0xC0 skips the video packet before it.
  EXPECT_EQ(r.findStartCode(0xC0, 0, -1), fx.packets[1]);
  // packets[3] is the last packet, so searching from just past its start finds nothing.
  EXPECT_EQ(r.findPacket(fx.packets[3] + 1, -1), -1);
}

// packets[0] + 60 lies inside the first packet's 100-byte payload. The header is read into h and
// the stream is left at the packet's start.
TEST(MpegRdBitStream, ReadPacketBeforeFindsThePacketHoldingAPosition) {
  SystemFixture fx;
  MpegRdBitStream r(fx.name);
  PacketHeader h;
  EXPECT_EQ(r.readPacketBefore(h, fx.packets[0] + 60, 1024, 0), fx.packets[0]);
  EXPECT_EQ(r.tell(), fx.packets[0]);
  EXPECT_EQ(h.streamId, 0xE0);
  EXPECT_EQ(h.payloadLength, 100);
  // Between the audio packet's end and the next pack: the last packet before.
  EXPECT_EQ(r.readPacketBefore(h, fx.packs[1] + 2, 16, 0), fx.packets[1]);
  // The same for one stream only.
  EXPECT_EQ(r.readPacketBefore(h, 0xE0, fx.packets[2] - 1, 1024, 0), fx.packets[0]);
}

// A file judged not to be a system stream reports -1 from every pack and packet search, whatever
// its later bytes hold.
TEST(MpegRdBitStream, VideoOnlyFilesHaveNoPacks) {
  const std::string name = tempName("es");
  writeFile(name, {0x00, 0x00, 0x01, 0xB3, 0x16, 0x00, 0xF0, 0x14, 0xFF, 0xFF, 0xE0, 0xA0,
                   0x00, 0x00, 0x01, 0xBA, 0x00, 0x00, 0x01, 0xE0, 0x00, 0x00});
  MpegRdBitStream r(name);
  EXPECT_FALSE(r.isSystem());
  PacketHeader h;
  EXPECT_EQ(r.findPack(0, -1), -1);
  EXPECT_EQ(r.findPackOrPacket(0, -1), -1);
  EXPECT_EQ(r.findPackBefore(20, 1024, 0), -1);
  EXPECT_EQ(r.readPacketBefore(h, 20, 1024, 0), -1);
  std::remove(name.c_str());
}

// Reads the units of a system stream: (code, header, payload) per packet.
struct Unit {
  // code is the fourth start-code byte; header and payload are filled only for packets, and stay
  // empty for packs and end codes.
  int code;
  PacketHeader header;
  Bytes payload;
};
// Walks the file unit by unit and expects a start code at each unit's start. Packs advance 12
// bytes and end codes 4, while packets are parsed by PacketHeader::readHeader from a
// FileRdBitStream placed at the id byte.
std::vector<Unit> parseUnits(const std::string& name) {
  std::vector<Unit> units;
  FileRdBitStream r(name);
  const Bytes all = readFile(name);
  size_t pos = 0;
  while (pos + 4 <= all.size()) {
    EXPECT_TRUE(all[pos] == 0 && all[pos + 1] == 0 && all[pos + 2] == 1) << "unit at " << pos;
    Unit u;
    u.code = all[pos + 3];
    if (u.code == 0xBA) {
      pos += 12;
    } else if (u.code == 0xB9) {
      pos += 4;
    } else {
      r.seekTo(int64_t(pos + 3));
      u.header.readHeader(r);
      // The payload starts after the 6-byte prefix (start code, id, length) plus the header data;
      // the next unit starts 6 + packetLength bytes on.
      const size_t start = pos + 6 + size_t(u.header.headerDataLength);
      u.payload.assign(all.begin() + long(start), all.begin() + long(start) + u.header.payloadLength);
      pos += 6 + size_t(u.header.packetLength());
    }
    // Packs and end codes are pushed too, so unit indexes follow the file's order.
    units.push_back(u);
  }
  return units;
}

// Leaving the scope destroys the mux, which closes the stream. The three bytes and the sequence
// end code 00 00 01 B7 end up in one video packet, followed by the end code B9.
TEST(MuxWrBitStream, ThreeBytesBecomeOnePackOnePacketAndTheEndCodes) {
  const std::string name = tempName("mux");
  {
    MuxWrBitStream mux(name, 4060, 2312, 46);
    mux.putc(0xAA);
    mux.putBits(16, 0xBBCC);
  }
  const auto units = parseUnits(name);
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0].code, 0xBA);
  EXPECT_EQ(units[1].code, 0xE0);
  EXPECT_TRUE(units[1].header.hasSTD);
  EXPECT_EQ(units[1].header.stdSize, 46);
  EXPECT_EQ(units[1].payload, (Bytes{0xAA, 0xBB, 0xCC, 0x00, 0x00, 0x01, 0xB7}));
  EXPECT_EQ(units[2].code, 0xB9);
  const Bytes all = readFile(name);
  // 12 for the pack, 6 for the packet prefix, 3 header bytes, 7 payload bytes and 4 for the end
  // code: 32 bytes in all.
  EXPECT_EQ(all.size(), 12u + 6 + 3 + 7 + 4);
  std::remove(name.c_str());
}

TEST(MuxWrBitStream, OnlyTheFirstPacketCarriesTheBufferSizeAndBitsSurvivePacketEdges) {
  const std::string name = tempName("mux2");
  // Payloads of 7 bytes; odd bit counts make codes straddle the packet edges.
  std::mt19937 random(7);
  // The same bits go to a plain memory writer, so the joined packet payloads must equal its bytes
  // exactly.
  MemoryWriter expected;
  {
    MuxWrBitStream mux(name, 4060, 18 + 7, 46);
    for (int i = 0; i < 400; ++i) {
      // n runs from 1 to 13 bits, and v is masked down to n bits.
      const int n = 1 + int(random() % 13);
      const uint32_t v = random() & ((1u << n) - 1);
      mux.putBits(n, v);
      expected.putBits(n, v);
    }
    // Flushing both streams byte-aligns them, so the next byte starts a new packet. setPTS then
    // marks that packet, which must carry only 0x5A.
    mux.flush();
    expected.flush();
    mux.packet().setPTS(12345);
    mux.putc(0x5A);
    expected.putc(0x5A);
    mux.flush();
  }
  // Closing the mux appended a sequence end code to the video data, so the expected bytes get one
  // too.
  expected.putStartCode(0xB7);
  Bytes payloads;
  int videoPackets = 0;
  bool sawPts = false;
  for (const auto& u : parseUnits(name)) {
    if (u.code != 0xE0) continue;
    // Only the first video packet may carry the STD buffer size.
    EXPECT_EQ(u.header.hasSTD, videoPackets == 0) << "packet " << videoPackets;
    if (u.header.hasPTS) {
      EXPECT_EQ(u.header.pts.value, 12345);
      EXPECT_EQ(u.payload, Bytes{0x5A});
      sawPts = true;
    }
    payloads.insert(payloads.end(), u.payload.begin(), u.payload.end());
    ++videoPackets;
  }
  EXPECT_TRUE(sawPts);
  EXPECT_EQ(payloads, expected.bytes);
  std::remove(name.c_str());
}

// ---- intra re-encoder -----------------------------------------------------

TEST(IntraEncoder, FlatBlockHasOnlyItsDcCoefficient) {
  // A uniform block must give zero for all 63 AC coefficients.
  int16_t samples[64], coefficients[64];
  for (auto& s : samples) s = 128;
  forwardDCT(samples, coefficients);
  EXPECT_EQ(coefficients[0], 1023);
  for (int i = 1; i < 64; ++i) EXPECT_EQ(coefficients[i], 0) << i;
}

// Each coefficient is checked against the direct 2-D DCT sum with the C(u)C(v)/4 scaling; the
// tolerance of about one unit allows for integer rounding.
TEST(IntraEncoder, ForwardDctAgreesWithTheDefinition) {
  std::mt19937 random(3);
  for (int trial = 0; trial < 50; ++trial) {
    int16_t samples[64], coefficients[64];
    for (auto& s : samples) s = int16_t(random() % 256);
    forwardDCT(samples, coefficients);
    for (int u = 0; u < 8; ++u)
      for (int v = 0; v < 8; ++v) {
        double sum = 0;
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x)
            sum += samples[y * 8 + x] * std::cos((2 * y + 1) * u * M_PI / 16) * std::cos((2 * x + 1) * v * M_PI / 16);
        // Frequency zero uses the factor sqrt(1/2); every other frequency uses 1.
        const double cu = u ? 1 : std::sqrt(0.5), cv = v ? 1 : std::sqrt(0.5);
        const double reference = sum * cu * cv / 4;  // twice orthonormal per pass, then / 4
        EXPECT_NEAR(coefficients[u * 8 + v], reference, 1.01) << "u " << u << " v " << v;
      }
  }
}

// The DC cases fit d / 8 rounded to nearest with halves away from zero, clamped to ±255: 12 / 8 =
// 1.5 gives 2, 4 / 8 = 0.5 gives 1, and -2047 gives -255. The AC cases fit 8c / (w·q) rounded the
// same way and clamped: 20·8 / (16·4) = 2.5 gives 3, and 40·8 / (83·4) ≈ 0.96 gives 1.
TEST(IntraEncoder, QuantisesDcDifferencesAndAcCoefficients) {
  struct {
    int d, q;
  } dc[] = {{12, 2}, {-12, -2}, {4, 1}, {-4, -1}, {3, 0}, {-3, 0}, {0, 0}, {-1, 0}, {2040, 255}, {-2047, -255}};
  for (auto c : dc) EXPECT_EQ(quantiseDC(c.d), c.q) << "d = " << c.d;
  struct {
    int c, w, q, level;
  } ac[] = {{20, 16, 4, 3}, {-20, 16, 4, -3}, {3, 16, 4, 0}, {-3, 16, 4, 0}, {8, 16, 4, 1},
            {40, 83, 4, 1}, {2000, 8, 1, 255}, {-2000, 8, 1, -255}};
  for (auto c : ac) EXPECT_EQ(quantiseAC(c.c, c.w, c.q), c.level) << c.c << " " << c.w << " " << c.q;
}

// Coded sizes are rounded up to whole 16-pixel macroblocks; for example, a width of 100 is coded
// as 112.
SequenceHeader sequenceOf(int width, int height) {
  SequenceHeader s;
  s.horizontalSize = width;
  s.verticalSize = height;
  s.codedWidth = (width + 15) / 16 * 16;
  s.codedHeight = (height + 15) / 16 * 16;
  s.rateCode = 3;
  s.aspectCode = 1;
  s.valid = true;
  return s;
}

// Reads bit positions from..from+count-1, most significant bit of each byte first.
std::string bitsOf(const Bytes& bytes, size_t from, size_t count) {
  std::string s;
  for (size_t i = from; i < from + count; ++i) s += (bytes[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
  return s;
}

TEST(IntraEncoder, FlatGreyPictureCodesEveryBlockAsDcSizeZero) {
  const SequenceHeader seq = sequenceOf(64, 32);
  YUVFrame frame(64, 32);
  std::memset(frame.y.get(), 128, 64 * 32);
  std::memset(frame.cb.get(), 128, 32 * 16);
  std::memset(frame.cr.get(), 128, 32 * 16);
  PictureHeader picture;
  makeIntra(picture, 5, frame, seq);
  MemoryWriter w;
  picture.writeHeader(w);
  writeSlices(picture, w);
  w.flush();
  // Picture header: start code, temporal reference 5, type I, vbv_delay 0.
  EXPECT_EQ(bitsOf(w.bytes, 32, 29), "0000000101" "001" "0000000000000000");
  // Per macroblock: increment 1, type intra+quant, quantiser_scale 4, four
  // luminance blocks "100" + end of block, two chrominance blocks "00" + end.
  const std::string mb = "1" "01" "00100" "10010" "10010" "10010" "10010" "0010" "0010";
  int slices = 0;
  // Slice start codes are 00 00 01 followed by 01..AF. A 64x32 picture has two rows of four
  // macroblocks, so two slices are expected, at vertical positions 1 and 2.
  for (size_t i = 0; i + 4 <= w.bytes.size(); ++i) {
    if (w.bytes[i] || w.bytes[i + 1] || w.bytes[i + 2] != 1 || w.bytes[i + 3] < 1 || w.bytes[i + 3] > 0xAF)
      continue;
    ++slices;
    EXPECT_EQ(w.bytes[i + 3], slices) << "slice_vertical_position";
    // The 6 leading bits are the 5-bit quantiser_scale (4) and a 0 extra-slice bit; then come the
    // four identical macroblocks.
    EXPECT_EQ(bitsOf(w.bytes, (i + 4) * 8, 6 + 4 * mb.size()), "00100" "0" + mb + mb + mb + mb);
  }
  EXPECT_EQ(slices, 2);
}

// Encodes a frame, decodes it with the decoder, and gives the decoded frame.
std::unique_ptr<PictureHeader> roundTrip(const YUVFrame& frame, const SequenceHeader& seq) {
  // The sequence end code after the slices gives the decoder a place to stop.
  PictureHeader encoded;
  makeIntra(encoded, 0, frame, seq);
  MemoryWriter w;
  encoded.writeHeader(w);
  writeSlices(encoded, w);
  w.putStartCode(0xB7);
  const size_t size = w.bytes.size();
  // The buffer is padded with zeros past the coded data, while parsePicture is still told only the
  // coded size.
  w.bytes.resize(size + kBitBufferPadding, 0);
  auto decoded = std::make_unique<PictureHeader>();
  // decoded keeps a pointer to seq, so the caller's seq must outlive the returned picture.
  decoded->type = kIPicture;
  decoded->sequence = &seq;
  decoded->valid = true;
  parsePicture(*decoded, w.bytes.data(), size);
  reconstructIntra(*decoded);
  return decoded;
}

TEST(IntraEncoder, DecodedPictureMatchesItsSourceWithoutDcDrift) {
  // A ramp whose 8 x 8 block means rise by half a level makes every DC
  // difference a half step, the case
  // where predicting from the unquantised DC lets errors pile up along a
  // slice; fine texture on the lower half exercises the AC coefficients.
  const int width = 352, height = 64;
  const SequenceHeader seq = sequenceOf(width, height);
  YUVFrame frame(width, height);
  // x / 16 raises the level by one per 16 pixels, so each 8-pixel block mean rises by half a
  // level. The odd 8-pixel columns add a 0/1 checker pattern, and from row 32 down, scattered
  // pixels gain 20.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      frame.y[size_t(y) * width + x] =
          uint8_t(60 + x / 16 + ((x / 8) % 2 && (x + y) % 2) + (y >= 32 && (x * 7 + y * 3) % 11 == 0 ? 20 : 0));
  // The chroma planes are quarter size, width / 2 by height / 2. cb rises one level per 8 samples
  // along each row, and cr is flat.
  for (int i = 0; i < width / 2 * height / 2; ++i) {
    frame.cb[size_t(i)] = uint8_t(100 + (i % (width / 2)) / 8);
    frame.cr[size_t(i)] = 150;
  }
  const auto decoded = roundTrip(frame, seq);
  const PictureState* state = pictureState(*decoded);
  ASSERT_NE(state, nullptr);
  ASSERT_TRUE(state->frame);
  const YUVFrame& out = *state->frame;
  double squared = 0;
  double worstBlockMean = 0;
  for (int by = 0; by < height / 8; ++by)
    for (int bx = 0; bx < width / 8; ++bx) {
      double mean = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          const size_t i = size_t(by * 8 + y) * width + bx * 8 + x;
          const double e = double(out.y[i]) - frame.y[i];
          squared += e * e;
          mean += e / 64;
        }
      // The worst absolute mean error over all 8x8 blocks; DC drift would shift whole blocks and
      // show up here, even when the overall error stays small.
      worstBlockMean = std::max(worstBlockMean, std::abs(mean));
    }
  // PSNR is 10·log10(255² / MSE); above 34 dB means an MSE below about 25.9.
  const double psnr = 10 * std::log10(255.0 * 255.0 / (squared / (width * height)));
  EXPECT_GT(psnr, 34.0);
  EXPECT_LT(worstBlockMean, 2.5) << "block brightness drifts along the slice";
}

// ---- audio frames ---------------------------------------------------------

TEST(AudioFrames, LengthsFollowLayerBitRateSamplingRateAndPadding) {
  struct Case {
    uint8_t b1, b2;
    int length;
  } cases[] = {
      {0xFD, 0x80, 417},   // Layer II, 128 kbit/s, 44.1 kHz
      {0xFD, 0x82, 418},   // the same, padded
      {0xFD, 0x90, 522},   // Layer II, 160 kbit/s, 44.1 kHz
      {0xFD, 0xB4, 672},   // Layer II, 224 kbit/s, 48 kHz
      {0xFF, 0x18, 48},    // Layer I, 32 kbit/s, 32 kHz
      {0xFF, 0xE6, 452},   // Layer I, 448 kbit/s, 48 kHz, padded (4 bytes)
      {0xFB, 0xE8, 1440},  // Layer III, 320 kbit/s, 32 kHz
      {0xF9, 0x90, 0},     // reserved layer: no frame
      {0xFD, 0x02, 1},     // free format: the padding alone
      {0xFD, 0xF0, 0},     // bit-rate index 15 counts as 0
  };
  for (const auto& c : cases) {
    const uint8_t header[4] = {0xFF, c.b1, c.b2, 0xC4};
    EXPECT_EQ(audioFrameLength(header), c.length) << std::hex << int(c.b1) << " " << int(c.b2);
  }
  // The test only requires a length outside 1..2016, so callers can reject the frame by range.
  const uint8_t reservedRate[4] = {0xFF, 0xFD, 0x9C, 0xC4};  // sampling index 3
  const int n = audioFrameLength(reservedRate);
  EXPECT_TRUE(n < 1 || n > 2016);
  const uint8_t layer2[4] = {0xFF, 0xFD, 0x80, 0xC4};
  // A Layer II frame holds 1152 samples, which is about 2351 ticks of the 90 kHz clock at 44.1
  // kHz.
  EXPECT_NEAR(audioFrameTicks(layer2), 1152 * 90000.0 / 44100, 1e-6);
}

// Only the first three bytes form the header; everything else, including the fourth byte, is 0x55.
Bytes frameOf(int length, uint8_t b2) {
  Bytes f(size_t(length), 0x55);
  f[0] = 0xFF;
  f[1] = 0xFD;
  f[2] = b2;
  return f;
}

TEST(AudioFrames, ChainSkipsATailAndFalseSyncs) {
  // The chain starts at offset 7, after the tail and the false sync. 7 + 417 = 424 and 424 + 418 =
  // 842 (first + 835). The truncated last frame still counts because its header lies in the
  // payload.
  Bytes payload = {0x12, 0x34, 0xFF, 0xFD, 0x80, 0x00, 0x77};  // tail with a false sync at 2
  const size_t first = payload.size();
  for (auto [length, b2] : {std::pair{417, 0x80}, {418, 0x82}, {417, 0x80}}) {
    const Bytes f = frameOf(length, uint8_t(b2));
    payload.insert(payload.end(), f.begin(), f.end());
  }
  payload.erase(payload.end() - 300, payload.end());  // the last frame continues in the next packet
  const auto chain = audioFrameChain(payload.data(), payload.size());
  EXPECT_EQ(chain, (std::vector<size_t>{first, first + 417, first + 835}));
  const Bytes none = {0x01, 0x02, 0x03, 0xFF, 0x00};
  // A lone 0xFF that is not followed by a valid header gives an empty chain.
  EXPECT_TRUE(audioFrameChain(none.data(), none.size()).empty());
}

TEST(AudioFrames, Ac3AndLpcmLengths) {
  struct Case {
    uint8_t b4;  // fscod (2 bits), frmsizecod (6)
    int length;
  } cases[] = {
      {0x10, 512},   // 48 kHz, 128 kbit/s
      {0x50, 556},   // 44.1 kHz, 128 kbit/s
      {0x51, 558},   // the same, the odd code's extra word
      {0x90, 768},   // 32 kHz, 128 kbit/s
      {0x00, 128},   // 48 kHz, 32 kbit/s
      {0x25, 2560},  // 48 kHz, 640 kbit/s
      {0x26, 0},     // no such code
      {0xD0, 0},     // reserved sampling rate
  };
  // AC-3 frames hold 1536 samples: at 48 kHz and 128 kbit/s that is 128000·1536 / 48000 / 8 = 512
  // bytes. At 44.1 kHz the 557-byte size is kept as 278 words (556 bytes), and the odd code adds
  // one word (558).
  for (const auto& c : cases) {
    const uint8_t header[5] = {0x0B, 0x77, 0x12, 0x34, c.b4};
    EXPECT_EQ(ac3FrameLength(header), c.length) << std::hex << int(c.b4);
  }
  const uint8_t ac3At44[5] = {0x0B, 0x77, 0, 0, 0x50};
  EXPECT_NEAR(ac3FrameTicks(ac3At44), 1536 * 90000.0 / 44100, 1e-6);
  // Two AC-3 frames of 512 bytes after a tail of the frame before.
  Bytes payload(1100, 0x42);
  for (size_t at : {size_t(76), size_t(588)}) {
    payload[at] = 0x0B;
    payload[at + 1] = 0x77;
    payload[at + 4] = 0x10;
  }
  // The second frame starts at 76 + 512 = 588. Bytes up to 76 are the previous frame's tail.
  EXPECT_EQ(audioFrameChain(payload.data(), payload.size(), AudioCoding::Ac3),
            (std::vector<size_t>{76, 588}));
  // LPCM: 1/600 s of 16-bit mono or stereo at 48 kHz, 24-bit stereo at 96 kHz.
  const uint8_t mono[7] = {0xA0, 1, 0, 4, 0, 0x00, 0x80};
  const uint8_t stereo[7] = {0xA0, 1, 0, 4, 0, 0x01, 0x80};
  const uint8_t hiRes[7] = {0xA0, 1, 0, 4, 0, 0x91, 0x80};
  const uint8_t reserved[7] = {0xA0, 1, 0, 4, 0, 0xC1, 0x80};
  // 48000 / 600 = 80 samples per channel: 160 bytes mono and 320 stereo at 16 bits. At 96 kHz
  // there are 160 samples × 3 bytes × 2 channels = 960.
  EXPECT_EQ(lpcmFrameLength(mono), 160);
  EXPECT_EQ(lpcmFrameLength(stereo), 320);
  EXPECT_EQ(lpcmFrameLength(hiRes), 960);
  EXPECT_EQ(lpcmFrameLength(reserved), 0);
}

// ---- MPEG-2 program-stream headers ------------------------------------------

TEST(Mpeg2Syntax, PackAndPesHeadersReadBack) {
  // The SCR values include 2^32 and 2^33 - 1, so all 33 bits must survive; only the low 33 bits of
  // what readPack returns are compared.
  for (int64_t scr : {int64_t(0), int64_t(1) << 32, int64_t(123456789), (int64_t(1) << 33) - 1}) {
    uint8_t b[kMpeg2PackBytes];
    cinelle::packBytes(b, scr, 25200);  // (not this file's packBytes)
    int64_t back = 0;
    int rate = 0;
    ASSERT_TRUE(readPack(b, back, rate));
    EXPECT_EQ(back & ((int64_t(1) << 33) - 1), scr);
    EXPECT_EQ(rate, 25200);
    EXPECT_EQ(b[4] >> 6, 1);  // the MPEG-2 '01'
    EXPECT_EQ(b[13] & 7, 0);  // no stuffing
    EXPECT_EQ(b[13] >> 3, 0x1F);
  }
  // The header is 9 bytes with no timestamps and 5 more for each timestamp written. A DTS equal to
  // the PTS is not written, so that case also gives 14.
  struct Case {
    std::optional<int64_t> pts, dts;
    int headerBytes;
  } cases[] = {{std::nullopt, std::nullopt, 9},
               {90000, std::nullopt, 14},
               {90000, 90000, 14},
               {93600, 86400, 19}};
  for (const auto& c : cases) {
    uint8_t b[64] = {};
    // pesHeaderBytes returns the header length, which must equal the parsed payloadStart.
    const int n = pesHeaderBytes(b, 0xE0, 40, c.pts, c.dts);
    EXPECT_EQ(n, c.headerBytes);
    PacketInfo info;
    ASSERT_TRUE(info.parse(b, 64));
    EXPECT_TRUE(info.mpeg2);
    EXPECT_EQ(info.streamId, 0xE0);
    EXPECT_EQ(info.payloadStart, n);
    EXPECT_EQ(info.payloadLength, 40);
    EXPECT_EQ(info.hasPTS, c.pts.has_value());
    if (c.pts) {
      EXPECT_EQ(info.pts, *c.pts);
    }
    // A DTS is expected back only when one was given and it differs from the PTS.
    EXPECT_EQ(info.hasDTS, c.dts && *c.dts != *c.pts);
    if (info.hasDTS) {
      EXPECT_EQ(info.dts, *c.dts);
    }
  }
}

}  // namespace
}  // namespace cinelle
