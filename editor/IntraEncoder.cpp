#include "IntraEncoder.h"

#include <algorithm>
#include <cstdlib>

#include "BitStream.h"
#include "Idct.h"
#include "Vlc.h"

namespace cinelle {

namespace {

// One 1-D pass: X[k] = c(k) * sum x_n cos((2n+1) k pi / 16), c(0) = c4,
// c(k) = 1 otherwise, through the butterfly mirroring the inverse DCT.
inline void transform(const float* x, float* X) {
  const float* c = idctConstants();
  const float c1 = c[1], c2 = c[2], c3 = c[3], c4 = c[4], c5 = c[5], c6 = c[6], c7 = c[7];
  const float s07 = x[0] + x[7], d07 = x[0] - x[7];
  const float s16 = x[1] + x[6], d16 = x[1] - x[6];
  const float s25 = x[2] + x[5], d25 = x[2] - x[5];
  const float s34 = x[3] + x[4], d34 = x[3] - x[4];
  const float A = s25 + s16, B = s34 + s07;
  X[0] = (A + B) * c4;
  X[4] = (B - A) * c4;
  const float G = s07 - s34, H = s16 - s25;
  X[2] = G * c2 + H * c6;
  X[6] = G * c6 - H * c2;
  // The odd half first rotates d16 and d25 by c4, so each remaining output comes from one two-term
  // product of e/f or g/h.
  const float m = (d16 + d25) * c4, n = (d16 - d25) * c4;
  const float e = d07 + m, f = d34 + n, g = d07 - m, h = d34 - n;
  X[1] = f * c7 + e * c1;
  X[7] = e * c7 - f * c1;
  X[3] = g * c3 - h * c5;
  X[5] = h * c3 + g * c5;
}

// Smallest s >= 1 with |q| < 2^s.
inline int dcSize(int q) {
  // Counts the significant bits of |q|. For example q = -5 gives 3 and q = 1 gives 1. q = 0 gives
  // 0, which writeIntraBlock codes without calling this.
  int a = std::abs(q), s = 0;
  while (a) {
    ++s;
    a >>= 1;
  }
  return s;
}

// A run/level pair; MPEG-2 escapes carry a 12-bit level.
void writeCoefficient(WrBitStream& w, int run, int level, bool mpeg2) {
  if (!mpeg2) {
    writeRunLevel(w, run, level);
    return;
  }
  // Packs the run into the high byte and |level| into the low byte. When the table has a code for
  // the pair (encode returns 0), a sign bit follows. Otherwise the pair is escaped as a 6-bit run
  // and a 12-bit two's complement level, so -3 becomes 0xFFD.
  const int value = run * 256 + std::abs(level);
  if (value != kDctEscape && dctNextHuffman.encode(w, value) == 0) {
    w.putBits(1, level < 0 ? 1u : 0u);
    return;
  }
  dctNextHuffman.encode(w, kDctEscape);
  w.putBits(6, uint32_t(run));
  w.putBits(12, uint32_t(level) & 0xFFF);
}

void writeIntraBlock(WrBitStream& w, const DctBlock& block, bool luminance, int quantiser,
                     const uint8_t* weights, int& predictor, bool mpeg2) {
  const int16_t* coef = block.coefficients;
  const int q = quantiseDC(coef[0] - predictor);
  const HuffmanTable& sizes = luminance ? dctLumHuffman : dctChromHuffman;
  if (q == 0) {
    sizes.encode(w, 0);
  } else {
    const int size = dcSize(q);
    sizes.encode(w, size);
    // A negative difference is sent as the one's complement of its magnitude in size bits: q = -5,
    // size 3, bits 5 ^ 7 = 2.
    const uint32_t bits = q > 0 ? uint32_t(q) : uint32_t(std::abs(q)) ^ ((1u << size) - 1);
    w.putBits(size, bits);
  }
  // The next block is predicted from what a decoder reconstructs, so that
  // rounding errors do not add up along the slice.
  predictor += 8 * q;
  // Coefficients are scanned in zigzag order from 1. run counts the zeros before each nonzero
  // level, and trailing zeros are left to end_of_block. Example: predictor 1024 and DC 1100 give d
  // = 76 and q = 10, so the next predictor is 1104, not 1100.
  int run = 0;
  for (int i = 1; i < 64; ++i) {
    const int level = quantiseAC(coef[kZigzag[i]], weights[i], quantiser);
    if (level == 0) {
      ++run;
      continue;
    }
    writeCoefficient(w, run, level, mpeg2);
    run = 0;
  }
  w.putBits(2, 0x2);  // end_of_block
}

}  // namespace

void forwardDCT(const int16_t* samples, int16_t* coefficients) {
  float scratch[64];
  float x[8], X[8];
  for (int col = 0; col < 8; ++col) {
    for (int n = 0; n < 8; ++n) x[n] = float(samples[n * 8 + col]);
    transform(x, X);
    for (int k = 0; k < 8; ++k) scratch[k * 8 + col] = X[k];
  }
  for (int row = 0; row < 8; ++row) {
    transform(scratch + row * 8, X);
    // Columns were transformed into scratch first, and rows are transformed here.
    for (int k = 0; k < 8; ++k) coefficients[row * 8 + k] = int16_t(int16_t(int32_t(X[k])) >> 2);
  }
}

int quantiseDC(int d) {
  // C++ division truncates toward zero, so adding or subtracting 8 rounds half away from zero: d =
  // 76 gives 10, d = -76 gives -10, d = 4 gives 1, d = 3 gives 0.
  const int q = d <= 0 ? (2 * d - 8) / 16 : (2 * d + 8) / 16;
  return std::clamp(q, -255, 255);
}

int quantiseAC(int c, int weight, int quantiser) {
  const int wq = weight * quantiser;
  if (wq <= 0) return 0;
  // When 16|c| < wq, then 16|c| + wq < 2wq and the quotient is 0. Example: weight 16 and quantiser
  // 4 give wq = 64, so c = 3 gives 0 and c = 5 gives 144 / 128 = 1.
  if (16 * std::abs(c) < wq) return 0;  // most coefficients: no division needed
  const int level = c > 0 ? (16 * c + wq) / (2 * wq) : (16 * c - wq) / (2 * wq);
  return std::clamp(level, -255, 255);
}

void makeIntra(PictureHeader& picture, int temporalReference, const YUVFrame& frame,
               const SequenceHeader& sequence) {
  // Drops any state the picture held before.
  picture.data.reset();
  picture.valid = true;
  picture.temporalReference = temporalReference;
  picture.type = kIPicture;
  // An MPEG-2 stream's vbv_delay says it carries none.
  picture.vbvDelay = sequence.mpeg2 ? 0xFFFF : 0;
  picture.fullPelForward = picture.fullPelBackward = false;
  picture.forwardFCode = picture.backwardFCode = 0;
  picture.forwardRSize = picture.backwardRSize = 0;
  picture.forwardF = picture.backwardF = 0;
  picture.sequence = &sequence;
  picture.gop = nullptr;
  picture.forwardRef = picture.backwardRef = 0;

  auto state = std::make_unique<PictureState>();
  const int mbWidth = sequence.codedWidth / 16;
  const int mbHeight = sequence.codedHeight / 16;
  // When the coded size has no macroblocks, the frame is smaller than the coded size, or there are
  // too many macroblocks, the state is stored without being allocated.
  if (mbWidth > 0 && mbHeight > 0 && frame.width >= mbWidth * 16 && frame.height >= mbHeight * 16 &&
      long(mbWidth) * mbHeight <= kMaxMacroblocks) {
    const QuantMatrixExtension& q = sequence.quantMatrices;
    // Uses the quant matrix extension's intra matrix when it loads one, otherwise the sequence
    // header's loaded matrix, otherwise the default weights.
    const uint8_t* intra = q.present && q.loadIntra ? q.intra.data()
                           : sequence.loadIntra     ? sequence.intraMatrix.data()
                                                    : defaultIntraWeights();
    const uint8_t* nonIntra =
        sequence.loadNonIntra ? sequence.nonIntraMatrix.data() : defaultNonIntraWeights();
    state->allocate(mbWidth, mbHeight, picture, intra, nonIntra);
    const int yStride = frame.width, cStride = frame.chromaWidth();
    int16_t samples[64];
    for (int a = 0; a < state->mbCount; ++a) {
      Macroblock& mb = state->macroblocks[size_t(a)];
      mb.decoded = true;
      mb.skipped = false;
      mb.previous = a > 0 ? &state->macroblocks[size_t(a - 1)] : nullptr;
      // Every macroblock gets the fixed quantiser scale, the intra-with-quantiser type and a block
      // pattern of 63, which codes all six blocks.
      mb.quantiserScale = kIntraQuantiserScale;
      mb.typeValue = 1;
      mb.intra = mb.quant = true;
      mb.codedBlockPattern = 63;
      for (int b = 0; b < 6; ++b) {
        const uint8_t* plane;
        int stride, x0, y0;
        if (b < 4) {
          plane = frame.y.get();
          stride = yStride;
          // For luminance, bit 0 of b picks the right half and bit 1 the lower half, so block 3
          // starts at (8, 8) within the macroblock.
          x0 = mb.column * 16 + (b & 1) * 8;
          y0 = mb.row * 16 + (b >> 1) * 8;
        } else {
          plane = b == 4 ? frame.cb.get() : frame.cr.get();
          stride = cStride;
          x0 = mb.column * 8;
          y0 = mb.row * 8;
        }
        for (int r = 0; r < 8; ++r)
          for (int c = 0; c < 8; ++c) samples[r * 8 + c] = plane[size_t(y0 + r) * stride + x0 + c];
        forwardDCT(samples, mb.blocks[b].coefficients);
        mb.blocks[b].last = 63;
        mb.written |= uint8_t(1 << b);
      }
    }
  }
  picture.data = std::move(state);
}

void writeSlices(const PictureHeader& picture, WrBitStream& w) {
  const PictureState* state = pictureState(picture);
  // A picture without state or macroblocks writes nothing.
  if (!state || state->mbCount == 0) return;
  const int mbWidth = state->mbWidth, count = state->mbCount;
  const bool mpeg2 = picture.sequence && picture.sequence->mpeg2;
  int pos = 0;
  while (pos < count) {
    int start = pos;
    while (start < count && state->macroblocks[size_t(start)].skipped) ++start;
    if (start >= count) break;
    const int row = start / mbWidth;
    // A slice runs to the end of its row and absorbs any skipped macroblocks that follow, so the
    // next slice starts on a coded macroblock.
    int end = (row + 1) * mbWidth;
    while (end < count && state->macroblocks[size_t(end)].skipped) ++end;

    const Macroblock& first = state->macroblocks[size_t(start)];
    w.putStartCode(row + 1);
    w.putBits(5, first.quantiserScale);
    w.putBit(0);  // extra_bit_slice
    int predictors[3] = {1024, 1024, 1024};
    // Makes the first increment the column plus 1. With mbWidth 22 and start 47, previous is 43
    // and the increment is 4.
    int previous = row * mbWidth - 1;
    for (int a = start; a < end; ++a) {
      const Macroblock& mb = state->macroblocks[size_t(a)];
      if (mb.skipped) {
        // After a skipped macroblock the DC predictors restart at 1024, as they do at each slice
        // start.
        predictors[0] = predictors[1] = predictors[2] = 1024;
        continue;
      }
      writeAddressIncrement(w, a - previous);
      previous = a;
      mbTypeIntraHuffman.encode(w, 1);  // intra with quantiser_scale
      w.putBits(5, mb.quantiserScale);
      for (int b = 0; b < 6; ++b)
        writeIntraBlock(w, mb.blocks[b], b < 4, mb.quantiserScale, mb.intraMatrix,
                        predictors[b < 4 ? 0 : b - 3], mpeg2);
    }
    pos = end;
  }
}

}  // namespace cinelle
