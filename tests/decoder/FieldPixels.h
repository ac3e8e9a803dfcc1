// The pixel side of the field-picture stream generator (FieldStreamWriter):
// 4:2:0 frames seen as two fields, the synthetic source pictures, motion
// compensated prediction from reference fields, and the transform path
// (forward DCT, quantisation, the decoder's dequantisation with saturation and
// mismatch control, a double-precision inverse DCT). The generator keeps its
// own reconstruction with these, so a test can compare a decoder's output
// with the pictures the stream is meant to produce.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace cinelle::test {

// One 4:2:0 frame, planes in raster order; even rows form the top field.
struct Frame420 {
  int width = 0, height = 0;
  std::vector<uint8_t> y, cb, cr;

  Frame420() = default;
  Frame420(int w, int h);
  std::vector<uint8_t>& plane(int c) { return c == 0 ? y : c == 1 ? cb : cr; }
  const std::vector<uint8_t>& plane(int c) const { return c == 0 ? y : c == 1 ? cb : cr; }
  int planeWidth(int c) const { return c == 0 ? width : width / 2; }
  int planeHeight(int c) const { return c == 0 ? height : height / 2; }
};

// A field of a frame: parity 0 is the top field (even rows), 1 the bottom.
struct FieldRef {
  const Frame420* frame = nullptr;
  int parity = 0;
};

// Half-sample vector in field units.
struct Vector {
  int x = 0, y = 0;
  bool operator==(const Vector&) const = default;
};

// The synthetic source: moving gradients, bars, a disc and fine texture;
// the bottom field's rows are half a frame later than the top field's.
Frame420 sourceFrame(int width, int height, int displayIndex);

// Predicted samples of a macroblock: 16x16 luma then 8x8 Cb and Cr.
struct MacroblockSamples {
  std::array<uint8_t, 256> y{};
  std::array<uint8_t, 64> cb{}, cr{};
  uint8_t* plane(int c) { return c == 0 ? y.data() : c == 1 ? cb.data() : cr.data(); }
  const uint8_t* plane(int c) const { return c == 0 ? y.data() : c == 1 ? cb.data() : cr.data(); }
};

// True when a luma block w x h at field position (x, y), displaced by v, and
// its chroma block lie wholly inside a field of a width x fieldHeight frame.
bool vectorInside(int x, int y, int w, int h, Vector v, int width, int fieldHeight);

// Predicts rows [row0, row0 + h) of the macroblock at field position (x, y)
// (luma units; h is 16 or 8) from field ref displaced by v, into out's rows.
void predictRows(const FieldRef& ref, int x, int y, int row0, int h, Vector v,
                 MacroblockSamples& out);

// out = (a + b + 1) >> 1, sample by sample: bidirectional and dual-prime averages.
void averageInto(MacroblockSamples& out, const MacroblockSamples& other);

// The macroblock at field position (x, y) of field parity of frame.
MacroblockSamples fieldMacroblock(const Frame420& frame, int parity, int x, int y);
void storeFieldMacroblock(Frame420& frame, int parity, int x, int y, const MacroblockSamples& mb);

// Block b (0..3 luma in raster order, 4 Cb, 5 Cr) of a macroblock as 64 samples.
std::array<int16_t, 64> blockOf(const MacroblockSamples& mb, int b);
void setBlock(MacroblockSamples& mb, int b, const std::array<int16_t, 64>& samples);

// Quantiser scale of a quantiser_scale_code under q_scale_type.
int quantiserScale(int code, bool nonLinear);

// Raster index of scan position i under alternate_scan 0 (zigzag) or 1.
int scanToRaster(int i, bool alternate);

// Coefficients of a block: levels in scan order ([0] the DC level for intra
// blocks) and the block's reconstruction parameters.
struct BlockLevels {
  std::array<int, 64> level{};
  bool any() const;
};
struct QuantParams {
  bool intra = false;
  int scale = 2;         // quantiser scale (not the code)
  int dcMultiplier = 8;  // 8, 4, 2, 1 for intra_dc_precision 8..11
  bool alternate = false;
};

// The largest level magnitude at a scan position (not the intra DC) whose
// coefficient needs no saturation: decoders that skip saturation agree.
int largestLevel(int scanIndex, const QuantParams& q);

// Levels of a block of samples (intra) or residuals (non-intra).
BlockLevels quantiseBlock(const std::array<int16_t, 64>& samples, const QuantParams& q);
// The decoder's dequantisation (saturation, mismatch control) and inverse
// DCT: the block's samples (intra) or residuals (non-intra); mismatch tells
// whether the last coefficient was toggled.
std::array<int16_t, 64> reconstructBlock(const BlockLevels& b, const QuantParams& q,
                                         bool& mismatch);

}  // namespace cinelle::test
