/*
 * Checks the bit-level file reader and writer: reading fields most significant bit first, peeking,
 * single bits, start-code search, zero padding on write and the report for a missing file, plus
 * how the global error list prints. Each fixture test starts with a cleared error list, and each
 * reader call writes its bytes to a new temporary file. One test runs the plain reader and the
 * video demultiplexer's buffered start-code search over the same file and checks that they agree.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "BitStream.h"
#include "Demux.h"
#include "ErrorList.h"
#include "TestFiles.h"

namespace cinelle {
namespace {
using test::Bytes;

class BitStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { ErrorList::clear(); }
  std::unique_ptr<FileRdBitStream> reader(const Bytes& bytes) {
    // n numbers the files, so each reader in one test opens its own file.
    const std::string name = dir.file("in" + std::to_string(n++));
    test::writeFile(name, bytes);
    return std::make_unique<FileRdBitStream>(name);
  }
  test::TempDir dir;
  int n = 0;
};

TEST_F(BitStreamTest, GetBitsSplitsBytesMostSignificantFirst) {
  auto r = reader({0xA5, 0xA5, 0x12, 0x34, 0x56, 0x78, 0x9A});
  EXPECT_EQ(r->getBits(8), 0xA5u);
  // bitIndex() names the next bit to read, counting down from 7; -1 means the current byte is used
  // up.
  EXPECT_EQ(r->bitIndex(), -1);
  EXPECT_EQ(r->getBits(3), 0x5u);
  EXPECT_EQ(r->getBits(5), 0x05u);
  // 32 bits with 3 left in the current byte: those 3, then 29 more.
  EXPECT_EQ(r->getBits(5), 0x02u);  // 00010 of 0x12, leaves 010
  EXPECT_EQ(r->getBits(32), (0x2u << 29) | (0x3456789Au >> 3));
  // 0x9A is 10011010 and 5 of its bits have been taken, which leaves bits 2 to 0, so bitIndex() is
  // 2.
  EXPECT_EQ(r->bitIndex(), 2);
}

TEST_F(BitStreamTest, PeekBitsConsumesNothing) {
  auto r = reader({0x12, 0x34, 0x56, 0x78, 0x9A});
  r->getBits(4);
  const uint32_t peeked = r->peekBits(24);
  // The first read took the high nibble of 0x12, so 24 bits span 0x2, 0x34, 0x56 and the high
  // nibble of 0x78.
  EXPECT_EQ(peeked, 0x234567u);
  EXPECT_EQ(r->getBits(24), peeked);
  EXPECT_EQ(r->getBits(4), 0x8u);
  EXPECT_EQ(r->getBits(8), 0x9Au);
}

TEST_F(BitStreamTest, GetBitWalksTheByte) {
  auto r = reader({0xA0});
  // 0xA0 is 10100000, read from its top bit down.
  const int expected[] = {1, 0, 1, 0, 0, 0, 0, 0};
  for (int b : expected) EXPECT_EQ(r->getBit(), b);
}

TEST_F(BitStreamTest, NextStartCodeCases) {
  struct Case {
    Bytes bytes;
    int code;
  };
  // A zero run longer than two bytes still matches. A leading 00 01 is no prefix, and neither 00
  // 00 02 nor a single zero before 01 counts. A prefix with no code byte after it gives -1, and so
  // does an empty file.
  const Case cases[] = {
      {{0x00, 0x00, 0x00, 0x00, 0x01, 0xB3}, 0xB3},
      {{0x00, 0x01, 0x00, 0x00, 0x01, 0x00}, 0x00},
      {{0x12, 0x00, 0x00, 0x02, 0x00, 0x01, 0xB8}, -1},
      {{0x00, 0x00, 0x01}, -1},
      {{}, -1},
  };
  for (const auto& c : cases) {
    auto r = reader(c.bytes);
    EXPECT_EQ(r->nextStartCode(), c.code);
  }
}

// The demultiplexer's buffered search must find exactly what the byte-wise
// search finds, including prefixes that straddle its 64 KiB blocks.
TEST_F(BitStreamTest, BufferedStartCodeSearchAgreesWithBytewiseSearch) {
  std::mt19937 rng(7);
  Bytes data = {0x00, 0x00, 0x01, 0xB3};
  // Kind 0, about one draw in eight, adds a full prefix and code byte. The others add zeros or
  // bytes 0 to 3, which gives many near prefixes. The total size passes three 64 KiB blocks and
  // leaves a tail.
  while (data.size() < 3 * 65536 + 100) {
    const int kind = rng() % 8;
    if (kind == 0)
      test::append(data, {0x00, 0x00, 0x01, static_cast<int>(rng() % 256)});
    else if (kind == 1)
      data.push_back(0x00);
    else
      data.push_back(static_cast<uint8_t>(rng() % 4));
  }
  // Force prefixes across both block boundaries.
  for (size_t edge : {size_t{65536}, size_t{131072}}) {
    data[edge - 2] = 0x00;
    data[edge - 1] = 0x00;
    data[edge] = 0x01;
    data[edge + 1] = 0xB8;
  }
  const std::string name = dir.file("codes.m1v");
  test::writeFile(name, data);
  FileRdBitStream plain(name);
  VideoDemuxRdBitStream demux(name);
  // The data begin with a prefix and code 0xB3, so the demultiplexer takes the file as a plain
  // video stream and records no error.
  ASSERT_TRUE(ErrorList::empty());
  int found = 0;
  for (;;) {
    const int a = plain.nextStartCode();
    const int b = demux.nextStartCode();
    ASSERT_EQ(a, b) << "start code " << found;
    if (a < 0) break;
    // Equal offsets after each code show that both readers stopped on the same byte.
    ASSERT_EQ(plain.tell(), demux.tell());
    ++found;
  }
  EXPECT_GT(found, 1000);
}

TEST_F(BitStreamTest, WriterPadsAndEmitsStartCodes) {
  const std::string name = dir.file("out");
  {
    FileWrBitStream w(name);
    // The pending bits 101 are padded with zeros to 0xA0 before 00 00 01 B8 is written. The last
    // bits 111 are flushed as 0xE0 when the writer is destroyed at the closing brace, before the
    // file is read.
    w.putBits(3, 5);
    w.putStartCode(0xB8);
    w.putBits(3, 7);  // pending at destruction
  }
  EXPECT_EQ(test::readFile(name), (Bytes{0xA0, 0x00, 0x00, 0x01, 0xB8, 0xE0}));
}

TEST_F(BitStreamTest, WrittenFieldsOfEveryWidthReadBack) {
  // Fields of 1 to 32 bits at every alignment, mixed with single bits.
  std::mt19937 random(7);
  std::vector<std::pair<int, uint32_t>> fields;
  for (int i = 0; i < 4000; ++i) {
    const int width = 1 + static_cast<int>(random() % 32);
    // Shifting a 32-bit value by 32 is undefined, so full-width fields take the random value
    // unmasked.
    const uint32_t value = width == 32 ? random() : random() & ((1u << width) - 1);
    fields.emplace_back(width, value);
  }
  const std::string name = dir.file("fields");
  {
    FileWrBitStream w(name);
    for (const auto& [width, value] : fields) {
      // Width-1 fields go through putBit, so both write paths feed one bit stream.
      if (width == 1)
        w.putBit(static_cast<int>(value));
      else
        w.putBits(width, value);
    }
  }
  FileRdBitStream r(name);
  for (size_t i = 0; i < fields.size(); ++i)
    ASSERT_EQ(r.getBits(fields[i].first), fields[i].second) << "field " << i;
}

TEST_F(BitStreamTest, OpeningAMissingFileReportsIt) {
  FileRdBitStream r(dir.file("absent"));
  EXPECT_FALSE(r.isOpen());
  ASSERT_EQ(ErrorList::count(), 1u);
  EXPECT_EQ(ErrorList::popLast().message,
            "FileBitStream::FileBitStream(" + dir.file("absent") + ") -- cannot open file.");
}

TEST(ErrorListTest, PopAndPrint) {
  ErrorList::clear();
  std::ostringstream out;
  // With nothing recorded, printLast writes a fixed text.
  ErrorList::printLast(out);
  EXPECT_EQ(out.str(), "No error\n");
  ErrorList::push({"older", 12, "GOPRecord.cpp", {}, {}});
  pushError("newer");
  // drain joins the messages newest first and leaves the list empty. Only the record with a line
  // and a file gets a location line, which drain ends with a period and no newline.
  EXPECT_EQ(ErrorList::drain(), "newerolder\n    at line 12 of GOPRecord.cpp.\n");
  EXPECT_TRUE(ErrorList::empty());
  ErrorList::push({"located", 3, "x.cpp", {}, {}});
  std::ostringstream all;
  ErrorList::printAll(all);
  // printAll ends the location line with a newline and no period.
  EXPECT_EQ(all.str(), "located\n    at line 3 of x.cpp\n");
}

}  // namespace
}  // namespace cinelle
