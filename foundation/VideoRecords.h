// Sequence, GOP and picture header records of ISO/IEC 11172-2 (MPEG-1) and
// ISO/IEC 13818-2 (MPEG-2): the fields the index and the decoder keep, how
// they are read, written and printed. An MPEG-2 header is followed by
// extensions (start code 0xB5): reading a sequence or picture header reads
// them too, up to the next start code that is neither an extension nor user
// data, and leaves the reader before that code.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>

#include "SystemRecords.h"

namespace cinelle {

struct Range {
  int32_t first = 0;
  int32_t last = -1;
};

// The part shared by the records kept in the index: the frames covered and
// the stream position of the start code's code byte.
class IndexEntry : public Header {
 public:
  IndexEntry() = default;
  IndexEntry(int first, int last, StreamPos p) : range{first, last}, pos(p) {}
  Range range;
  StreamPos pos = kNoPos;
};

// Extension start code identifiers (the four bits after 0xB5).
namespace ExtensionId {
inline constexpr int Sequence = 1;
inline constexpr int SequenceDisplay = 2;
inline constexpr int QuantMatrix = 3;
inline constexpr int Copyright = 4;
inline constexpr int SequenceScalable = 5;
inline constexpr int PictureDisplay = 7;
inline constexpr int PictureCoding = 8;
inline constexpr int PictureSpatialScalable = 9;
inline constexpr int PictureTemporalScalable = 10;
}  // namespace ExtensionId

// A quant matrix extension: the matrices it loads, each in coded (zigzag)
// order as the sequence header's. The chroma matrices matter for 4:2:2 and
// 4:4:4 only.
struct QuantMatrixExtension {
  bool present = false;
  bool loadIntra = false;
  bool loadNonIntra = false;
  bool loadChromaIntra = false;
  bool loadChromaNonIntra = false;
  std::array<uint8_t, 64> intra{};
  std::array<uint8_t, 64> nonIntra{};
  std::array<uint8_t, 64> chromaIntra{};
  std::array<uint8_t, 64> chromaNonIntra{};

  void read(RdBitStream& r);
  bool operator==(const QuantMatrixExtension&) const = default;
};

enum ChromaFormat { kChroma420 = 1, kChroma422 = 2, kChroma444 = 3 };
enum PictureStructure { kTopField = 1, kBottomField = 2, kFramePicture = 3 };

class SequenceHeader : public IndexEntry {
 public:
  using IndexEntry::IndexEntry;
  void readHeader(RdBitStream& r) override;
  void print(std::ostream& out) const override;
  // Writes the MPEG-1 header only (the editor writes MPEG-1).
  void writeHeader(WrBitStream& w) const;

  // MPEG-1: the pel aspect ratio of the aspect code; MPEG-2: the display
  // aspect ratio (width / height) the code stands for.
  float aspectRatio() const;
  // Frames per second: the rate code's, times (n + 1) / (d + 1) of the
  // sequence extension.
  float pictureRate() const;
  // The bit rate in units of 400 bit/s, with the extension's high bits.
  int64_t fullBitRate() const { return (int64_t(bitRateExtension) << 18) | bitRate; }
  bool variableBitRate() const { return !mpeg2 && bitRate == 0x3FFFF; }
  int64_t vbvBufferBytes() const {
    return ((int64_t(vbvBufferSizeExtension) << 10) | vbvBufferSize) * 2048;
  }
  // Display width / height: the aspect code's ratio (MPEG-2) or the pictures'
  // shape corrected by the pel aspect ratio (MPEG-1); 0 when unknown.
  double displayAspectRatio() const;
  // "4:3", "16:9", "2.21:1", "1:1 samples" (MPEG-2), or "" (MPEG-1, unknown).
  const char* displayAspectName() const;
  const char* profileName() const;  // "Main", ..., "escape", "reserved"
  const char* levelName() const;
  const char* chromaName() const;  // "4:2:0", "4:2:2", "4:4:4", "reserved"
  // Whether a scalable extension followed the header.
  bool scalable() const { return (extensionIds >> ExtensionId::SequenceScalable) & 1; }
  int headerBytes() const { return 12 + (loadIntra ? 64 : 0) + (loadNonIntra ? 64 : 0); }
  bool equals(const SequenceHeader& other) const;

  int horizontalSize = 0;
  int verticalSize = 0;
  int aspectCode = 0;
  int rateCode = 0;
  int bitRate = 0;  // units of 400 bit/s; 0x3FFFF: variable
  int vbvBufferSize = 0;
  bool constrained = false;
  bool loadIntra = false;
  std::array<uint8_t, 64> intraMatrix{};  // coded (zigzag) order
  bool loadNonIntra = false;
  std::array<uint8_t, 64> nonIntraMatrix{};
  // Horizontal size rounded up to 16; vertical size rounded up to 16, or to
  // 32 for an interlaced MPEG-2 sequence (two fields of whole macroblock
  // rows).
  int codedWidth = 0;
  int codedHeight = 0;
  // The size pictures are shown at: MPEG-1 frames keep their coded size, as
  // they always have; MPEG-2 frames are cut to horizontal x vertical size,
  // as other players show them.
  int shownWidth() const { return mpeg2 ? horizontalSize : codedWidth; }
  int shownHeight() const { return mpeg2 ? verticalSize : codedHeight; }

  // MPEG-2: set when a sequence extension followed the header. The fields
  // below keep their defaults otherwise (an MPEG-1 stream's meaning).
  // horizontalSize and verticalSize above then hold the full sizes with
  // the extension's high bits; bitRate and vbvBufferSize keep the coded low
  // bits (fullBitRate, vbvBufferBytes give the whole values).
  bool mpeg2 = false;
  int profileAndLevel = 0;  // 8 bits: escape, profile (3), level (4)
  int profile() const { return (profileAndLevel >> 4) & 7; }
  int level() const { return profileAndLevel & 15; }
  bool profileEscape() const { return (profileAndLevel & 0x80) != 0; }
  bool progressiveSequence = true;
  int chromaFormat = kChroma420;
  int horizontalSizeExtension = 0;  // 2 bits
  int verticalSizeExtension = 0;    // 2 bits
  int bitRateExtension = 0;         // 12 bits: bit_rate's high bits
  int vbvBufferSizeExtension = 0;   // 8 bits
  bool lowDelay = false;
  int frameRateExtensionN = 0;  // 2 bits
  int frameRateExtensionD = 0;  // 5 bits

  // Sequence display extension; the display size is the picture size when
  // the extension is absent.
  bool hasDisplayExtension = false;
  int videoFormat = 5;  // 0 component, 1 PAL, 2 NTSC, 3 SECAM, 4 MAC, 5 unspecified
  bool colourDescription = false;
  int colourPrimaries = 0;
  int transferCharacteristics = 0;
  int matrixCoefficients = 0;
  int displayHorizontalSize = 0;
  int displayVerticalSize = 0;

  QuantMatrixExtension quantMatrices;  // a quant matrix extension after the header
  int scalableMode = -1;               // sequence scalable extension: its mode, or -1
  uint32_t extensionIds = 0;           // bit i: an extension of id i followed

 private:
  void readExtension(RdBitStream& r, int id);
  void printExtensions(std::ostream& out) const;
};

// Default intra quantiser matrix of ISO/IEC 11172-2, in matrix (row) order.
extern const std::array<uint8_t, 64> kDefaultIntraMatrix;
// Zigzag scan: kZigzag[i] is the matrix index of coded coefficient i.
extern const std::array<uint8_t, 64> kZigzag;

class GOPHeader : public IndexEntry {
 public:
  using IndexEntry::IndexEntry;
  void readHeader(RdBitStream& r) override;
  void print(std::ostream& out) const override;
  void writeHeader(WrBitStream& w) const;

  int hours() const { return (timeCode >> 19) & 0x1F; }
  int minutes() const { return (timeCode >> 13) & 0x3F; }
  int seconds() const { return (timeCode >> 6) & 0x3F; }
  int pictures() const { return timeCode & 0x3F; }

  uint32_t timeCode = 0;  // 25 bits as coded
  bool closed = false;
  bool broken = false;
  const SequenceHeader* sequence = nullptr;  // governs the GOP's first frame
};

enum PictureType {
  kUnknownPicture = 0,
  kIPicture = 1,
  kPPicture = 2,
  kBPicture = 3,
  kDPicture = 4
};

// The decoder's per-picture state (coded bytes, macroblocks, reconstructed
// frame), attached to the picture headers the decoder's store keeps; the
// decoder library defines what it holds. Headers read for the index's
// navigation have none.
class PictureData {
 public:
  virtual ~PictureData() = default;
};

class PictureHeader : public IndexEntry {
 public:
  using IndexEntry::IndexEntry;
  void readHeader(RdBitStream& r) override;
  void print(std::ostream& out) const override;
  // Writes the MPEG-1 header only (the editor writes MPEG-1).
  void writeHeader(WrBitStream& w) const;
  int frame() const { return range.first; }
  bool isField() const { return pictureStructure != kFramePicture; }
  // Whether a scalable extension followed the header.
  bool scalable() const {
    return (extensionIds >> ExtensionId::PictureSpatialScalable & 1) ||
           (extensionIds >> ExtensionId::PictureTemporalScalable & 1);
  }

  int temporalReference = 0;
  int type = kUnknownPicture;
  int vbvDelay = 0;
  bool fullPelForward = false;
  int forwardFCode = 0;
  int forwardRSize = 0;
  int forwardF = 0;
  bool fullPelBackward = false;
  int backwardFCode = 0;
  int backwardRSize = 0;
  int backwardF = 0;

  // MPEG-2: the picture coding extension (hasCodingExtension), with the
  // MPEG-1 meaning as defaults: frame pictures, progressive, 8-bit DC.
  bool hasCodingExtension = false;
  int fCode[2][2] = {{15, 15}, {15, 15}};  // [forward, backward][horizontal, vertical]
  int intraDcPrecision = 0;                // 0..3: 8..11 bits
  int pictureStructure = kFramePicture;
  bool topFieldFirst = false;
  bool framePredFrameDct = true;
  bool concealmentMotionVectors = false;
  bool qScaleType = false;
  bool intraVlcFormat = false;
  bool alternateScan = false;
  bool repeatFirstField = false;
  bool chroma420Type = false;
  bool progressiveFrame = true;
  bool compositeDisplay = false;
  int vAxis = 0, fieldSequence = 0, subCarrier = 0, burstAmplitude = 0, subCarrierPhase = 0;
  // A quant matrix extension after the picture header. Its matrices stay in
  // force for the pictures after it until the next sequence header.
  QuantMatrixExtension quantMatrices;
  uint32_t extensionIds = 0;  // bit i: an extension of id i followed
  // The picture-level matrices in force (readGopPictures): the picture's own
  // extension over those of the pictures before it in its GOP. When the GOP
  // reached this picture without one, matrices of an earlier GOP may still
  // be in force: matricesUnknown says the decoder cannot tell them.
  QuantMatrixExtension matricesInForce;
  bool matricesUnknown = false;

  // Field pictures: the first and the second field of a pair (two fields of
  // opposite parity with the same temporal reference make one frame). The
  // second field of an I or P frame may be predicted from the first.
  // Set by readGopPictures; a field without its partner is neither.
  bool firstField = false;
  bool secondField = false;

 private:
  void resetExtensions();
  void readExtension(RdBitStream& r, int id);
  void printExtensions(std::ostream& out) const;

 public:
  const SequenceHeader* sequence = nullptr;
  const GOPHeader* gop = nullptr;
  // Frame numbers of the reference pictures; both fields of a frame get
  // the frame's (the first field's type decides them).
  int forwardRef = -1;
  int backwardRef = -1;

  std::unique_ptr<PictureData> data;
};

}  // namespace cinelle
