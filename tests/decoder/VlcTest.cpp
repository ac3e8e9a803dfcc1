/*
 * Tests the variable-length code tables and the helpers built on them. Each Huffman table is
 * checked row by row for decoding, prefix-freeness and reverse lookup. Fixed bit strings are then
 * decoded, and macroblock address increments and DCT run/level pairs are written and read back.
 * Input bits are spelled as text through BitWriter and read with BitBuffer, while written output
 * goes through MemoryWriter, whose pad completes the last byte so its bytes can be compared with
 * BitWriter's.
 */
#include <gtest/gtest.h>

#include <set>

#include "BitStream.h"
#include "BitWriter.h"
#include "Vlc.h"

namespace cinelle::test {
namespace {

// A writer that collects whole bytes in memory.
class MemoryWriter : public WrBitStream {
 public:
  // Only putc has an effect: tell reports how many bytes were collected, positioning calls do
  // nothing, and getc always reports nothing to read.
  int64_t tell() override { return int64_t(bytes.size()); }
  bool seek(StreamPos) override { return false; }
  void seekTo(int64_t) override {}
  void skip(int) override {}
  void putc(int byte) override { bytes.push_back(uint8_t(byte)); }
  int getc() override { return -1; }
  void flush() override {}
  // Completes a partial byte with zero bits.
  void pad() {
    while (bitIndex_ != 7) putBit(0);
  }
  // Every byte passed to putc, in order; tests compare it only after pad, so a partial last byte
  // is included.
  std::vector<uint8_t> bytes;
};

// Spells the low length bits of code, most significant first; for example, code 5 with length 4
// gives "0101". This lets a table row be fed back into BitWriter and shown readably in failure
// messages.
std::string bitText(uint32_t code, uint32_t length) {
  std::string s;
  for (int i = int(length) - 1; i >= 0; --i) s += ((code >> i) & 1) ? '1' : '0';
  return s;
}

struct TableCase {
  const HuffmanTable* table;
  const char* name;
  int bits;
  int codes;
};

class Tables : public ::testing::TestWithParam<TableCase> {};

// Every row decodes to its value consuming exactly its length, whatever
// follows it, and no code is a prefix of another.
TEST_P(Tables, EveryCodeDecodesToItsValue) {
  const TableCase& c = GetParam();
  const HuffmanTable& t = *c.table;
  EXPECT_EQ(t.name, c.name);
  EXPECT_EQ(t.bits, c.bits);
  // An ASSERT, because the loop below indexes codes up to codeCount.
  ASSERT_EQ(t.codeCount, c.codes);
  std::set<int> values;
  for (int i = 0; i < t.codeCount; ++i) {
    const HuffmanCode& code = t.codes[i];
    values.insert(code.value);
    if (i > 0) {
      // Strictly increasing values also rule out duplicates, which the distinct count at the end
      // checks again.
      EXPECT_LT(t.codes[i - 1].value, code.value) << "list sorted by value";
    }
    // Three different tails show that decode neither depends on nor consumes the bits after a
    // code; bitPosition must equal the row's length exactly.
    for (const char* tail : {"0000000000000000", "1111111111111111", "0101100111000111"}) {
      BitWriter w;
      w.bits(bitText(code.code, code.length)).bits(tail);
      const auto bytes = w.bytes();
      BitBuffer r(bytes.data(), w.byteCount());
      EXPECT_EQ(t.decode(r), code.value) << c.name << " code " << bitText(code.code, code.length);
      EXPECT_EQ(r.bitPosition(), code.length);
    }
    for (int j = 0; j < t.codeCount; ++j) {
      const HuffmanCode& other = t.codes[j];
      // Only codes at least as long can be prefixed. The longer code is shifted right by the
      // length difference to get its leading bits; for example, "0110" shifted by 2 gives "01",
      // which would fail against the code "01".
      if (i == j || other.length < code.length) continue;
      EXPECT_NE(other.code >> (other.length - code.length), code.code)
          << c.name << ": " << bitText(code.code, code.length) << " prefixes " << bitText(other.code, other.length);
    }
    uint32_t found = 0, length = 0;
    // The reverse mapping must return 0 and give back exactly this row's code and length.
    ASSERT_EQ(t.lookupCode(code.value, found, length), 0);
    EXPECT_EQ(found, code.code);
    EXPECT_EQ(length, code.length);
  }
  EXPECT_EQ(int(values.size()), c.codes);
}

// Each case gives the table's expected name, its bits field and its number of rows.
INSTANTIATE_TEST_SUITE_P(
    Vlc, Tables,
    ::testing::Values(TableCase{&mbAddrHuffman, "MBaddrHuffman", 11, 36},
                      TableCase{&mbTypeIntraHuffman, "MBTypeIntraHuffman", 2, 2},
                      TableCase{&mbTypePredictHuffman, "MBTypePredictHuffman", 6, 7},
                      TableCase{&mbTypeInterpHuffman, "MBTypeInterpHuffman", 6, 11},
                      TableCase{&cbpHuffman, "CBPHuffman", 9, 63}, TableCase{&mvHuffman, "MVHuffman", 11, 33},
                      TableCase{&dctLumHuffman, "DCTLumHuffman", 7, 9},
                      TableCase{&dctChromHuffman, "DCTChromHuffman", 8, 9},
                      TableCase{&dctFirstHuffman, "DCTfirstHuffman", 8, 112},
                      TableCase{&dctNextHuffman, "DCTnextHuffman", 8, 113}));

struct DecodeCase {
  const HuffmanTable* table;
  const char* bits;
  int value;
  int consumed;
};

class Decodes : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decodes, ValueAndLength) {
  const DecodeCase& c = GetParam();
  BitWriter w;
  w.bits(c.bits);
  const auto bytes = w.bytes();
  BitBuffer r(bytes.data(), w.byteCount());
  // Spaces in the bit text only group digits: "0000 0000 0001 1111" is 16 bits and consumes 16.
  EXPECT_EQ(c.table->decode(r), c.value);
  EXPECT_EQ(int(r.bitPosition()), c.consumed);
}

// DCT table values pack run * 256 + level, as in 27 * 256 + 1 for run 27, level 1, and 40 for run
// 0, level 40. The cbp and mbTypePredict cases show that an unassigned code returns kVlcError and
// leaves the position at 0. The mbAddr case reads 36 after 8 bits and leaves the last four bits
// unread.
INSTANTIATE_TEST_SUITE_P(
    Vlc, Decodes,
    ::testing::Values(DecodeCase{&dctFirstHuffman, "1", 1, 1}, DecodeCase{&dctNextHuffman, "10", 0, 2},
                      DecodeCase{&dctNextHuffman, "11", 1, 2}, DecodeCase{&dctNextHuffman, "000001", kDctEscape, 6},
                      DecodeCase{&dctNextHuffman, "0000 0000 0001 1111", 27 * 256 + 1, 16},
                      DecodeCase{&dctNextHuffman, "0000 0000 0010 000", 40, 15},
                      DecodeCase{&mvHuffman, "1", 0, 1}, DecodeCase{&mvHuffman, "010", 1, 3},
                      DecodeCase{&mvHuffman, "011", -1, 3}, DecodeCase{&mvHuffman, "0000 0011 001", -16, 11},
                      DecodeCase{&cbpHuffman, "111", 60, 3}, DecodeCase{&cbpHuffman, "0000 0001 0", 39, 9},
                      // Unassigned codes consume nothing.
                      DecodeCase{&cbpHuffman, "0000 0000 0", kVlcError, 0},
                      DecodeCase{&mbTypePredictHuffman, "0000 0011", kVlcError, 0},
                      DecodeCase{&mbAddrHuffman, "0000 0000 1111", 36, 8}));

TEST(Vlc, DecodeAtEndOfDataReadsNothing) {
  // Sized with kBitBufferPadding extra bytes so that a look-ahead past the one data byte stays
  // inside the array.
  const uint8_t bytes[kBitBufferPadding + 1] = {0xFF};
  BitBuffer r(bytes, 1);
  r.skipBits(8);
  // With all 8 data bits skipped, decoding fails and bitPosition stays at 8.
  EXPECT_EQ(dctNextHuffman.decode(r), kVlcError);
  EXPECT_EQ(r.bitPosition(), 8u);
}

TEST(AddressIncrement, EightZeroBitsEndTheSliceAndAreGivenBack) {
  BitWriter w;
  w.bits("1").bits("0000 0000 0000 0001");
  const auto bytes = w.bytes();
  BitBuffer r(bytes.data(), w.byteCount());
  // The single bit "1" is an increment of 1. The following 16 zero bits then return 0.
  EXPECT_EQ(readAddressIncrement(r), 1);
  EXPECT_EQ(readAddressIncrement(r), 0);
  EXPECT_EQ(r.bitPosition(), 1u);  // the zero byte is back in the reader
}

TEST(AddressIncrement, EscapesAndStuffing) {
  BitWriter w;
  // An escape, two "0000 0001 111" codes, and the code for 33 read as one increment of 66. This
  // shows the two codes in between add nothing. "0011" then gives 4, and the exhausted data gives
  // -1.
  w.bits("0000 0001 000").bits("0000 0001 111").bits("0000 0001 111").bits("0000 0011 000").bits("0011");
  const auto bytes = w.bytes();
  BitBuffer r(bytes.data(), w.byteCount());
  EXPECT_EQ(readAddressIncrement(r), 66);
  EXPECT_EQ(readAddressIncrement(r), 4);
  EXPECT_EQ(readAddressIncrement(r), -1);  // end of data
}

TEST(AddressIncrement, Writing) {
  const struct {
    int increment;
    const char* bits;
  } cases[] = {{1, "1"},
               {33, "0000 0011 000"},
               {34, "0000 0001 000 1"},
               {66, "0000 0001 000 0000 0011 000"},
               {70, "0000 0001 000 0000 0001 000 0011"}};
  for (const auto& c : cases) {
    MemoryWriter w;
    writeAddressIncrement(w, c.increment);
    w.pad();
    BitWriter expect;
    expect.bits(c.bits);
    auto want = expect.bytes();
    want.resize(expect.byteCount());
    EXPECT_EQ(w.bytes, want) << c.increment;
    // The reader gets padding bytes beyond the real data, just as the other readers here do.
    want.resize(want.size() + kBitBufferPadding);
    BitBuffer r(want.data(), expect.byteCount());
    EXPECT_EQ(readAddressIncrement(r), c.increment);
  }
}

// An escape is 000001, then a 6-bit run, then the level as one signed byte. A first byte of 128 or
// 0 announces a second byte: 128 then 56 gives 56 - 256 = -200, 0 then 200 gives 200, and 128 then
// 1 gives -255. Outside an escape, a sign bit follows the code, as "11" then "1" gives level -1.
TEST(RunLevel, ReadingCodesAndEscapes) {
  const struct {
    const char* bits;
    bool first;
    int run, level;
  } cases[] = {
      {"1 0", true, 0, 1},
      {"1 1", true, 0, -1},
      {"11 1", false, 0, -1},
      {"0101 0", false, 2, 1},
      {"0000 0000 0001 1011 1", false, 31, -1},
      {"000001 000101 1000 0000 0011 1000", false, 5, -200},  // byte 128, then 56
      {"000001 000000 0000 0000 1100 1000", false, 0, 200},   // byte 0, then 200
      {"000001 111111 1111 1111", false, 63, -1},
      {"000001 000011 0111 1111", false, 3, 127},
      {"000001 000000 1000 0000 0000 0001", false, 0, -255},
  };
  for (const auto& c : cases) {
    BitWriter w;
    w.bits(c.bits);
    const auto bytes = w.bytes();
    BitBuffer r(bytes.data(), w.byteCount());
    int run = -7, level = -7;
    const int value = (c.first ? dctFirstHuffman : dctNextHuffman).decode(r);
    ASSERT_EQ(readRunLevel(value, r, run, level), 0) << c.bits;
    EXPECT_EQ(run, c.run) << c.bits;
    EXPECT_EQ(level, c.level) << c.bits;
    // The whole written input, including any second level byte, must be consumed.
    EXPECT_EQ(r.bitPosition(), w.size()) << c.bits;
  }
  BitBuffer empty(nullptr, 0);
  int run, level;
  // A failed table decode is passed straight in and reported as -1.
  EXPECT_EQ(readRunLevel(kVlcError, empty, run, level), -1);
}

TEST(RunLevel, WritingRoundTrips) {
  // The pairs cover table codes, escaped runs and levels, and the two-byte extremes 255 and -256.
  const std::pair<int, int> pairs[] = {{0, 1},   {0, -1},  {1, 1},    {0, 40},  {0, -40},  {31, 1},
                                       {1, 18},  {0, 41},  {5, -200}, {0, 255}, {63, -256}, {27, 255},
                                       {27, -1}, {12, 127}, {12, -128}, {2, 6}};
  for (auto [run, level] : pairs) {
    MemoryWriter w;
    writeRunLevel(w, run, level);
    w.pad();
    auto bytes = w.bytes;
    bytes.resize(bytes.size() + kBitBufferPadding);
    BitBuffer r(bytes.data(), w.bytes.size());
    int gotRun, gotLevel;
    ASSERT_EQ(readRunLevel(dctNextHuffman.decode(r), r, gotRun, gotLevel), 0);
    EXPECT_EQ(gotRun, run);
    EXPECT_EQ(gotLevel, level);
  }
  MemoryWriter w;
  writeRunLevel(w, 5, -200);
  w.pad();
  // escape 000001, run 000101, then the bytes 128 and 56.
  EXPECT_EQ(w.bytes, (std::vector<uint8_t>{0x04, 0x58, 0x03, 0x80}));
}

TEST(Vlc, EncodeOfUnknownValueWritesNothing) {
  MemoryWriter w;
  // A value absent from the table gives -1. Since pad then adds no byte, nothing was written, not
  // even a partial byte.
  EXPECT_EQ(cbpHuffman.encode(w, 0), -1);
  EXPECT_EQ(mvHuffman.encode(w, 17), -1);
  w.pad();
  EXPECT_TRUE(w.bytes.empty());
}

TEST(MacroblockType, FlagsByPictureType) {
  const struct {
    int type, value;
    bool intra, quant, forward, backward, pattern;
  } cases[] = {{1, 0, 1, 0, 0, 0, 0}, {1, 1, 1, 1, 0, 0, 0}, {2, 0, 0, 0, 1, 0, 1}, {2, 2, 0, 0, 1, 0, 0},
               {2, 4, 0, 1, 1, 0, 1}, {2, 6, 1, 1, 0, 0, 0}, {3, 0, 0, 0, 1, 1, 0}, {3, 3, 0, 0, 0, 1, 1},
               {3, 7, 0, 1, 1, 1, 1}, {3, 9, 0, 1, 0, 1, 1}, {3, 10, 1, 1, 0, 0, 0}};
  for (const auto& c : cases) {
    // Flags are looked up by picture type (1 to 3 here) and macroblock type value. An unknown
    // value or type gives nullptr, and type 4 has no table at all.
    const MacroblockTypeFlags* f = macroblockTypeFlags(c.type, c.value);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->intra, c.intra);
    EXPECT_EQ(f->quant, c.quant);
    EXPECT_EQ(f->motionForward, c.forward);
    EXPECT_EQ(f->motionBackward, c.backward);
    EXPECT_EQ(f->pattern, c.pattern);
  }
  EXPECT_EQ(macroblockTypeFlags(1, 2), nullptr);
  EXPECT_EQ(macroblockTypeFlags(3, 11), nullptr);
  EXPECT_EQ(macroblockTypeFlags(4, 0), nullptr);
  EXPECT_EQ(macroblockTypeTable(4), nullptr);
}

}  // namespace
}  // namespace cinelle::test
