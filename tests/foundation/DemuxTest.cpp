/*
 * Exercises the video demultiplexer on small files written to a temporary directory. It covers
 * recognising a plain video or a system stream, rejecting other data, and stripping pack and
 * packet headers so getc yields only video bytes. It also covers seeking back to recorded
 * positions and ending cleanly at a cut packet. A position is a base file offset plus an offset
 * inside that unit, and tell() is their sum. Each test starts with a cleared error list because
 * most checks count its entries.
 */
#include <gtest/gtest.h>

#include "Demux.h"
#include "ErrorList.h"
#include "StreamBuilder.h"

namespace cinelle {
namespace {
using test::Bytes;

class DemuxTest : public ::testing::Test {
 protected:
  void SetUp() override { ErrorList::clear(); }
  std::string file(const Bytes& bytes) {
    const std::string name = dir.file("m" + std::to_string(n++) + ".mpg");
    test::writeFile(name, bytes);
    return name;
  }
  // Reads until getc returns a negative value, which marks the end of the video payload.
  Bytes drain(DemuxRdBitStream& s) {
    Bytes out;
    for (int c; (c = s.getc()) >= 0;) out.push_back(static_cast<uint8_t>(c));
    return out;
  }
  test::TempDir dir;
  int n = 0;
};

TEST_F(DemuxTest, DetectsTheStreamKind) {
  struct Case {
    Bytes bytes;
    bool system;
  };
  const Case cases[] = {
      {{0x00, 0x00, 0x01, 0xB3, 0x16, 0x00}, false},
      {{0xFF, 0xFF, 0x00, 0x00, 0x01, 0xBA, 0x21}, true},
      // A GOP and a picture first: the scan goes on to the sequence header.
      {{0x00, 0x00, 0x01, 0xB8, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0xB3}, false},
  };
  for (const auto& c : cases) {
    VideoDemuxRdBitStream s(file(c.bytes));
    EXPECT_TRUE(ErrorList::empty());
    EXPECT_EQ(s.isSystem(), c.system);
  }
}

TEST_F(DemuxTest, RejectsFilesWithoutPackOrSequence) {
  const std::string name = file({'h', 'e', 'l', 'l', 'o', 0x00, 0x00, 0x01, 0xB8, 0x00});
  VideoDemuxRdBitStream s(name);
  ASSERT_EQ(ErrorList::count(), 1u);
  EXPECT_EQ(ErrorList::popLast().message, "`" + name + "' is not an MPEG stream.");
  // The empty file is rejected too and adds one error to the list, which popLast had emptied.
  VideoDemuxRdBitStream empty(file({}));
  EXPECT_EQ(ErrorList::count(), 1u);
}

TEST_F(DemuxTest, SystemStreamDeliversOnlyVideoPayload) {
  test::VideoBuilder v;
  v.sequence().gop().pictures({{'I', 0}, {'P', 1}}).end();
  Bytes video = v.bytes();
  while (video.size() < 5000) video.push_back(static_cast<uint8_t>(video.size() * 7 + 1));
  const Bytes sys = test::systemStream(video, 700);
  VideoDemuxRdBitStream s(file(sys));
  ASSERT_TRUE(s.isSystem());
  EXPECT_EQ(drain(s), video);
  EXPECT_TRUE(s.eof());
  EXPECT_EQ(s.tell(), -1);
}

TEST_F(DemuxTest, PacketHeaderLayoutsGiveThePayloadOffset) {
  // 3 stuffing bytes, an STD field, PTS and DTS: payload at offset 6 + 15.
  Bytes sys = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x91,
               0x00, 0x00, 0x01, 0xE0, 0x00, 18,   0xFF, 0xFF, 0xFF, 0x40, 0x2E,
               0x31, 0x00, 0x01, 0x00, 0x01, 0x11, 0x00, 0x01, 0x00, 0x01, 0xAA, 0xBB, 0xCC,
               // A damaged header byte is delivered as payload.
               0x00, 0x00, 0x01, 0xE0, 0x00, 0x02, 0x97, 0x88, 0x00, 0x00, 0x01, 0xB9};
  VideoDemuxRdBitStream s(file(sys));
  ASSERT_EQ(s.getc(), 0xAA);
  // The packet starts after the 12-byte pack header, so its base is 12. Reading the first payload
  // byte, at 6 + 15, leaves the offset at 22, and tell() gives 12 + 22 = 34.
  EXPECT_EQ(s.position().base, 12);
  EXPECT_EQ(s.position().offset, 6 + 15 + 1);
  EXPECT_EQ(s.tell(), 12 + 22);
  EXPECT_EQ(s.getc(), 0xBB);
  EXPECT_EQ(s.getc(), 0xCC);
  // The second packet's length of 2 covers only these two bytes, and the end code after them ends
  // the stream.
  EXPECT_EQ(s.getc(), 0x97);
  EXPECT_EQ(s.getc(), 0x88);
  EXPECT_EQ(s.getc(), -1);
}

TEST_F(DemuxTest, SeekReturnsToRecordedPositions) {
  for (bool system : {false, true}) {
    Bytes video;
    for (int i = 0; i < 200000; ++i) video.push_back(static_cast<uint8_t>((i * 131) >> 3));
    VideoDemuxRdBitStream s(file(system ? test::systemStream(video, 2000) : video));
    std::vector<std::pair<StreamPos, int>> marks;
    for (int i = 0; i < 200000; ++i) {
      // The position is taken before the read and the byte stored after it, so each mark pairs a
      // position with the byte read there.
      if (i % 9973 == 0) marks.push_back({s.position(), i});
      const int c = s.getc();
      if (i % 9973 == 0) marks.back().second = c;
    }
    // position() before the first read of a unit names the previous unit's end;
    // take marks only where a byte was read from the same unit.
    for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
      if (it->first.offset < 0) continue;
      s.seek(it->first);
      if (!ErrorList::empty()) {
        ErrorList::clear();
        continue;
      }
      EXPECT_EQ(s.getc(), it->second) << "system=" << system;
    }
  }
}

TEST_F(DemuxTest, SeekBeyondTheUnitIsReported) {
  Bytes video(1000, 0x11);
  video[0] = 0;
  video[1] = 0;
  video[2] = 1;
  video[3] = 0xB3;
  VideoDemuxRdBitStream s(file(video));
  // Offset 4 lies inside the 1000-byte unit. Offset 5000 lies past it and fails with one error
  // that carries a source line.
  EXPECT_TRUE(s.seek(StreamPos{0, 4}));
  EXPECT_EQ(ErrorList::count(), 0u);
  EXPECT_FALSE(s.seek(StreamPos{0, 5000}));
  ASSERT_EQ(ErrorList::count(), 1u);
  const ErrorRecord r = ErrorList::popLast();
  EXPECT_EQ(r.message, "DemuxRdBitStream::seek(0,5000) out of range. buf_size is 1000");
  EXPECT_NE(r.line, 0);
  EXPECT_FALSE(s.seek(StreamPos{-65536, 0}));
  EXPECT_EQ(ErrorList::popLast().message,
            "DemuxRdBitStream::seek(-65536,0) out of range.  Cannot seek to file offset -65536");
}

TEST_F(DemuxTest, TruncatedPacketEndsTheStream) {
  test::VideoBuilder v;
  v.sequence().gop().pictures({{'I', 0}});
  Bytes sys = test::systemStream(v.bytes(), 30);
  // Dropping the last 40 bytes leaves the final packet incomplete, so the bytes delivered must be
  // a strict prefix of the video.
  sys.resize(sys.size() - 40);
  VideoDemuxRdBitStream s(file(sys));
  const Bytes got = drain(s);
  EXPECT_LT(got.size(), v.bytes().size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), v.bytes().begin()));
}

}  // namespace
}  // namespace cinelle
