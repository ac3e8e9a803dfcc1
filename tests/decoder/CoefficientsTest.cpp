// The bit reader's window against a plain bit-string reader, and the
// coefficient loop of a block (window, direct and long-code tables,
// escapes, dequantisation) against blocks written code by code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "BitWriter.h"
#include "MacroblockSyntax.h"

namespace cinelle::test {
namespace {

// ---- the bit reader -------------------------------------------------------------

// Bit i of bytes (padding included), most significant first.
uint32_t plainBits(const std::vector<uint8_t>& bytes, uint64_t pos, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    const uint64_t bit = pos + uint64_t(i);
    v = (v << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1);
  }
  return v;
}

TEST(BitBuffer, RandomReadsMatchAPlainReader) {
  std::mt19937 rng(1312);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 50; ++round) {
    const size_t size = size_t(uniform(0, 40));
    std::vector<uint8_t> bytes(size + kBitBufferPadding);
    for (auto& b : bytes) b = uint8_t(uniform(0, 255));
    BitBuffer r(bytes.data(), size);
    const uint64_t limit = size * 8 + 64;
    uint64_t pos = 0;
    for (int step = 0; step < 400; ++step) {
      const int n = uniform(1, 32);
      switch (uniform(0, 6)) {
        case 0:
          ASSERT_EQ(r.getBits(n), plainBits(bytes, pos, n)) << "get " << n << " at " << pos;
          pos = std::min(pos + uint64_t(n), limit);
          break;
        case 1:
          r.skipBits(n);
          pos = std::min(pos + uint64_t(n), limit);
          break;
        case 2:
          if (pos + uint64_t(n) <= limit) {
            r.skipWithinLimit(n);
            pos += uint64_t(n);
          }
          break;
        case 3: {
          const uint64_t to = uint64_t(uniform(0, int(limit) + 40));
          r.setBitPosition(to);
          pos = std::min(to, limit);
          break;
        }
        case 4:
          r.ungetc(0);
          pos = pos >= 8 ? pos - 8 : 0;
          break;
        case 5: {
          const int far = uniform(33, 300);  // more than the window holds
          r.skipBits(far);
          pos = std::min(pos + uint64_t(far), limit);
          break;
        }
        default:
          break;
      }
      ASSERT_EQ(r.bitPosition(), pos);
      ASSERT_EQ(r.peekBits(n), plainBits(bytes, pos, n)) << "peek " << n << " at " << pos;
      ASSERT_EQ(r.eof(), pos >= size * 8);
      ASSERT_EQ(r.nextByte(), size_t((pos + 7) / 8));
    }
  }
}

TEST(BitBuffer, AReaderOverNoDataReadsZeros) {
  BitBuffer r(nullptr, 0);
  EXPECT_TRUE(r.eof());
  EXPECT_EQ(r.peekBits(32), 0u);
  r.skipBits(200);  // clamped to the limit
  EXPECT_EQ(r.bitPosition(), 64u);
  EXPECT_EQ(r.getBits(32), 0u);
}

// ---- the coefficients of a block ------------------------------------------------

struct Pair {
  int run, level;
};

// Writes a pair as an encoder does: its table code and sign, (0, +-1) as the
// first of a non-intra block with the first table's short code, the others
// as an escape with an 8- or 16-bit level.
void writePair(BitWriter& w, const Pair& p, bool firstOfNonIntra) {
  const int magnitude = std::abs(p.level);
  if (firstOfNonIntra && p.run == 0 && magnitude == 1) {
    w.bits("1").value(p.level < 0, 1);
    return;
  }
  uint32_t code, length;
  const int value = p.run * 256 + magnitude;
  if (magnitude < 256 && value != kDctEscape &&
      dctNextHuffman.lookupCode(value, code, length) == 0) {
    w.value(code, int(length)).value(p.level < 0, 1);
    return;
  }
  w.bits("0000 01").value(uint32_t(p.run), 6);
  if (p.level > 127 || p.level == 0)  // 0 too: a first byte of 0 announces 16 bits
    w.value(0, 8).value(uint32_t(p.level), 8);
  else if (p.level < -127)
    w.value(128, 8).value(uint32_t(p.level + 256), 8);
  else
    w.value(uint32_t(p.level) & 0xFF, 8);
}

struct Expected {
  int16_t coefficients[64] = {};
  int last = -1;
};

// The block the pairs describe, dequantised level by level.
Expected expectedBlock(const std::vector<Pair>& pairs, bool intra, int q, const uint8_t* w) {
  Expected e;
  int at = intra ? 0 : -1;
  for (const Pair& p : pairs) {
    at += p.run + 1;
    if (p.level != 0)
      e.coefficients[kZigzag[at]] = intra ? dequantiseLevel<true>(p.level, q, w[at])
                                          : dequantiseLevel<false>(p.level, q, w[at]);
  }
  e.last = at;
  return e;
}

class BlockCoefficients : public ::testing::Test {
 protected:
  BlockCoefficients() {
    for (int i = 0; i < 64; ++i) weights_[i] = uint8_t(1 + (i * 37) % 255);
  }

  // Reads the pairs written as one block followed by filler bits; with a
  // long filler the block is far from the end of the data (the loop without
  // end tests), with a short one close to it.
  void check(const std::vector<Pair>& pairs, bool intra, int q) {
    BitWriter w;
    for (size_t i = 0; i < pairs.size(); ++i) writePair(w, pairs[i], !intra && i == 0);
    w.bits("10");
    const size_t blockBits = w.size();
    const Expected want = expectedBlock(pairs, intra, q, weights_);
    for (int filler : {8, 4000}) {
      BitWriter data = w;
      for (int i = 0; i < filler; ++i) data.bits("1");
      const auto bytes = data.bytes();
      BitBuffer r(bytes.data(), data.byteCount());
      int16_t got[64] = {};
      ScaledWeights scaled;
      const uint16_t* qw = scaled.of(q, weights_);
      const int last = intra ? readBlockCoefficients<true>(r, got, qw)
                             : readBlockCoefficients<false>(r, got, qw);
      ASSERT_EQ(last, want.last) << "filler " << filler << " first run " << pairs[0].run
                                 << " level " << pairs[0].level;
      ASSERT_EQ(r.bitPosition(), blockBits) << "filler " << filler;
      for (int i = 0; i < 64; ++i) ASSERT_EQ(got[i], want.coefficients[i]) << "natural " << i;
    }
  }

  uint8_t weights_[64];
};

// Every code of the table, with both signs, as the only pair and after
// another, in intra and non-intra blocks.
TEST_F(BlockCoefficients, EveryTableCode) {
  for (int i = 0; i < dctNextHuffman.codeCount; ++i) {
    const int value = dctNextHuffman.codes[i].value;
    if (value == 0 || value == kDctEscape) continue;
    for (int sign : {1, -1}) {
      const Pair p{value >> 8, sign * (value & 0xFF)};
      for (bool intra : {false, true}) {
        check({p}, intra, 7);
        check({{0, 3}, p}, intra, 31);
      }
    }
  }
}

// Escapes of every level form, the first table's short code, and random
// blocks whose codes fall at every offset of the window.
TEST_F(BlockCoefficients, EscapesAndRandomBlocks) {
  for (int level : {1, -1, 127, -127, 128, -128, 200, -255, 255, -256, 0})
    for (bool intra : {false, true}) check({{2, 1}, {27, level}, {1, 2}}, intra, 12);
  check({{0, 1}}, false, 3);
  check({{0, -1}, {0, -1}}, false, 3);
  std::mt19937 rng(77);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 400; ++round) {
    const bool intra = round % 2 == 0;
    std::vector<Pair> pairs;
    int at = intra ? 0 : -1;
    while (at < 62 && (pairs.empty() || uniform(0, 9) > 0)) {
      const int run = std::min(uniform(0, 1) ? uniform(0, 3) : uniform(0, 30), 62 - at);
      int level = uniform(0, 3) ? uniform(1, 6) : uniform(1, 255);
      if (uniform(0, 1)) level = -level;
      pairs.push_back({run, level});
      at += run + 1;
    }
    check(pairs, intra, uniform(1, 31));
  }
}

TEST_F(BlockCoefficients, DamagedBlocks) {
  const struct {
    const char* bits;
    bool intra;
    const char* why;
  } cases[] = {
      {"0000 01 111111 0000 0011  0000 01 111111 0000 0011 10", true, "runs past the block"},
      {"0000 0000 0000 0000 10", false, "no code"},
      {"0000 01 000001", false, "ends inside an escape"},
      {"011 0", true, "ends before the end of block"},
      {"0100 0 0100 0 0101 0 1", true, "end of block past the end of the data"},
  };
  for (const auto& c : cases) {
    BitWriter w;
    w.bits(c.bits);
    const auto bytes = w.bytes();
    BitBuffer r(bytes.data(), w.byteCount());
    int16_t got[64] = {};
    ScaledWeights scaled;
    const int last = c.intra ? readBlockCoefficients<true>(r, got, scaled.of(2, weights_))
                             : readBlockCoefficients<false>(r, got, scaled.of(2, weights_));
    EXPECT_EQ(last, -1) << c.why;
    EXPECT_LE(r.bitPosition(), r.limitBits()) << c.why;
  }
  // An end of block that ends at the data's last bit is sound: the last
  // block of a stream that ends without a sequence end code.
  BitWriter w;
  w.bits("0100 0 0101 0 011 0 10");
  const auto bytes = w.bytes();
  ASSERT_EQ(w.byteCount(), 2u);
  BitBuffer r(bytes.data(), w.byteCount());
  int16_t got[64] = {};
  ScaledWeights scaled;
  EXPECT_EQ(readBlockCoefficients<true>(r, got, scaled.of(2, weights_)), 6);
  EXPECT_EQ(r.bitPosition(), 16u);
}

TEST(ScaledWeights, MadeAgainWhenTheScaleOrTheWeightsChange) {
  uint8_t a[64], b[64];
  for (int i = 0; i < 64; ++i) a[i] = uint8_t(i + 1), b[i] = uint8_t(200 - i);
  ScaledWeights s;
  EXPECT_EQ(s.of(3, a)[10], 33);
  EXPECT_EQ(s.of(31, a)[63], 31 * 64);
  EXPECT_EQ(s.of(31, b)[0], 31 * 200);
  EXPECT_EQ(s.of(1, b)[5], 195);
}

}  // namespace
}  // namespace cinelle::test
