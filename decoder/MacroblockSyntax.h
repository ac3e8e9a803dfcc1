// The macroblock layer's syntax, read the same way by both readers of a
// picture: the record parser (Picture.cpp, for `video mb`, the shot
// detectors and damaged pictures) and the direct decoder (DirectDecode.cpp,
// which reconstructs each block as it is read). Reading the same bits
// through the same functions keeps both byte for byte alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "BitBuffer.h"
#include "StartCode.h"
#include "VideoRecords.h"
#include "Vlc.h"

namespace cinelle {

// Both dequantisation rules work on the magnitude: the product divided with
// truncation toward zero, an even non-zero value moved one step toward zero,
// then the sign and the saturation to -2048..2047.
inline int16_t finishLevel(int magnitude, bool negative) {
  magnitude -= (magnitude != 0) & ~magnitude & 1;
  return negative ? int16_t(-std::min(magnitude, 2048)) : int16_t(std::min(magnitude, 2047));
}

// A level of magnitude m with quantiser_scale x weight qw.
template <bool Intra>
inline int16_t dequantise(int m, bool negative, int qw) {
  return finishLevel(Intra ? (m * qw) >> 3 : ((2 * m + 1) * qw) >> 4, negative);
}

template <bool Intra>
inline int16_t dequantiseLevel(int level, int q, int w) {
  return dequantise<Intra>(level < 0 ? -level : level, level < 0, q * w);
}

// Direct lookup of the short DCT coefficient codes together with their sign
// bit: kBits bits index {run, level magnitude and sign, bits consumed}. End
// of block has run -1; length 0 sends the reader to the generic table
// (escape, long codes).
struct FastCoefficient {
  int8_t run = 0;
  uint8_t length = 0;
  uint8_t magnitude = 0;
  bool negative = false;
};
struct FastDctTable {
  static constexpr int kBits = 10;
  FastCoefficient e[1 << kBits];
  explicit FastDctTable(const HuffmanTable& t);

 private:
  void fill(uint32_t bits, int length, FastCoefficient v);
};
const FastDctTable& fastFirstCoefficients();
const FastDctTable& fastNextCoefficients();

// The fields of a macroblock header, from macroblock_type to the coded block
// pattern.
struct MotionCodes {
  int horizontalCode = 0;
  uint8_t horizontalR = 0;
  int verticalCode = 0;
  uint8_t verticalR = 0;
};
struct MacroblockHeader {
  int typeValue = 0;
  bool intra = true, quant = false, motionForward = false, motionBackward = false, pattern = false;
  uint8_t quantiserScale = 0;
  MotionCodes forward, backward;
  uint8_t codedBlockPattern = 0;
};

// Reads a macroblock header of a picture of the given type; the quantiser
// scale stays `quantiserScale` unless the header sets it. False on damaged
// data or a picture type without macroblock types.
bool readMacroblockHeader(BitBuffer& r, const PictureHeader& picture, uint8_t quantiserScale,
                          MacroblockHeader& h);

// One motion vector component from its previous value.
int reconstructVector(int f, int code, int r, int previous);

// The vectors (forward right, down, backward right, down) of a coded
// macroblock from those of the macroblock before it.
void macroblockVectors(const PictureHeader& picture, const MacroblockHeader& h,
                       const int previous[4], int vectors[4]);

// An intra block's DC differential (dct_dc_size and its bits); false on
// damaged data.
inline bool readDcDifferential(BitBuffer& r, bool luminance, int& differential) {
  const int size = (luminance ? dctLumHuffman : dctChromHuffman).decode(r);
  if (size == kVlcError || size > 8) return false;
  differential = 0;
  if (size > 0) {
    const int v = int(r.getBits(size));
    differential = (v & (1 << (size - 1))) ? v : v - ((1 << size) - 1);
  }
  return true;
}

// The most bits one block's run/level pairs can take: 64 pairs and the end
// of block, none longer than an escape with a 16-bit level (28 bits).
inline constexpr int kMaxBlockBits = 65 * 28;

// The loop of readBlockCoefficients, with the reader's position held in a
// local; Checked tests for the end of the data before every code, which a
// block starting more than kMaxBlockBits before it cannot reach. The rare
// long codes go through the reader itself.
template <bool Intra, bool Checked>
inline int readBlockCoefficientsOf(BitBuffer& r, int16_t* coefficients, int q, const uint8_t* w) {
  const uint8_t* const data = r.data();
  const uint64_t end = r.sizeBits(), limit = r.limitBits();
  uint64_t pos = r.bitPosition();
  struct StoreBack {
    BitBuffer& r;
    const uint64_t& pos;
    ~StoreBack() { r.setBitPosition(pos); }
  } storeBack{r, pos};
  auto eof = [&] { return Checked && pos >= end; };
  auto skip = [&](int n) {
    pos += unsigned(n);
    if (Checked && pos > limit) pos = limit;
  };
  // A long code or an escape through the reader: value and sign or fields.
  auto readLong = [&](const HuffmanTable& table, int& run, int& level) {
    r.setBitPosition(pos);
    const int value = table.decode(r);
    const int rc = value == 0 ? 1 : readRunLevel(value, r, run, level);
    pos = r.bitPosition();
    return rc;  // 0 a pair, 1 end of block, -1 damaged
  };
  auto store = [&](int at, int level) {
    if (level != 0) coefficients[kZigzag[at]] = dequantiseLevel<Intra>(level, q, w[at]);
  };
  int at = 0;
  if constexpr (!Intra) {
    int run, level;
    if (eof()) return -1;
    const FastCoefficient& f =
        fastFirstCoefficients().e[BitBuffer::peekAt(data, pos, FastDctTable::kBits)];
    if (f.length) {
      skip(f.length);
      run = f.run;
      level = f.negative ? -f.magnitude : f.magnitude;
    } else if (readLong(dctFirstHuffman, run, level) != 0) {
      return -1;  // the first table has no end of block
    }
    at = run;
    if (at > 63) return -1;
    store(at, level);
  }
  const FastDctTable& next = fastNextCoefficients();
  for (;;) {
    if (eof()) return -1;
    const FastCoefficient f = next.e[BitBuffer::peekAt(data, pos, FastDctTable::kBits)];
    if (f.length) {
      skip(f.length);
      if (f.run < 0) return eof() ? -1 : at;  // end of block
      at += f.run + 1;
      if (at > 63) return -1;
      coefficients[kZigzag[at]] = dequantise<Intra>(f.magnitude, f.negative, q * w[at]);
      continue;
    }
    int run, level;
    const int rc = readLong(dctNextHuffman, run, level);
    if (rc == 1) return pos >= end ? -1 : at;
    if (rc < 0) return -1;
    at += run + 1;
    if (at > 63) return -1;
    store(at, level);
  }
}

// Reads the run/level pairs of one block up to its end of block, each level
// dequantised with quantiser scale q and the scan-ordered weights w and
// stored at its natural position in `coefficients` (the positions not coded
// are left as they are). Intra blocks start after the DC coefficient, which
// the caller sets; non-intra blocks read their first pair with the first
// coefficient table. Returns the last scan position read, or -1 on damaged
// data.
template <bool Intra>
inline int readBlockCoefficients(BitBuffer& r, int16_t* coefficients, int q, const uint8_t* w) {
  return r.hasBits(kMaxBlockBits + 64)
             ? readBlockCoefficientsOf<Intra, false>(r, coefficients, q, w)
             : readBlockCoefficientsOf<Intra, true>(r, coefficients, q, w);
}

inline bool isSliceStartCode(int code) { return code >= 0x01 && code <= 0xAF; }

// Walks the slices of a picture's coded bytes as both readers do: passes
// over everything before the first slice start code, positions the reader
// after each slice header and calls readSlice(verticalPosition,
// quantiserScale), which returns the address of the slice's last macroblock
// (-1 when it ended on damaged data); stops after the picture's last
// macroblock or at the first start code that is not a slice.
template <class ReadSlice>
void forEachSlice(BitBuffer& r, const uint8_t* data, size_t size, int mbCount,
                  ReadSlice readSlice) {
  auto find = [&](size_t from) -> long {
    if (from >= size) return -1;
    const uint8_t* p = findStartCodePrefix(data + from, data + size);
    return p && p + 3 < data + size ? long(p + 3 - data) : -1;
  };
  long sc = -1;
  for (size_t from = 0;; from = size_t(sc) + 1) {
    sc = find(from);
    if (sc < 0) return;
    if (isSliceStartCode(data[sc])) break;
  }
  while (sc >= 0 && isSliceStartCode(data[sc])) {
    r.setBitPosition(uint64_t(sc) * 8);
    const int verticalPosition = int(r.getBits(8));
    const int quantiserScale = int(r.getBits(5));
    while (r.getBit() == 1 && !r.eof()) r.skipBits(8);
    if (readSlice(verticalPosition, quantiserScale) == mbCount - 1) return;
    sc = find(r.nextByte() > size_t(sc) ? r.nextByte() : size_t(sc) + 1);
  }
}

}  // namespace cinelle
