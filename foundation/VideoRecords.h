// ISO/IEC 11172-2 sequence, GOP and picture header records: the fields the
// index and the decoder keep, how they are read, written and printed.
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

class SequenceHeader : public IndexEntry {
 public:
  using IndexEntry::IndexEntry;
  void readHeader(RdBitStream& r) override;
  void print(std::ostream& out) const override;
  void writeHeader(WrBitStream& w) const;

  float aspectRatio() const;
  float pictureRate() const;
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
  int codedWidth = 0;
  int codedHeight = 0;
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

enum PictureType { kUnknownPicture = 0, kIPicture = 1, kPPicture = 2, kBPicture = 3, kDPicture = 4 };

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
  void writeHeader(WrBitStream& w) const;
  int frame() const { return range.first; }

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

  const SequenceHeader* sequence = nullptr;
  const GOPHeader* gop = nullptr;
  int forwardRef = -1;   // frame numbers of the reference pictures
  int backwardRef = -1;

  std::unique_ptr<PictureData> data;
};

}  // namespace cinelle
