/*
 * Reads, writes and prints the MPEG-1 and MPEG-2 video headers kept as index entries: sequence,
 * GOP and picture headers, with the extensions that follow them. Each readHeader passes the start
 * code's byte, reads the fixed fields from an RdBitStream, then gives every following extension to
 * its readExtension through readExtensions. readExtensions stops in front of the next other start
 * code and pushes it back for the caller's scan. Sequence and picture headers set one bit of
 * extensionIds per extension id met, so print can list ids it does not decode. writeHeader emits
 * only the fixed fields, and the print methods share helpers that align their indented detail
 * lines.
 */
#include "VideoRecords.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <iomanip>
#include <ostream>
#include <string>

namespace cinelle {

// Sixty-four values, eight rows of eight in raster order (row * 8 + col).
const std::array<uint8_t, 64> kDefaultIntraMatrix = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,  //
    19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,  //
    22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,  //
    26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// Entry k holds a raster index row * 8 + col, each of 0..63 exactly once; for example entry 2 is
// 8, which is row 1, column 0.
const std::array<uint8_t, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,   //
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,  //
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,  //
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace {

// Passes the byte of the start code the reader stands on, so a header's first field is read from
// the byte after it; every readHeader calls it first.
void skipCodeByte(RdBitStream& r) {
  r.setBitIndex(-1);
  r.getc();
}

const char* boolText(bool b) { return b ? "true" : "false"; }

// The buffer holds 64 chars, so snprintf truncates longer text instead of overrunning it.
std::string format(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// The shared start of the sequence and GOP lines: the entry's range, then the sum of its position,
// at widths 5, 5 and 10.
void printPrefix(std::ostream& out, const IndexEntry& e) {
  out << std::setw(5) << e.range.first << "-" << std::setw(5) << e.range.last << " : "
      << std::setw(10) << e.pos.sum();
}

void printMatrix(std::ostream& out, const std::array<uint8_t, 64>& m) {
  // 25 columns of lead plus the 19 of a label such as "    IQ matrix    = " (4 + 9 + 4 + 2), so
  // rows 2 to 8 line up under row 1.
  const std::string indent(25 + 19, ' ');
  for (int row = 0; row < 8; ++row) {
    for (int col = 0; col < 8; ++col) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%3d ", m[row * 8 + col]);
      out << buf;
    }
    out << "\n" << indent;
  }
  out << std::endl;
}

// getBits' result as an int, for fields of at most 14 bits, which always fit.
int bits(RdBitStream& r, int n) { return static_cast<int>(r.getBits(n)); }

// Eight bits per entry in stream order; the entries are stored as read, with no reordering through
// kZigzag.
void readMatrix(RdBitStream& r, std::array<uint8_t, 64>& m) {
  for (auto& v : m) v = static_cast<uint8_t>(r.getBits(8));
}

// Reads the extensions and user data after a header: onExtension(id) reads
// the fields of each extension (the reader after its four id bits). Leaves
// the reader before the next other start code, whose four bytes are pushed
// back, so that a scan for start codes finds it next.
template <class OnExtension>
void readExtensions(RdBitStream& r, OnExtension onExtension) {
  for (;;) {
    const int code = r.nextStartCode();
    // A negative code ends the loop with nothing pushed back.
    if (code < 0) return;
    if (code == StartCode::UserData) continue;
    if (code != StartCode::Extension) {
      // Pushed back last byte first, so that the next reads see 00 00 01 code again in stream
      // order.
      for (int b : {code, 0x01, 0x00, 0x00}) r.ungetc(b);
      r.setBitIndex(-1);
      return;
    }
    onExtension(bits(r, 4));
  }
}

// Indexed by the 3-bit video_format masked with & 7, so any value has an entry.
const char* kVideoFormats[] = {"component", "PAL",         "NTSC",     "SECAM",
                               "MAC",       "unspecified", "reserved", "reserved"};
// Indexed by picture_structure & 3.
const char* kStructures[] = {"reserved", "top", "bottom", "frame"};

// The loaded matrices of a quant matrix extension, labelled as the
// sequence header's matrices are.
void printQuantMatrices(std::ostream& out, const std::string& lead, const QuantMatrixExtension& q) {
  // m is a reference member, so the table refers to q's matrices and copies none of them.
  const struct {
    bool load;
    const char* label;
    const std::array<uint8_t, 64>& m;
  } rows[] = {{q.loadIntra, "    ext IQ matrix= ", q.intra},
              {q.loadNonIntra, "    ext non-IQ   = ", q.nonIntra},
              {q.loadChromaIntra, "    ext chroma IQ= ", q.chromaIntra},
              {q.loadChromaNonIntra, "    ext chr nonIQ= ", q.chromaNonIntra}};
  for (const auto& row : rows)
    if (row.load) {
      out << lead << row.label;
      printMatrix(out, row.m);
    }
}

// The ids of the extensions met that no other line shows, or "".
std::string otherExtensions(uint32_t ids, std::initializer_list<int> shown) {
  std::string list;
  // Bit id of ids marks extension id id; ids are 4-bit values, so bits 0..15 cover them all. For
  // example ids 0x26 (bits 1, 2 and 5) with shown {1, 2} gives "5".
  for (int id = 0; id < 16; ++id) {
    if (!((ids >> id) & 1) || std::find(shown.begin(), shown.end(), id) != shown.end()) continue;
    if (!list.empty()) list += ',';
    list += std::to_string(id);
  }
  return list;
}

}  // namespace

// Each load flag is followed by its 64 entries only when set; a matrix whose flag is clear keeps
// whatever it held before.
void QuantMatrixExtension::read(RdBitStream& r) {
  present = true;
  if ((loadIntra = r.getBit())) readMatrix(r, intra);
  if ((loadNonIntra = r.getBit())) readMatrix(r, nonIntra);
  if ((loadChromaIntra = r.getBit())) readMatrix(r, chromaIntra);
  if ((loadChromaNonIntra = r.getBit())) readMatrix(r, chromaNonIntra);
}

void SequenceHeader::readExtension(RdBitStream& r, int id) {
  // id comes from four bits, so the shift is at most 15.
  extensionIds |= 1u << id;
  switch (id) {
    case ExtensionId::Sequence:
      mpeg2 = true;
      profileAndLevel = bits(r, 8);
      progressiveSequence = r.getBit();
      chromaFormat = bits(r, 2);
      horizontalSizeExtension = bits(r, 2);
      verticalSizeExtension = bits(r, 2);
      bitRateExtension = bits(r, 12);
      // A marker bit between the bit-rate and VBV extensions, read and dropped.
      r.getBit();
      vbvBufferSizeExtension = bits(r, 8);
      lowDelay = r.getBit();
      frameRateExtensionN = bits(r, 2);
      frameRateExtensionD = bits(r, 5);
      break;
    case ExtensionId::SequenceDisplay:
      hasDisplayExtension = true;
      videoFormat = bits(r, 3);
      colourDescription = r.getBit();
      // Without a colour description the three colour fields keep the defaults the reset in
      // readHeader gave them.
      if (colourDescription) {
        colourPrimaries = bits(r, 8);
        transferCharacteristics = bits(r, 8);
        matrixCoefficients = bits(r, 8);
      }
      displayHorizontalSize = bits(r, 14);
      // Another marker bit, between the two display sizes.
      r.getBit();
      displayVerticalSize = bits(r, 14);
      break;
    case ExtensionId::QuantMatrix:
      quantMatrices.read(r);
      break;
    case ExtensionId::SequenceScalable:
      scalableMode = bits(r, 2);
      break;
    // Only the id bit is recorded; its fields stay unread.
    default:
      break;  // the next start code search passes over the rest
  }
}

void SequenceHeader::readHeader(RdBitStream& r) {
  *this = SequenceHeader(range.first, range.last, pos);  // no field of an earlier read stays
  // The reset above keeps only range and pos, so a header read twice leaves nothing of the first
  // read behind.
  skipCodeByte(r);
  horizontalSize = static_cast<int>(r.getBits(12));
  verticalSize = static_cast<int>(r.getBits(12));
  aspectCode = static_cast<int>(r.getBits(4));
  rateCode = static_cast<int>(r.getBits(4));
  bitRate = static_cast<int>(r.getBits(18));
  r.getBit();
  vbvBufferSize = static_cast<int>(r.getBits(10));
  constrained = r.getBit();
  loadIntra = r.getBit();
  // A matrix that is not loaded is zeroed; equals compares matrices only when they are loaded.
  intraMatrix.fill(0);
  if (loadIntra)
    for (auto& v : intraMatrix) v = static_cast<uint8_t>(r.getBits(8));
  loadNonIntra = r.getBit();
  nonIntraMatrix.fill(0);
  if (loadNonIntra) {
    // The fixed fields plus the load bits come to 12+12+4+4+18+1+10+1+1+1 = 64 bits, or 576 with
    // the intra matrix, so the non-intra matrix always starts on a byte boundary and is read byte
    // by byte.
    r.setBitIndex(-1);
    for (auto& v : nonIntraMatrix) v = static_cast<uint8_t>(r.getc());
  }
  // Extensions are read before the sizes below are derived, since the sequence extension supplies
  // their high bits and the display extension the display size.
  readExtensions(r, [&](int id) { readExtension(r, id); });
  if (mpeg2) {
    // The 2-bit extensions become bits 12 and 13; for example 1920 with extension 0 stays 1920,
    // and with extension 1 it becomes 6016.
    horizontalSize |= horizontalSizeExtension << 12;
    verticalSize |= verticalSizeExtension << 12;
  }
  // With no display extension the display area is the coded picture size.
  if (!hasDisplayExtension) {
    displayHorizontalSize = horizontalSize;
    displayVerticalSize = verticalSize;
  }
  // Rounded up to whole 16-pixel units; heights round to 32 rows unless the sequence is
  // progressive. For example 1080 gives (1080 + 31) / 32 * 32 = 1088 for interlaced and (1080 +
  // 15) / 16 * 16 = 1088 for progressive.
  codedWidth = (horizontalSize + 15) / 16 * 16;
  const int rows = progressiveSequence ? 16 : 32;
  codedHeight = (verticalSize + rows - 1) / rows * rows;
  valid = true;
}

// Writes only the fixed fields and matrices, in the order readHeader reads them; no extension is
// written.
void SequenceHeader::writeHeader(WrBitStream& w) const {
  w.putStartCode(StartCode::Sequence);
  w.putBits(12, static_cast<uint32_t>(horizontalSize));
  w.putBits(12, static_cast<uint32_t>(verticalSize));
  w.putBits(4, static_cast<uint32_t>(aspectCode));
  w.putBits(4, static_cast<uint32_t>(rateCode));
  w.putBits(18, static_cast<uint32_t>(bitRate));
  // The marker bit between bit rate and VBV buffer size.
  w.putBit(1);
  w.putBits(10, static_cast<uint32_t>(vbvBufferSize));
  w.putBit(constrained);
  w.putBit(loadIntra);
  if (loadIntra)
    for (auto v : intraMatrix) w.putBits(8, v);
  w.putBit(loadNonIntra);
  // Written byte-wise like readHeader reads it, on the same 64- or 576-bit boundary counted from
  // the code byte.
  if (loadNonIntra)
    for (auto v : nonIntraMatrix) w.putc(v);
}

float SequenceHeader::aspectRatio() const {
  // For MPEG-2 this is the display aspect; for MPEG-1 it is the table entry for aspectCode 1..14,
  // and 0 for any other code.
  if (mpeg2) return static_cast<float>(displayAspectRatio());
  static const float kRatios[] = {1.0f,    0.6735f, 0.7031f, 0.7615f, 0.8055f, 0.8437f, 0.8935f,
                                  0.9157f, 0.9815f, 1.0255f, 1.0695f, 1.095f,  1.1575f, 1.2015f};
  return aspectCode >= 1 && aspectCode <= 14 ? kRatios[aspectCode - 1] : 0.0f;
}

double SequenceHeader::displayAspectRatio() const {
  // The two methods call each other only across the MPEG-1 and MPEG-2 branches, so there is no
  // loop. For example 352 x 288 with aspectCode 8 gives 352 / 288 / 0.9157 ≈ 1.335.
  if (!mpeg2) {
    const float pel = aspectRatio();
    return pel > 0 && verticalSize > 0 ? double(horizontalSize) / verticalSize / pel : 0.0;
  }
  switch (aspectCode) {
    // For example a display area of 720 x 576 gives 1.25.
    case 1:  // square samples: the shape of the display area
      return displayVerticalSize > 0 ? double(displayHorizontalSize) / displayVerticalSize : 0.0;
    case 2:
      return 4.0 / 3.0;
    case 3:
      return 16.0 / 9.0;
    case 4:
      return 2.21;
    default:
      return 0.0;
  }
}

const char* SequenceHeader::displayAspectName() const {
  // "" also for codes outside 1..4; print shows such a code as "reserved".
  if (!mpeg2) return "";
  static const char* kNames[] = {"", "1:1 samples", "4:3", "16:9", "2.21:1"};
  return aspectCode >= 1 && aspectCode <= 4 ? kNames[aspectCode] : "";
}

const char* SequenceHeader::profileName() const {
  // Escape values are matched on the whole profileAndLevel byte, and unlisted ones are named
  // "escape".
  if (profileEscape()) {
    switch (profileAndLevel) {
      case 0x82:
      case 0x85:
        return "4:2:2";
      case 0x8A:
      case 0x8B:
      case 0x8D:
      case 0x8E:
        return "Multi-view";
      default:
        return "escape";
    }
  }
  static const char* kNames[] = {"reserved", "High",   "Spatially Scalable", "SNR Scalable",
                                 "Main",     "Simple", "reserved",           "reserved"};
  // The table has eight entries, so profile() must give 0..7.
  return kNames[profile()];
}

const char* SequenceHeader::levelName() const {
  if (profileEscape()) {
    switch (profileAndLevel) {
      case 0x82:
      case 0x8A:
        return "High";
      case 0x8B:
        return "High 1440";
      case 0x85:
      case 0x8D:
        return "Main";
      case 0x8E:
        return "Low";
      default:
        return "escape";
    }
  }
  // Only 4, 6, 8 and 10 have names; any other level is "reserved".
  switch (level()) {
    case 4:
      return "High";
    case 6:
      return "High 1440";
    case 8:
      return "Main";
    case 10:
      return "Low";
    default:
      return "reserved";
  }
}

const char* SequenceHeader::chromaName() const {
  static const char* kNames[] = {"reserved", "4:2:0", "4:2:2", "4:4:4"};
  // & 3 keeps the index inside the four-entry table.
  return kNames[chromaFormat & 3];
}

float SequenceHeader::pictureRate() const {
  static const float kRates[] = {23.976f, 24.0f, 25.0f, 29.97f, 30.0f, 50.0f, 59.94f, 60.0f};
  // Codes 1..8 index the table, and any other code gives rate 0.
  const float rate = rateCode >= 1 && rateCode <= 8 ? kRates[rateCode - 1] : 0.0f;
  if (frameRateExtensionN == 0 && frameRateExtensionD == 0) return rate;
  // For example code 4 (29.97) with N = 1 and D = 0 gives 29.97 * 2 / 1 = 59.94.
  return rate * float(frameRateExtensionN + 1) / float(frameRateExtensionD + 1);
}

bool SequenceHeader::equals(const SequenceHeader& o) const {
  // range, pos and the coded sizes are not compared, so two headers at different places in the
  // stream can be equal; the size extensions count only through the sizes they were folded into.
  const bool sameExtensions =
      mpeg2 == o.mpeg2 && profileAndLevel == o.profileAndLevel &&
      progressiveSequence == o.progressiveSequence && chromaFormat == o.chromaFormat &&
      bitRateExtension == o.bitRateExtension &&
      vbvBufferSizeExtension == o.vbvBufferSizeExtension && lowDelay == o.lowDelay &&
      frameRateExtensionN == o.frameRateExtensionN &&
      frameRateExtensionD == o.frameRateExtensionD &&
      hasDisplayExtension == o.hasDisplayExtension && videoFormat == o.videoFormat &&
      colourDescription == o.colourDescription && colourPrimaries == o.colourPrimaries &&
      transferCharacteristics == o.transferCharacteristics &&
      matrixCoefficients == o.matrixCoefficients &&
      displayHorizontalSize == o.displayHorizontalSize &&
      displayVerticalSize == o.displayVerticalSize && quantMatrices == o.quantMatrices &&
      scalableMode == o.scalableMode && extensionIds == o.extensionIds;
  // Both headers must have been read, so two unread headers are never equal.
  return valid && o.valid && sameExtensions && horizontalSize == o.horizontalSize &&
         verticalSize == o.verticalSize && aspectCode == o.aspectCode && rateCode == o.rateCode &&
         bitRate == o.bitRate && vbvBufferSize == o.vbvBufferSize && constrained == o.constrained &&
         loadIntra == o.loadIntra && loadNonIntra == o.loadNonIntra &&
         (!loadIntra || intraMatrix == o.intraMatrix) &&
         (!loadNonIntra || nonIntraMatrix == o.nonIntraMatrix);
}

void SequenceHeader::print(std::ostream& out) const {
  printPrefix(out, *this);
  out << " SEQ ";
  if (!valid) {
    out << std::endl;
    return;
  }
  out << horizontalSize << " x " << verticalSize << std::endl;
  const std::string lead(25, ' ');
  out << lead << "    aspect ratio = ";
  // MPEG-2 shows the display aspect by name, while MPEG-1 shows the number from aspectRatio.
  if (mpeg2 && aspectCode == 1)
    out << "square samples" << std::endl;
  else if (mpeg2)
    out << (*displayAspectName() ? displayAspectName() : "reserved") << " display" << std::endl;
  else
    out << format("%6.4f", aspectRatio()) << std::endl;
  out << lead << "    picture rate = " << format("%6.3f frames/s", pictureRate()) << std::endl;
  out << lead << "    bit     rate = ";
  if (variableBitRate())
    out << "variable bit rate" << std::endl;
  else
    out << fullBitRate() * 400 << " bits/s" << std::endl;
  out << lead << "    min buf size = " << vbvBufferBytes() << " bytes" << std::endl;
  out << lead << "    constrained  = " << boolText(constrained) << std::endl;
  out << lead << "    IQ matrix    = ";
  if (loadIntra)
    printMatrix(out, intraMatrix);
  else
    out << "false" << std::endl;
  out << lead << "    non-IQ matrix= ";
  if (loadNonIntra)
    printMatrix(out, nonIntraMatrix);
  else
    out << "false" << std::endl;
  // Extension lines are printed only for MPEG-2 sequences, even when extensionIds holds bits.
  if (mpeg2) printExtensions(out);
}

void SequenceHeader::printExtensions(std::ostream& out) const {
  const std::string lead(25, ' ');
  out << lead << "    SEQ EXT profile=" << profileName() << " level=" << levelName()
      << " escape=" << profileEscape() << " progressive=" << progressiveSequence
      << " chroma=" << chromaName() << " low_delay=" << lowDelay << std::endl;
  out << lead << "            size_ext=" << horizontalSizeExtension << "," << verticalSizeExtension
      << " bit_rate_ext=" << bitRateExtension << " vbv_ext=" << vbvBufferSizeExtension
      << " frame_rate_ext=" << frameRateExtensionN << "/" << frameRateExtensionD
      << " coded=" << codedWidth << "x" << codedHeight << std::endl;
  if (hasDisplayExtension) {
    out << lead << "    SEQ DISPLAY video_format=" << kVideoFormats[videoFormat & 7];
    if (colourDescription)
      out << " colour=" << colourPrimaries << "," << transferCharacteristics << ","
          << matrixCoefficients;
    out << " display=" << displayHorizontalSize << "x" << displayVerticalSize << std::endl;
  }
  if (quantMatrices.present) {
    out << lead << "    SEQ QUANT" << std::endl;
    printQuantMatrices(out, lead, quantMatrices);
  }
  // A negative mode is printed as no scalable extension.
  if (scalableMode >= 0) out << lead << "    SEQ SCALABLE mode=" << scalableMode << std::endl;
  const std::string others =
      otherExtensions(extensionIds, {ExtensionId::Sequence, ExtensionId::SequenceDisplay,
                                     ExtensionId::QuantMatrix, ExtensionId::SequenceScalable});
  if (!others.empty()) out << lead << "    SEQ OTHER EXT ids=" << others << std::endl;
}

void GOPHeader::readHeader(RdBitStream& r) {
  skipCodeByte(r);
  // The 25-bit time code is kept whole, and its parts are read through the accessors print uses.
  timeCode = r.getBits(25);
  closed = r.getBit();
  broken = r.getBit();
  valid = true;
}

// Mirrors readHeader: the time code, then the closed and broken flags.
void GOPHeader::writeHeader(WrBitStream& w) const {
  w.putStartCode(StartCode::GOP);
  w.putBits(25, timeCode);
  w.putBit(closed);
  w.putBit(broken);
}

void GOPHeader::print(std::ostream& out) const {
  printPrefix(out, *this);
  out << " GOP ";
  if (!valid) {
    out << std::endl;
    return;
  }
  char buf[32];
  // Hours, minutes and seconds, then the picture count after the dash, each with two digits.
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d-%02d", hours(), minutes(), seconds(), pictures());
  out << buf << " closed=" << boolText(closed) << " broken=" << boolText(broken) << std::endl;
}

// Called at the start of every readHeader, so a picture without a coding extension shows these
// values and not those of the picture before it.
void PictureHeader::resetExtensions() {
  hasCodingExtension = false;
  // f_code 15 in all four slots while no coding extension was read.
  for (auto& direction : fCode) direction[0] = direction[1] = 15;
  intraDcPrecision = 0;
  pictureStructure = kFramePicture;
  topFieldFirst = false;
  framePredFrameDct = true;
  concealmentMotionVectors = qScaleType = intraVlcFormat = alternateScan = false;
  repeatFirstField = chroma420Type = compositeDisplay = false;
  // A frame picture with a progressive frame and frame-only prediction is the state assumed
  // without a coding extension.
  progressiveFrame = true;
  vAxis = fieldSequence = subCarrier = burstAmplitude = subCarrierPhase = 0;
  quantMatrices = QuantMatrixExtension{};
  extensionIds = 0;
}

void PictureHeader::readExtension(RdBitStream& r, int id) {
  extensionIds |= 1u << id;
  // A quant matrix extension fills quantMatrices; every id other than this one and picture coding
  // is only recorded.
  if (id == ExtensionId::QuantMatrix) return quantMatrices.read(r);
  if (id != ExtensionId::PictureCoding) return;  // the next start code search passes over it
  hasCodingExtension = true;
  // fCode is read in the order [0][0], [0][1], [1][0], [1][1], four bits each.
  for (auto& direction : fCode) {
    direction[0] = bits(r, 4);
    direction[1] = bits(r, 4);
  }
  intraDcPrecision = bits(r, 2);
  pictureStructure = bits(r, 2);
  topFieldFirst = r.getBit();
  framePredFrameDct = r.getBit();
  concealmentMotionVectors = r.getBit();
  qScaleType = r.getBit();
  intraVlcFormat = r.getBit();
  alternateScan = r.getBit();
  repeatFirstField = r.getBit();
  chroma420Type = r.getBit();
  progressiveFrame = r.getBit();
  compositeDisplay = r.getBit();
  // The five composite display fields follow only when their flag is set, and otherwise keep the
  // zeros from resetExtensions.
  if (compositeDisplay) {
    vAxis = r.getBit();
    fieldSequence = bits(r, 3);
    subCarrier = r.getBit();
    burstAmplitude = bits(r, 7);
    subCarrierPhase = bits(r, 8);
  }
}

void PictureHeader::readHeader(RdBitStream& r) {
  resetExtensions();
  skipCodeByte(r);
  temporalReference = static_cast<int>(r.getBits(10));
  const int coded = static_cast<int>(r.getBits(3));
  // Coded types 1..4 are kept, and 0, 5, 6 and 7 become kUnknownPicture.
  type = (coded >= 1 && coded <= 4) ? coded : kUnknownPicture;
  vbvDelay = static_cast<int>(r.getBits(16));
  if (type == kPPicture || type == kBPicture) {
    fullPelForward = r.getBit();
    forwardFCode = static_cast<int>(r.getBits(3));
    // For example forwardFCode 3 gives rsize 2 and f 4; a code of 0 gives rsize -1 and f 0.
    forwardRSize = forwardFCode - 1;
    forwardF = forwardRSize >= 0 ? 1 << forwardRSize : 0;
  }
  if (type == kBPicture) {
    fullPelBackward = r.getBit();
    backwardFCode = static_cast<int>(r.getBits(3));
    backwardRSize = backwardFCode - 1;
    backwardF = backwardRSize >= 0 ? 1 << backwardRSize : 0;
  }
  readExtensions(r, [&](int id) { readExtension(r, id); });
  valid = true;
}

void PictureHeader::writeHeader(WrBitStream& w) const {
  w.putStartCode(StartCode::Picture);
  w.putBits(10, static_cast<uint32_t>(temporalReference));
  w.putBits(3, static_cast<uint32_t>(type));
  w.putBits(16, static_cast<uint32_t>(vbvDelay));
  if (type == kPPicture || type == kBPicture) {
    w.putBit(fullPelForward);
    w.putBits(3, static_cast<uint32_t>(forwardFCode));
  }
  if (type == kBPicture) {
    w.putBit(fullPelBackward);
    w.putBits(3, static_cast<uint32_t>(backwardFCode));
  }
  // A closing 0 bit; no extension or extra information is written after the header.
  w.putBit(0);
}

void PictureHeader::print(std::ostream& out) const {
  // A picture line starts with the last of its range and its position only, indented where the
  // other lines show a range.
  out << "      " << std::setw(5) << range.last << " : " << std::setw(10) << pos.sum() << " PIC ";
  if (!valid) {
    out << std::endl;
    return;
  }
  // Type 1..4 picks I, P, B or D, and index 0 picks '?'.
  static const char kLetters[] = "?IPBD";
  out << std::setw(5) << temporalReference << " " << kLetters[type];
  if (type == kPPicture || type == kBPicture)
    out << " f_code  = " << forwardFCode << (fullPelForward ? "(full)" : "(half)");
  if (type == kBPicture)
    out << " b_code = " << backwardFCode << (fullPelBackward ? "(full)" : "(half)");
  out << std::endl;
  // Extension lines are printed only when some extension id was seen.
  if (extensionIds) printExtensions(out);
}

void PictureHeader::printExtensions(std::ostream& out) const {
  const std::string lead(25, ' ');
  if (hasCodingExtension) {
    out << lead << "    PIC EXT f_code=" << fCode[0][0] << "," << fCode[0][1] << "/" << fCode[1][0]
        << "," << fCode[1][1] << " dc_precision=" << 8 + intraDcPrecision
        << " structure=" << kStructures[pictureStructure & 3];
    // The field order is printed only when firstField or secondField is set.
    if (firstField || secondField) out << " field=" << (firstField ? "first" : "second");
    out << " top_first=" << topFieldFirst << " repeat_first=" << repeatFirstField
        << " progressive=" << progressiveFrame << std::endl;
    out << lead << "            frame_pred_dct=" << framePredFrameDct
        << " concealment=" << concealmentMotionVectors << " q_scale_type=" << qScaleType
        << " intra_vlc=" << intraVlcFormat << " alternate_scan=" << alternateScan
        << " chroma_420=" << chroma420Type << " composite=" << compositeDisplay;
    if (compositeDisplay)
      out << " v_axis=" << vAxis << " field_sequence=" << fieldSequence
          << " sub_carrier=" << subCarrier << " burst=" << burstAmplitude
          << " phase=" << subCarrierPhase;
    out << std::endl;
  }
  if (quantMatrices.present) {
    out << lead << "    PIC QUANT" << std::endl;
    printQuantMatrices(out, lead, quantMatrices);
  }
  // The spatial and temporal words each come from their own id bit in extensionIds.
  if (scalable())
    out << lead << "    PIC SCALABLE"
        << ((extensionIds >> ExtensionId::PictureSpatialScalable) & 1 ? " spatial" : "")
        << ((extensionIds >> ExtensionId::PictureTemporalScalable) & 1 ? " temporal" : "")
        << std::endl;
  const std::string others = otherExtensions(
      extensionIds, {ExtensionId::PictureCoding, ExtensionId::QuantMatrix,
                     ExtensionId::PictureSpatialScalable, ExtensionId::PictureTemporalScalable});
  if (!others.empty()) out << lead << "    PIC OTHER EXT ids=" << others << std::endl;
}

}  // namespace cinelle
