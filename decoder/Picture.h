// The decoder's per-picture state: the picture's coded bytes, its
// reconstructed frame and, read from the bytes only when a caller asks for
// them, its macroblock records (types, quantiser scale, reconstructed motion
// vectors and dequantised DCT coefficients in natural order). Reading the
// records of a picture never stops at damaged data: the failing slice is
// abandoned and reading goes on at the next slice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "Image.h"
#include "MacroblockSyntax.h"
#include "VideoRecords.h"

namespace cinelle {

// Weight tables in the order of a scan (pictureWeights2).
struct Weights2 {
  uint8_t intra[64];
  uint8_t nonIntra[64];
};
struct DctBlock {
  int16_t coefficients[64];  // natural order once dequantised
  uint8_t last;              // scan index of the last coefficient read
};

struct Macroblock {
  bool decoded = false;
  bool skipped = false;
  Macroblock* previous = nullptr;
  const PictureHeader* picture = nullptr;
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
  // MPEG-2: the prediction (skipped B macroblocks: the one before them) and
  // field DCT.
  MacroblockMotion motion;
  bool dctField = false;
  uint16_t dcPredictor[3] = {0, 0, 0};
  uint8_t written = 0;  // blocks whose coefficients the parser wrote (bit b: block b)
  // The six blocks, kept in the picture's block store (apart from the
  // records, so that setting up a picture touches little memory).
  DctBlock* blocks = nullptr;

  // The macroblock report of `video mb`.
  void print(std::ostream& out) const;
  void printMotion2(std::ostream& out) const;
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
  // initial value, with its position, picture and weight tables. The state
  // then counts as having its records.
  void allocate(int mbWidth, int mbHeight, const PictureHeader& picture,
                const uint8_t* intraWeights, const uint8_t* nonIntraWeights);
  // Reads the records from the coded bytes once (picture is the header the
  // state is attached to); pictures without records get none.
  void readRecords(const PictureHeader& picture);
  bool hasRecords() const { return recordsRead_; }

  int mbWidth = 0, mbHeight = 0, mbCount = 0;
  // The coded bytes of the picture followed by kBitBufferPadding readable
  // bytes; codedSize counts the coded bytes only.
  std::vector<uint8_t> coded;
  size_t codedSize = 0;
  std::unique_ptr<Macroblock[]> macroblocks;
  std::unique_ptr<DctBlock[]> blockStore;  // 6 per macroblock, all zero when allocated
  Weights2 weights2{};                     // MPEG-2: the weights the records point to
  // Shared with whoever keeps a decoded frame past the picture's time in the
  // cache (frames decoded ahead of their turn); written only while unshared.
  std::shared_ptr<YUVFrame> frame;
  bool reconstructing = false;  // guards against reference cycles
  // A second field: it draws into `frame`, its first field's, shared.
  bool drawsIntoFirstField = false;

  const Macroblock* macroblock(int index) const {
    return index >= 0 && index < mbCount ? &macroblocks[size_t(index)] : nullptr;
  }

 private:
  bool recordsRead_ = false;
};

// The state attached to a picture with its records read, or nullptr before
// its coded bytes are read.
PictureState* pictureState(const PictureHeader& picture);

// The state attached to a picture as it is: its records are read only when
// something asked for them (the decoder reconstructs without them).
PictureState* codedPictureState(const PictureHeader& picture);

// Attaches a PictureState holding the picture's coded bytes (bytes: size
// coded bytes and kBitBufferPadding more); records
// are read on demand. Pictures without a sequence header or larger than
// kMaxMacroblocks get a state with no macroblocks.
void attachCodedPicture(PictureHeader& picture, std::vector<uint8_t> bytes, size_t size);

// attachCodedPicture with the records read at once (anything before the
// first slice start code is passed over; reading stops at the first
// non-slice start code after the slices). `data` must stay readable
// kBitBufferPadding bytes past size. Pictures of a D or unknown type get no
// decoded records.
void parsePicture(PictureHeader& picture, const uint8_t* data, size_t size);

// The scan-ordered weight tables of the picture's sequence.
void pictureWeights(const PictureHeader& picture, const uint8_t*& intra, const uint8_t*& nonIntra);

// The weight tables in force for an MPEG-2 picture (the sequence header's
// matrices, then its quant matrix extension's, then the picture's) in the
// order of the given scan (kZigzag or kAlternateScan).
Weights2 pictureWeights2(const PictureHeader& picture, const uint8_t* scan);

// Scan-ordered weight tables of the default matrices.
const uint8_t* defaultIntraWeights();
const uint8_t* defaultNonIntraWeights();

// Dequantises one block read in scan order (levels[i] at scan position i,
// 0..last) into natural order (exposed for tests). Intra blocks leave
// coefficient 0 to the DC prediction.
void dequantiseIntra(const int16_t* levels, int last, int quantiserScale, const uint8_t* weights,
                     int16_t* out);
void dequantiseNonIntra(const int16_t* levels, int last, int quantiserScale, const uint8_t* weights,
                        int16_t* out);

}  // namespace cinelle
