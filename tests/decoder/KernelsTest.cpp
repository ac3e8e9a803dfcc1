// Every kernel variant this processor runs against the plain reference
// kernels, on random input: results must be identical bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Image.h"
#include "Kernels.h"

namespace cinelle::test {
namespace {

// The fixture takes the variant list from kernelVariants() and uses a fixed-seed mt19937, so every
// run draws the same inputs and a failure repeats with the same data.
class KernelVariants : public ::testing::Test {
 protected:
  void SetUp() override {
    variants_ = kernelVariants();
    // plain() reads front(), so an empty list, or one not led by the "plain" reference, stops the
    // test here instead of comparing against the wrong table.
    ASSERT_FALSE(variants_.empty());
    ASSERT_STREQ(variants_.front().name, "plain");
  }
  const DecoderKernels& plain() const { return variants_.front(); }
  std::vector<DecoderKernels> variants_;
  std::mt19937 rng_{20261214};
  // Both ends are included, because uniform_int_distribution draws from the closed range;
  // uniform(0, 255) therefore covers every byte value.
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  void randomBytes(std::vector<uint8_t>& v) {
    for (auto& b : v) b = uint8_t(uniform(0, 255));
  }
};

TEST_F(KernelVariants, TheSelectedTableIsTheMostCapable) {
  // The table kernels() picks must carry the name of the last variant, so the list is ordered with
  // the chosen table at its end.
  EXPECT_STREQ(kernels().name, variants_.back().name);
}

TEST_F(KernelVariants, PredictionAndAveraging) {
  const int stride = 48;
  // The buffer is forty rows of 48 bytes. An origin at most 8 rows and 8 bytes in still leaves
  // room below it for a 16-row block.
  std::vector<uint8_t> src(stride * 40), base(stride * 40);
  for (int round = 0; round < 200; ++round) {
    randomBytes(src);
    randomBytes(base);
    // Extremes too: the four-point average of 255s and the rounding of 0/1 pairs.
    if (round % 4 == 0) std::fill(src.begin(), src.end(), round % 8 ? 255 : 1);
    // The random origin and the fixed destination offset of 3 put both pointers at odd places
    // relative to their buffer starts, so variants meet unaligned sources and destinations.
    const int origin = uniform(0, 8) * stride + uniform(0, 8);
    for (int size = 0; size < 2; ++size)
      for (int half = 0; half < 4; ++half)
        for (int avg = 0; avg < 2; ++avg) {
          // Table index 0 is driven with 16 rows and index 1 with 8.
          const int height = size == 0 ? 16 : 8;
          // The reference and every variant start from the same copy of base, so kernels that read
          // the destination see equal bytes. Comparing the whole buffers also catches a write
          // outside the block.
          std::vector<uint8_t> want = base;
          (avg ? plain().average : plain().put)[size][half](src.data() + origin, stride,
                                                            want.data() + 3, stride, height);
          for (const DecoderKernels& k : variants_) {
            std::vector<uint8_t> got = base;
            (avg ? k.average : k.put)[size][half](src.data() + origin, stride, got.data() + 3,
                                                  stride, height);
            ASSERT_EQ(got, want) << k.name << " size " << size << " half " << half << " average "
                                 << avg;
          }
        }
  }
}

TEST_F(KernelVariants, ResidualAndStoreClamp) {
  const int stride = 24;
  std::vector<uint8_t> base(stride * 8);
  for (int round = 0; round < 500; ++round) {
    randomBytes(base);
    int16_t values[64];
    // uniform is inclusive, so the upper bound range - 1 gives -300..299 on odd rounds and
    // -8192..8191 on even ones.
    const int range =
        round % 2 ? 300 : 8192;  // near the clamp, and the whole range of the transform
    for (auto& v : values) v = int16_t(uniform(-range, range - 1));
    // Each kernel gets its own copy of base, so neither call sees the other's writes. The whole
    // 8-row buffer is compared, not just the block at offset 5.
    std::vector<uint8_t> wantAdd = base, wantStore = base;
    plain().addResidual(wantAdd.data() + 5, stride, values);
    plain().storeBlock(wantStore.data() + 5, stride, values);
    for (const DecoderKernels& k : variants_) {
      std::vector<uint8_t> add = base, store = base;
      k.addResidual(add.data() + 5, stride, values);
      k.storeBlock(store.data() + 5, stride, values);
      ASSERT_EQ(add, wantAdd) << k.name;
      ASSERT_EQ(store, wantStore) << k.name;
    }
  }
}

TEST_F(KernelVariants, InverseDctPasses) {
  for (int round = 0; round < 2000; ++round) {
    // rows and columns, each 1..8, choose the passes idctVertical[rows - 1] and
    // idctHorizontal[columns - 1]. Only the top-left rows × columns corner gets coefficients, and
    // each of those is set on two draws in three.
    const int rows = uniform(1, 8), columns = uniform(1, 8);
    int16_t in[64] = {};
    // Every third round uses -2048..2047; the others use -64..63.
    const int range = round % 3 == 0 ? 2048 : 64;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c)
        if (uniform(0, 2)) in[r * 8 + c] = int16_t(uniform(-range, range - 1));
    float wantTmp[64] = {};
    plain().idctVertical[rows - 1](in, wantTmp, columns);
    int16_t want[64];
    plain().idctHorizontal[columns - 1](wantTmp, want);
    for (const DecoderKernels& k : variants_) {
      float tmp[64] = {};
      k.idctVertical[rows - 1](in, tmp, columns);
      // memcmp compares float bit patterns, which is stricter than ==: +0.0 and -0.0 differ, so a
      // variant must round exactly as the reference does.
      for (int n = 0; n < 8; ++n)  // only the first `columns` of each row are defined
        ASSERT_EQ(std::memcmp(tmp + n * 8, wantTmp + n * 8, sizeof(float) * size_t(columns)), 0)
            << k.name << " vertical, rows " << rows << " columns " << columns;
      int16_t out[64];
      // Each variant's horizontal pass is fed the reference's wantTmp, not its own tmp, so a
      // horizontal mismatch is never just the echo of a vertical one.
      k.idctHorizontal[columns - 1](wantTmp, out);
      ASSERT_EQ(std::memcmp(out, want, sizeof out), 0)
          << k.name << " horizontal, columns " << columns;
    }
  }
}

TEST_F(KernelVariants, ColourRows) {
  const ColourTables& t = colourTables();
  for (int round = 0; round < 300; ++round) {
    // Width is even, 2..120. cb and cr hold one sample per two pixels and serve both rows y0 and
    // y1, and each output row holds three bytes per pixel.
    const int width = 2 * uniform(1, 60);  // whole vectors and ragged ends
    const size_t n = static_cast<size_t>(width);
    std::vector<uint8_t> y0(n), y1(n), cb(n / 2), cr(n / 2);
    randomBytes(y0);
    randomBytes(y1);
    randomBytes(cb);
    randomBytes(cr);
    std::vector<uint8_t> w0(n * 3), w1(n * 3);
    plain().convertRows(y0.data(), y1.data(), cb.data(), cr.data(), w0.data(), w1.data(), width, t);
    for (const DecoderKernels& k : variants_) {
      std::vector<uint8_t> d0(w0.size()), d1(w1.size());
      k.convertRows(y0.data(), y1.data(), cb.data(), cr.data(), d0.data(), d1.data(), width, t);
      ASSERT_EQ(d0, w0) << k.name << " width " << width;
      ASSERT_EQ(d1, w1) << k.name << " width " << width;
    }
  }
}

TEST_F(KernelVariants, StartCodeSearch) {
  std::vector<uint8_t> bytes(300);
  for (int round = 0; round < 3000; ++round) {
    // Mostly zeros and ones, so that prefixes, near misses and runs of zeros are common.
    for (auto& b : bytes)
      b = uint8_t(uniform(0, 9) < 6 ? 0 : (uniform(0, 3) ? 1 : uniform(2, 255)));
    // Odd rounds fill with 0xFF and drop a single zero at 0..297, giving a long range in which no
    // 00 00 01 prefix can form.
    if (round % 2) std::fill(bytes.begin(), bytes.end(), 0xFF), bytes[size_t(uniform(0, 297))] = 0;
    // from is never past to and may equal it, so empty ranges are searched too.
    const int from = uniform(0, 60), to = uniform(from, 300);
    // Results are compared as pointers: each variant must return the same position, or nullptr
    // where the reference finds none.
    const uint8_t* want = plain().findStartCode(bytes.data() + from, bytes.data() + to);
    for (const DecoderKernels& k : variants_)
      ASSERT_EQ(k.findStartCode(bytes.data() + from, bytes.data() + to), want)
          << k.name << " " << from << ".." << to;
  }
  for (const StartCodeVariant& v : startCodeVariants()) {
    const uint8_t prefix[] = {0xFF, 0, 0, 1, 0xB3};
    // prefix + 1 is the first zero of 00 00 01, so the search returns the prefix's start. With the
    // end at prefix + 3, the 01 byte lies outside and nothing is found.
    EXPECT_EQ(v.search(prefix, prefix + 4), prefix + 1) << v.name << ": the prefix wholly inside";
    EXPECT_EQ(v.search(prefix, prefix + 3), nullptr) << v.name << ": the prefix cut off";
    EXPECT_EQ(v.search(prefix, prefix), nullptr) << v.name << ": an empty range";
  }
}

// The search over data in pieces finds the prefixes the search over the
// whole finds, also those that a cut between pieces splits.
TEST_F(KernelVariants, StartCodeSearchAcrossPieces) {
  std::vector<uint8_t> bytes(200);
  for (int round = 0; round < 2000; ++round) {
    for (auto& b : bytes) b = uint8_t(uniform(0, 9) < 6 ? 0 : (uniform(0, 3) ? 1 : uniform(2, 255)));
    std::vector<long> want;  // offsets just past each prefix, searching on after it
    // findStartCodePrefix returns the first byte of a prefix, or null, which ends the loop;
    // stepping 3 bytes on searches past that prefix.
    for (const uint8_t* p = bytes.data(); (p = findStartCodePrefix(p, bytes.data() + bytes.size()));)
      want.push_back(long(p + 3 - bytes.data())), p += 3;
    std::vector<long> got;
    // zeros is passed to every call and is not reset within a round, so whatever one call leaves
    // in it is seen by the next. It starts at 0 in each round.
    int zeros = 0;
    for (long from = 0; from < long(bytes.size());) {
      // Pieces are 1 to 7 bytes long, the last clipped to the buffer end, so prefixes get split at
      // every possible point.
      const long to = std::min<long>(long(bytes.size()), from + uniform(1, 7));
      const uint8_t* q = findStartCodePrefixAcross(bytes.data() + from, bytes.data() + to, zeros);
      if (q) got.push_back(long(q - bytes.data()));
      // got holds q's offsets and is compared with prefix start + 3, so the piecewise search
      // returns the byte just past a prefix, which may lie in a later piece than its zeros. After
      // a find, the search resumes at q; otherwise it goes on from to.
      from = q ? long(q - bytes.data()) : to;
    }
    ASSERT_EQ(got, want) << "round " << round;
  }
}

}  // namespace
}  // namespace cinelle::test
