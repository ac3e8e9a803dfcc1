// The DC-only block reader of the lean scan against the full coefficient
// reader: on random blocks, sound and damaged, both must accept the same
// ones, stop at the same bit, and agree on a predicted block's DC value.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "BitBuffer.h"
#include "DcBlocks.h"
#include "MacroblockSyntax.h"

namespace cinelle {
namespace {

// Random bytes, or, one time in four, runs of patterns that are chains of
// short codes (blocks that go past scan position 63) ending in random bytes.
void fillBlock(std::mt19937& rng, bool chains, uint8_t* bytes, size_t size) {
  static const uint8_t kChains[] = {0xFF, 0xFE, 0xDB, 0xB6, 0x6D, 0x49, 0x24, 0x92};
  for (size_t k = 0; k < size; ++k) {
    const uint32_t kind = rng() % 8;
    if (chains)
      bytes[k] = k + 2 < size ? kChains[rng() % 8] : uint8_t(rng());
    else
      bytes[k] = kind < 4    ? uint8_t(rng())
                 : kind < 6  ? uint8_t(rng() | 0x80)
                 : kind == 6 ? uint8_t(rng() & 0x0F)
                             : 0;
  }
}

TEST(DcBlocks, SkipAgreesWithTheFullReaderOnRandomBlocks) {
  std::mt19937 rng(41);
  const SkipTable& table = skipTable();
  std::vector<uint8_t> bytes(64 + kBitBufferPadding);
  uint16_t weights[64];
  for (int i = 0; i < 64; ++i) weights[i] = uint16_t(8 + i);
  int accepted = 0, refused = 0;
  for (int n = 0; n < 200000; ++n) {
    const size_t size = 1 + rng() % 64;
    fillBlock(rng, n % 4 == 0, bytes.data(), size);
    std::memset(bytes.data() + size, 0, kBitBufferPadding);
    for (const bool intra : {true, false}) {
      BitBuffer full(bytes.data(), size);
      int16_t coefficients[64] = {};
      const int last = intra ? readBlockCoefficients<true>(full, coefficients, weights)
                             : readBlockCoefficients<false>(full, coefficients, weights);
      BitWindow lean(bytes.data(), size);
      int16_t dc = 0;
      const bool read =
          intra ? skipCoefficients(lean, table, 0) : readCodedBlockDc(lean, table, weights[0], dc);
      ASSERT_EQ(last >= 0, read) << "block " << n << (intra ? " intra" : " predicted");
      if (!read) {
        ++refused;
        continue;
      }
      ++accepted;
      ASSERT_EQ(full.bitPosition(), lean.bitPosition()) << "block " << n;
      if (!intra) {
        ASSERT_EQ(coefficients[0], dc) << "block " << n;
      }
    }
  }
  // Both outcomes must be common.
  EXPECT_GT(accepted, 40000);
  EXPECT_GT(refused, 40000);
}

// The same for MPEG-2 blocks: the 24-bit escape, both intra code tables
// (intra_vlc_format 0 and 1) and the MPEG-2 dequantisation of a predicted
// block's DC (a quantiser scale up to 112 times a weight).
TEST(DcBlocks, Mpeg2SkipAgreesWithTheFullReaderOnRandomBlocks) {
  std::mt19937 rng(43);
  std::vector<uint8_t> bytes(64 + kBitBufferPadding);
  uint16_t weights[64];
  for (int i = 0; i < 64; ++i) weights[i] = uint16_t(112 * (8 + i));
  int accepted = 0, refused = 0;
  for (int n = 0; n < 150000; ++n) {
    const size_t size = 1 + rng() % 64;
    fillBlock(rng, n % 4 == 0, bytes.data(), size);
    std::memset(bytes.data() + size, 0, kBitBufferPadding);
    SliceCoding coding;
    coding.mpeg2 = true;
    coding.intraVlcFormat = n % 2 == 1;
    const BlockTables2 tables = blockTables2(coding);
    for (const bool intra : {true, false}) {
      BitBuffer full(bytes.data(), size);
      int16_t coefficients[64] = {};
      const int last = intra
                           ? readBlockCoefficients2<true>(full, coefficients, weights, tables, 0)
                           : readBlockCoefficients2<false>(full, coefficients, weights, tables, 0);
      BitWindow lean(bytes.data(), size);
      int16_t dc = 0;
      const bool read =
          intra ? skipCoefficients<true>(
                      lean, coding.intraVlcFormat ? intraVlcSkipTable() : skipTable(), 0)
                : readCodedBlockDc2(lean, skipTable(), weights[0], dc);
      ASSERT_EQ(last >= 0, read) << "block " << n << (intra ? " intra" : " predicted");
      if (!read) {
        ++refused;
        continue;
      }
      ++accepted;
      ASSERT_EQ(full.bitPosition(), lean.bitPosition()) << "block " << n;
      if (!intra) {
        ASSERT_EQ(coefficients[0], dc) << "block " << n;
      }
    }
  }
  EXPECT_GT(accepted, 30000);
  EXPECT_GT(refused, 30000);
}

}  // namespace
}  // namespace cinelle
