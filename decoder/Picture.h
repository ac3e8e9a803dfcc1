// The decoder's per-picture state: the macroblock records of one picture
// (types, quantiser scale, reconstructed motion vectors and dequantised DCT
// coefficients in natural order) parsed from its coded bytes, and its
// reconstructed frame. Parsing a picture never stops at damaged data: the
// failing slice is abandoned and parsing goes on at the next slice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>

#include "Image.h"
#include "VideoRecords.h"

namespace cinelle {

struct DctBlock {
  int16_t coefficients[64];  // natural order once dequantised
  uint8_t last;              // scan index of the last coefficient read
};

struct MotionCodes {
  int horizontalCode = 0;
  uint8_t horizontalR = 0;
  int verticalCode = 0;
  uint8_t verticalR = 0;
};

struct Macroblock {
  bool decoded = false;
  bool skipped = false;
  Macroblock* previous = nullptr;
  PictureHeader* picture = nullptr;
  int pictureType = 0;
  const uint8_t* intraMatrix = nullptr;     // weights by scan position
  const uint8_t* nonIntraMatrix = nullptr;  // weights by scan position
  int address = 0, row = 0, column = 0;
  uint8_t quantiserScale = 0;
  int typeValue = 0;
  bool intra = true, quant = false, motionForward = false, motionBackward = false, pattern = false;
  MotionCodes forward, backward;
  uint8_t codedBlockPattern = 0;
  int vectors[4] = {0, 0, 0, 0};  // forward right, down, backward right, down
  uint16_t dcPredictor[3] = {0, 0, 0};
  uint8_t written = 0;  // blocks whose coefficients the parser wrote (bit b: block b)
  // The six blocks, kept in the picture's block store (apart from the
  // records, so that setting up a picture touches little memory).
  DctBlock* blocks = nullptr;

  // The macroblock report of `video mb`.
  void print(std::ostream& out) const;
};

// Pictures with more macroblocks than this are not decoded (a 4096 x 4096
// picture would need 55 MB of records per picture).
inline constexpr int kMaxMacroblocks = 16384;

class PictureState : public PictureData {
 public:
  PictureState() = default;
  PictureState(const PictureState&) = delete;
  PictureState& operator=(const PictureState&) = delete;
  // Gives the records back to a small pool for the next picture.
  ~PictureState() override;
  // Fresh records for an mbWidth x mbHeight picture: every field at its
  // initial value, with its position, picture and weight tables.
  void allocate(int mbWidth, int mbHeight, PictureHeader& picture, const uint8_t* intraWeights,
                const uint8_t* nonIntraWeights);

  int mbWidth = 0, mbHeight = 0, mbCount = 0;
  std::unique_ptr<Macroblock[]> macroblocks;
  std::unique_ptr<DctBlock[]> blockStore;  // 6 per macroblock, all zero when allocated
  std::unique_ptr<YUVFrame> frame;
  bool reconstructing = false;  // guards against reference cycles

  const Macroblock* macroblock(int index) const {
    return index >= 0 && index < mbCount ? &macroblocks[size_t(index)] : nullptr;
  }
};

// The state attached to a picture, or nullptr before its macroblocks are read.
PictureState* pictureState(const PictureHeader& picture);

// Parses the macroblock layer of a picture from its coded bytes (anything
// before the first slice start code is passed over; parsing stops at the
// first non-slice start code after the slices), attaches a PictureState and
// sets macroblocksRead. `data` must stay readable kBitBufferPadding bytes
// past size. Pictures without a sequence header, of a D or unknown type
// with no slices, or larger than kMaxMacroblocks get a state without records.
void parsePicture(PictureHeader& picture, const uint8_t* data, size_t size);

// Scan-ordered weight tables of the default matrices.
const uint8_t* defaultIntraWeights();
const uint8_t* defaultNonIntraWeights();

// One motion vector component from its previous value (exposed for tests).
int reconstructVector(int f, int code, int r, int previous);

// Dequantises one block read in scan order (levels[i] at scan position i,
// 0..last) into natural order (exposed for tests). Intra blocks leave
// coefficient 0 to the DC prediction.
void dequantiseIntra(const int16_t* levels, int last, int quantiserScale, const uint8_t* weights, int16_t* out);
void dequantiseNonIntra(const int16_t* levels, int last, int quantiserScale, const uint8_t* weights,
                        int16_t* out);

}  // namespace cinelle
