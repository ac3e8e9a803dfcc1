#include "DcScan.h"

#include <algorithm>
#include <cstring>

#include "BitBuffer.h"
#include "Picture.h"
#include "Vlc.h"

namespace cinelle {
namespace {

// Passing over the coefficients that follow a block's first: for every
// window of kBits bits, the bits taken by the whole short codes at its
// start (sign bits included; up to and including an end of block, which
// sets kEnd); a window that starts with one of the long codes (7 to 11 zero
// bits, which fix its length) gives that code's length. 0: an escape (its
// length depends on bits past the window) or no valid code. Small enough to
// stay in the first-level cache.
struct SkipTable {
  static constexpr int kBits = 13;
  static constexpr uint8_t kEnd = 0x80;
  uint8_t entry[1 << kBits] = {};
  SkipTable() {
    // One code at a time, looked up by its first 11 bits.
    constexpr int kShort = 11;
    uint8_t one[1 << kShort] = {};
    bool oneEnd[1 << kShort] = {};
    const HuffmanTable& t = dctNextHuffman;
    for (int i = 0; i < t.codeCount; ++i) {
      const HuffmanCode& c = t.codes[i];
      if (c.value == kDctEscape) continue;
      const int bits = int(c.length) + (c.value == 0 ? 0 : 1);
      if (bits > kShort) continue;
      const uint32_t first = c.code << (kShort - int(c.length));
      for (uint32_t k = 0; k < (1u << (kShort - int(c.length))); ++k) {
        one[first + k] = uint8_t(bits);
        oneEnd[first + k] = c.value == 0;
      }
    }
    for (uint32_t v = 0; v < (1u << kBits); ++v) {
      int used = 0;
      bool end = false;
      while (!end) {
        // The next 11 bits, zero-padded past the window: a code that fits
        // in what is left is found whatever the padding.
        const uint32_t next = ((v << used) & ((1u << kBits) - 1)) >> (kBits - kShort);
        const int n = one[next];
        if (n == 0 || n > kBits - used) break;
        used += n;
        end = oneEnd[next];
      }
      entry[v] = uint8_t(used | (end ? kEnd : 0));
      const int zeros = __builtin_clz(v << (32 - kBits) | 1);
      if (used == 0 && zeros >= 7 && zeros <= 11) entry[v] = uint8_t(zeros + 6);
    }
  }
};
const SkipTable& skipTable() {
  static const SkipTable* table = new SkipTable;
  return *table;
}

inline bool isSlice(int code) { return code >= 0x01 && code <= 0xAF; }

// A bit reader that keeps the next bits in a 64-bit window. Every skip
// shifts the window loaded at the previous position by the bits taken and
// starts the load at the new position, for the next skip: a code's length
// is known one table lookup after the last, without waiting for memory or a
// branch. The window holds at least 29 bits of data (57 loaded, skips of at
// most 28): peeks are of up to 24 bits. The data must be followed by
// kBitBufferPadding readable bytes; positions past the end are clamped a
// little beyond it.
class BitWindow {
 public:
  BitWindow(const uint8_t* data, size_t size)
      : data_(data), sizeBits_(uint64_t(size) * 8), limit_(sizeBits_ + 64) {
    setBitPosition(0);
  }

  // The next n bits (1 <= n <= 24).
  uint32_t peekBits(int n) const { return uint32_t(window_ >> (64 - n)); }
  // The next 64 bits, of which at least 29 are data.
  uint64_t window() const { return window_; }
  // Takes n bits (0 <= n <= 28).
  void skipBits(int n) {
    window_ = loaded_ << n;
    pos_ = std::min(pos_ + unsigned(n), limit_);
    loaded_ = load(pos_);
  }
  // Takes n bits (0 <= n <= 28) from a position at most the clamp limit,
  // without clamping (the load stays within the padding); false when the
  // new position lies past the end, which is then clamped. No conditional
  // move lengthens the chain from one code's length to the next load.
  bool skipWithinData(int n) {
    window_ = loaded_ << n;
    pos_ += unsigned(n);
    loaded_ = load(pos_);
    if (__builtin_expect(pos_ < sizeBits_, 1)) return true;
    setBitPosition(pos_);
    return false;
  }
  uint32_t getBits(int n) {
    const uint32_t v = peekBits(n);
    skipBits(n);
    return v;
  }
  int getBit() { return int(getBits(1)); }
  bool eof() const { return pos_ >= sizeBits_; }
  uint64_t sizeBits() const { return sizeBits_; }
  // Gives back the byte read last.
  void ungetc(int /*byte*/) { setBitPosition(pos_ >= 8 ? pos_ - 8 : 0); }
  void setBitPosition(uint64_t pos) {
    pos_ = std::min(pos, limit_);
    loaded_ = window_ = load(pos_);
  }
  // Index of the first byte that starts at or after the current bit.
  size_t nextByte() const { return size_t((pos_ + 7) >> 3); }

 private:
  // The 64 bits from pos, left-aligned (the last pos % 8 of them zero).
  uint64_t load(uint64_t pos) const {
    uint64_t w;
    std::memcpy(&w, data_ + (pos >> 3), sizeof w);
    return __builtin_bswap64(w) << (pos & 7);
  }

  const uint8_t* data_;
  uint64_t sizeBits_, limit_;
  uint64_t pos_ = 0;
  uint64_t window_ = 0;  // the bits at pos_, shifted from the last load
  uint64_t loaded_ = 0;  // the bits at pos_, loaded from memory
};

class DcScanner {
 public:
  DcScanner(const DcPictureCoding& coding, const uint8_t* data, size_t size,
            std::vector<DcMacroblock>& mbs)
      : c_(coding), data_(data), size_(size), mbs_(mbs), skip_(skipTable()) {}

  int run();

 private:
  long findStartCode(size_t from) const;
  void readSlice(BitWindow& r, int row, int quantiser);
  bool readMacroblock(BitWindow& r, DcMacroblock& mb);
  bool readMotion(BitWindow& r, int f, int rSize, int predictor[2]);
  bool readIntraBlock(BitWindow& r, int b, int16_t& dc);
  bool readNonIntraBlock(BitWindow& r, int16_t& dc);

  const DcPictureCoding& c_;
  const uint8_t* data_;
  size_t size_;
  std::vector<DcMacroblock>& mbs_;
  const SkipTable& skip_;
  int read_ = 0;
  // Slice state: quantiser, DC predictors (Y, Cb, Cr) and motion vector
  // predictors (forward x, y, backward x, y) in the picture's own units.
  int quantiser_ = 1;
  int dcPredictor_[3] = {1024, 1024, 1024};
  int mv_[4] = {0, 0, 0, 0};
};

long DcScanner::findStartCode(size_t from) const {
  size_t i = from;
  while (i + 3 < size_) {
    const void* z = std::memchr(data_ + i, 0, size_ - 3 - i);
    if (!z) return -1;
    i = size_t(static_cast<const uint8_t*>(z) - data_);
    if (data_[i + 1] == 0 && data_[i + 2] == 1) return long(i + 3);
    ++i;
  }
  return -1;
}

int DcScanner::run() {
  const size_t count = size_t(c_.mbWidth) * size_t(c_.mbHeight);
  mbs_.assign(count, DcMacroblock{});
  if (count == 0 || !macroblockTypeTable(c_.type)) return 0;
  BitWindow r(data_, size_);
  long sc = findStartCode(0);
  while (sc >= 0 && !isSlice(data_[sc])) sc = findStartCode(size_t(sc) + 1);
  while (sc >= 0 && isSlice(data_[sc])) {
    r.setBitPosition(uint64_t(sc) * 8);
    const int row = int(r.getBits(8));
    const int quantiser = int(r.getBits(5));
    while (r.getBit() == 1 && !r.eof()) r.skipBits(8);
    readSlice(r, row, quantiser);
    sc = findStartCode(r.nextByte() > size_t(sc) ? r.nextByte() : size_t(sc) + 1);
  }
  return read_;
}

void DcScanner::readSlice(BitWindow& slice, int row, int quantiser) {
  if (row < 1 || row > c_.mbHeight) return;
  BitWindow r = slice;  // in registers for the slice
  quantiser_ = quantiser;
  dcPredictor_[0] = dcPredictor_[1] = dcPredictor_[2] = 1024;
  std::memset(mv_, 0, sizeof mv_);
  const long count = long(mbs_.size());
  long address = -1;
  const DcMacroblock* previous = nullptr;
  for (;;) {
    const int increment = readAddressIncrement(r);
    if (increment <= 0) break;
    const long a = address < 0 ? long(row - 1) * c_.mbWidth + increment - 1 : address + increment;
    if (a >= count) break;
    if (previous) {
      // Skipped macroblocks: P pictures predict them with a zero vector, B
      // pictures as the macroblock before them; neither has a residual.
      for (long s = address + 1; s < a; ++s) {
        DcMacroblock& k = mbs_[size_t(s)];
        if (!k.read) ++read_;  // slices of a damaged picture may overlap
        k = DcMacroblock{};
        k.read = k.skipped = true;
        if (c_.type == kBPicture) {
          k.forward = previous->forward;
          k.backward = previous->backward;
          std::memcpy(k.vectors, previous->vectors, sizeof k.vectors);
        }
      }
      if (a > address + 1) {
        dcPredictor_[0] = dcPredictor_[1] = dcPredictor_[2] = 1024;
        if (c_.type == kPPicture) mv_[0] = mv_[1] = 0;
      }
    }
    address = a;
    DcMacroblock& mb = mbs_[size_t(a)];
    const bool readBefore = mb.read;
    if (!readMacroblock(r, mb)) {
      mb = DcMacroblock{};
      if (readBefore) --read_;
      break;
    }
    if (!readBefore) ++read_;
    previous = &mb;
  }
  slice = r;
}

inline bool DcScanner::readMotion(BitWindow& r, int f, int rSize, int predictor[2]) {
  for (int k = 0; k < 2; ++k) {
    const int code = mvHuffman.decode(r);
    if (code == kVlcError) return false;
    const int residual = (code != 0 && rSize >= 1) ? int(r.getBits(rSize)) : 0;
    predictor[k] = reconstructVector(f, code, residual, predictor[k]);
  }
  return true;
}

inline bool DcScanner::readMacroblock(BitWindow& r, DcMacroblock& mb) {
  const int typeValue = macroblockTypeTable(c_.type)->decode(r);
  const MacroblockTypeFlags* flags = macroblockTypeFlags(c_.type, typeValue);
  if (!flags) return false;
  mb = DcMacroblock{};
  mb.intra = flags->intra;
  mb.forward = flags->motionForward;
  mb.backward = flags->motionBackward;
  if (flags->quant) quantiser_ = int(r.getBits(5));
  if (mb.forward && !readMotion(r, c_.forwardF, c_.forwardRSize, mv_)) return false;
  if (mb.backward && !readMotion(r, c_.backwardF, c_.backwardRSize, mv_ + 2)) return false;
  if (mb.intra) {
    std::memset(mv_, 0, sizeof mv_);
  } else if (c_.type == kPPicture && !mb.forward) {
    mv_[0] = mv_[1] = 0;
  }
  const int forwardScale = c_.fullPelForward ? 2 : 1, backwardScale = c_.fullPelBackward ? 2 : 1;
  if (c_.type == kPPicture || c_.type == kBPicture) {
    mb.vectors[0] = int16_t(mv_[0] * forwardScale);
    mb.vectors[1] = int16_t(mv_[1] * forwardScale);
  }
  if (c_.type == kBPicture) {
    mb.vectors[2] = int16_t(mv_[2] * backwardScale);
    mb.vectors[3] = int16_t(mv_[3] * backwardScale);
  }

  int pattern = 0;
  if (flags->pattern) {
    pattern = cbpHuffman.decode(r);
    if (pattern == kVlcError) return false;
  }
  if (mb.intra) {
    for (int b = 0; b < 6; ++b)
      if (!readIntraBlock(r, b, mb.dc[b])) return false;
  } else {
    // The coded blocks in order, by the pattern's set bits from the highest
    // (block 0) down: one branch per coded block rather than per block.
    for (uint32_t bits = uint32_t(pattern) & 63; bits != 0;) {
      const int top = 31 - __builtin_clz(bits);
      bits ^= 1u << top;
      if (!readNonIntraBlock(r, mb.dc[5 - top])) return false;
    }
    dcPredictor_[0] = dcPredictor_[1] = dcPredictor_[2] = 1024;
  }
  mb.read = true;
  return true;
}

// Bits taken by the escape code at the start of `window` (6 bits, 6 run
// bits and an 8-bit level, or 16 bits when the first 8 are 0x00 or 0x80);
// 0 when the window does not start with an escape.
inline int escapeBits(uint64_t window) {
  const uint32_t level = uint32_t(window >> (64 - 20)) & 0xFF;
  const int bits = (level & 0x7F) == 0 ? 28 : 20;
  return (window >> 58) == 1 ? bits : 0;
}

// Passes over the coefficients after a block's first, up to its end of
// block: each step is one table lookup on the window, whose first 20 bits
// fix the length of any code.
inline bool skipCoefficients(BitWindow& r, const SkipTable& t) {
  // Past the end the window sees the zero padding, which holds no code:
  // the walk stops there without a test per step.
  for (int guard = 0; guard < 64; ++guard) {
    const uint64_t window = r.window();
    const uint8_t e = t.entry[window >> (64 - SkipTable::kBits)];
    const int n = e ? e & ~SkipTable::kEnd : escapeBits(window);
    // Past the end no code can follow: the walk fails there.
    if (n == 0 || !r.skipWithinData(n)) return false;
    if (e & SkipTable::kEnd) return true;
  }
  return false;
}

inline bool DcScanner::readIntraBlock(BitWindow& r, int b, int16_t& dc) {
  const int size = (b < 4 ? dctLumHuffman : dctChromHuffman).decode(r);
  if (size == kVlcError || size > 8) return false;
  int differential = 0;
  if (size > 0) {
    const int v = int(r.getBits(size));
    differential = (v & (1 << (size - 1))) ? v : v - ((1 << size) - 1);
  }
  int& predictor = dcPredictor_[b < 4 ? 0 : b - 3];
  predictor = (predictor + differential * 8) & 0xFFFF;
  dc = int16_t(uint16_t(predictor));
  return skipCoefficients(r, skip_);
}

inline bool DcScanner::readNonIntraBlock(BitWindow& r, int16_t& dc) {
  int run, level;
  if (r.eof() || readRunLevel(dctFirstHuffman.decode(r), r, run, level) != 0) return false;
  if (run == 0 && level != 0) {
    // Dequantised as the decoder does, then made odd toward zero.
    int v = (2 * level + (level > 0 ? 1 : -1)) * quantiser_ * c_.nonIntraWeight / 16;
    if (v != 0 && (v & 1) == 0) v -= v > 0 ? 1 : -1;
    if (v > 2047) v = 2047;
    if (v < -2048) v = -2048;
    dc = int16_t(v);
  }
  return skipCoefficients(r, skip_);
}

}  // namespace

DcPictureCoding DcPictureCoding::of(const PictureHeader& picture) {
  DcPictureCoding c;
  c.type = picture.type;
  c.forwardF = picture.forwardF > 0 ? picture.forwardF : 1;
  c.forwardRSize = picture.forwardRSize;
  c.backwardF = picture.backwardF > 0 ? picture.backwardF : 1;
  c.backwardRSize = picture.backwardRSize;
  c.fullPelForward = picture.fullPelForward;
  c.fullPelBackward = picture.fullPelBackward;
  if (const SequenceHeader* s = picture.sequence) {
    if (s->loadNonIntra) c.nonIntraWeight = s->nonIntraMatrix[0];
    if (s->codedWidth > 0 && s->codedHeight > 0 &&
        long(s->codedWidth / 16) * (s->codedHeight / 16) <= kMaxMacroblocks) {
      c.mbWidth = s->codedWidth / 16;
      c.mbHeight = s->codedHeight / 16;
    }
  }
  return c;
}

int scanDcPicture(const DcPictureCoding& coding, const uint8_t* data, size_t size,
                  std::vector<DcMacroblock>& mbs) {
  return DcScanner(coding, data, size, mbs).run();
}

}  // namespace cinelle
