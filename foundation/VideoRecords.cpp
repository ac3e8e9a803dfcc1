#include "VideoRecords.h"

#include <cstdio>
#include <iomanip>
#include <ostream>
#include <string>

namespace cinelle {

const std::array<uint8_t, 64> kDefaultIntraMatrix = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,  //
    19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,  //
    22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,  //
    26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

const std::array<uint8_t, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,   //
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,  //
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,  //
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace {

void skipCodeByte(RdBitStream& r) {
  r.setBitIndex(-1);
  r.getc();
}

const char* boolText(bool b) { return b ? "true" : "false"; }

std::string format(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

void printPrefix(std::ostream& out, const IndexEntry& e) {
  out << std::setw(5) << e.range.first << "-" << std::setw(5) << e.range.last << " : "
      << std::setw(10) << e.pos.sum();
}

void printMatrix(std::ostream& out, const std::array<uint8_t, 64>& m) {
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

}  // namespace

void SequenceHeader::readHeader(RdBitStream& r) {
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
  intraMatrix.fill(0);
  if (loadIntra)
    for (auto& v : intraMatrix) v = static_cast<uint8_t>(r.getBits(8));
  loadNonIntra = r.getBit();
  nonIntraMatrix.fill(0);
  if (loadNonIntra) {
    r.setBitIndex(-1);
    for (auto& v : nonIntraMatrix) v = static_cast<uint8_t>(r.getc());
  }
  codedWidth = (horizontalSize + 15) / 16 * 16;
  codedHeight = (verticalSize + 15) / 16 * 16;
  valid = true;
}

void SequenceHeader::writeHeader(WrBitStream& w) const {
  w.putStartCode(StartCode::Sequence);
  w.putBits(12, static_cast<uint32_t>(horizontalSize));
  w.putBits(12, static_cast<uint32_t>(verticalSize));
  w.putBits(4, static_cast<uint32_t>(aspectCode));
  w.putBits(4, static_cast<uint32_t>(rateCode));
  w.putBits(18, static_cast<uint32_t>(bitRate));
  w.putBit(1);
  w.putBits(10, static_cast<uint32_t>(vbvBufferSize));
  w.putBit(constrained);
  w.putBit(loadIntra);
  if (loadIntra)
    for (auto v : intraMatrix) w.putBits(8, v);
  w.putBit(loadNonIntra);
  if (loadNonIntra)
    for (auto v : nonIntraMatrix) w.putc(v);
}

float SequenceHeader::aspectRatio() const {
  static const float kRatios[] = {1.0f,   0.6735f, 0.7031f, 0.7615f, 0.8055f, 0.8437f, 0.8935f,
                                  0.9157f, 0.9815f, 1.0255f, 1.0695f, 1.095f,  1.1575f, 1.2015f};
  return aspectCode >= 1 && aspectCode <= 14 ? kRatios[aspectCode - 1] : 0.0f;
}

float SequenceHeader::pictureRate() const {
  static const float kRates[] = {23.976f, 24.0f, 25.0f, 29.97f, 30.0f, 50.0f, 59.94f, 60.0f};
  return rateCode >= 1 && rateCode <= 8 ? kRates[rateCode - 1] : 0.0f;
}

bool SequenceHeader::equals(const SequenceHeader& o) const {
  return valid && o.valid && horizontalSize == o.horizontalSize &&
         verticalSize == o.verticalSize && aspectCode == o.aspectCode && rateCode == o.rateCode &&
         bitRate == o.bitRate && vbvBufferSize == o.vbvBufferSize &&
         constrained == o.constrained && loadIntra == o.loadIntra &&
         loadNonIntra == o.loadNonIntra && (!loadIntra || intraMatrix == o.intraMatrix) &&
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
  out << lead << "    aspect ratio = " << format("%6.4f", aspectRatio()) << std::endl;
  out << lead << "    picture rate = " << format("%6.3f frames/s", pictureRate()) << std::endl;
  out << lead << "    bit     rate = ";
  if (bitRate == 0x3FFFF)
    out << "variable bit rate" << std::endl;
  else
    out << bitRate * 400 << " bits/s" << std::endl;
  out << lead << "    min buf size = " << vbvBufferSize * 2048 << " bytes" << std::endl;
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
}

void GOPHeader::readHeader(RdBitStream& r) {
  skipCodeByte(r);
  timeCode = r.getBits(25);
  closed = r.getBit();
  broken = r.getBit();
  valid = true;
}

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
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d-%02d", hours(), minutes(), seconds(), pictures());
  out << buf << " closed=" << boolText(closed) << " broken=" << boolText(broken) << std::endl;
}

void PictureHeader::readHeader(RdBitStream& r) {
  skipCodeByte(r);
  temporalReference = static_cast<int>(r.getBits(10));
  const int coded = static_cast<int>(r.getBits(3));
  type = (coded >= 1 && coded <= 4) ? coded : kUnknownPicture;
  vbvDelay = static_cast<int>(r.getBits(16));
  if (type == kPPicture || type == kBPicture) {
    fullPelForward = r.getBit();
    forwardFCode = static_cast<int>(r.getBits(3));
    forwardRSize = forwardFCode - 1;
    forwardF = forwardRSize >= 0 ? 1 << forwardRSize : 0;
  }
  if (type == kBPicture) {
    fullPelBackward = r.getBit();
    backwardFCode = static_cast<int>(r.getBits(3));
    backwardRSize = backwardFCode - 1;
    backwardF = backwardRSize >= 0 ? 1 << backwardRSize : 0;
  }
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
  w.putBit(0);
}

void PictureHeader::print(std::ostream& out) const {
  out << "      " << std::setw(5) << range.last << " : " << std::setw(10) << pos.sum() << " PIC ";
  if (!valid) {
    out << std::endl;
    return;
  }
  static const char kLetters[] = "?IPBD";
  out << std::setw(5) << temporalReference << " " << kLetters[type];
  if (type == kPPicture || type == kBPicture)
    out << " f_code  = " << forwardFCode << (fullPelForward ? "(full)" : "(half)");
  if (type == kBPicture)
    out << " b_code = " << backwardFCode << (fullPelBackward ? "(full)" : "(half)");
  out << std::endl;
}

}  // namespace cinelle
