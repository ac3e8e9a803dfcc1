#include "Picture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <mutex>
#include <type_traits>
#include <vector>

#include "BitBuffer.h"
#include "StartCode.h"
#include "Vlc.h"

namespace cinelle {

namespace {

struct WeightTables {
  uint8_t intra[64];
  uint8_t nonIntra[64];
  WeightTables() {
    for (int i = 0; i < 64; ++i) {
      intra[i] = kDefaultIntraMatrix[kZigzag[i]];
      nonIntra[i] = 16;
    }
  }
};
const WeightTables& weightTables() {
  static const WeightTables tables;
  return tables;
}

// Both rules work on the magnitude: the product divided with truncation
// toward zero, an even non-zero value moved one step toward zero, then the
// sign and the saturation to -2048..2047.
inline int16_t finishLevel(int magnitude, bool negative) {
  magnitude -= (magnitude != 0) & ~magnitude & 1;
  return negative ? int16_t(-std::min(magnitude, 2048)) : int16_t(std::min(magnitude, 2047));
}

// A level of magnitude m with quantiser_scale x weight qw.
template <bool Intra>
inline int16_t dequantise(int m, bool negative, int qw) {
  return finishLevel(Intra ? (m * qw) >> 3 : ((2 * m + 1) * qw) >> 4, negative);
}

inline int16_t intraValue(int level, int q, int w) {
  return dequantise<true>(level < 0 ? -level : level, level < 0, q * w);
}
inline int16_t nonIntraValue(int level, int q, int w) {
  return dequantise<false>(level < 0 ? -level : level, level < 0, q * w);
}

// Direct lookup of the short DCT coefficient codes together with their sign
// bit: 10 bits index {run, level magnitude and sign, bits consumed}. End of block has run
// -1; length 0 sends the reader to the generic table (escape, long codes).
struct FastCoefficient {
  int8_t run = 0;
  uint8_t length = 0;
  uint8_t magnitude = 0;
  bool negative = false;
  int level() const { return negative ? -magnitude : magnitude; }
};
struct FastDctTable {
  static constexpr int kBits = 10;
  FastCoefficient e[1 << kBits];
  explicit FastDctTable(const HuffmanTable& t) {
    for (int i = 0; i < t.codeCount; ++i) {
      const HuffmanCode& c = t.codes[i];
      if (c.value == kDctEscape) continue;
      if (c.value == 0) {  // end of block, no sign bit
        fill(c.code, int(c.length), FastCoefficient{-1, uint8_t(c.length), 0, false});
        continue;
      }
      if (int(c.length) + 1 > kBits) continue;
      for (uint32_t sign = 0; sign < 2; ++sign) {
        fill((c.code << 1) | sign, int(c.length) + 1,
             FastCoefficient{int8_t(c.value >> 8), uint8_t(c.length + 1), uint8_t(c.value & 0xFF),
                             sign == 1});
      }
    }
  }
  void fill(uint32_t bits, int length, FastCoefficient v) {
    const int shift = kBits - length;
    for (uint32_t k = 0; k < (1u << shift); ++k) e[(bits << shift) + k] = v;
  }
};
const FastDctTable& fastNext() {
  static const FastDctTable table(dctNextHuffman);
  return table;
}
const FastDctTable& fastFirst() {
  static const FastDctTable table(dctFirstHuffman);
  return table;
}

class PictureParser {
 public:
  PictureParser(PictureHeader& picture, PictureState& state, const uint8_t* data, size_t size)
      : picture_(picture), state_(state), data_(data), size_(size), r_(data, size) {}

  void run();

 private:
  // Byte index of the code byte of the next start code at or after `from`, or -1.
  long findStartCode(size_t from) const;
  int readSlice(int verticalPosition, int quantiserScale);
  bool readMacroblock(Macroblock& mb);
  bool readBlock(Macroblock& mb, int b, bool intra) {
    return intra ? readBlockOf<true>(mb, b) : readBlockOf<false>(mb, b);
  }
  template <bool Intra>
  bool readBlockOf(Macroblock& mb, int b);
  void reconstructVectors(Macroblock& mb);

  PictureHeader& picture_;
  PictureState& state_;
  const uint8_t* data_;
  size_t size_;
  BitBuffer r_;
};

long PictureParser::findStartCode(size_t from) const {
  if (from >= size_) return -1;
  const uint8_t* p = findStartCodePrefix(data_ + from, data_ + size_);
  return p && p + 3 < data_ + size_ ? long(p + 3 - data_) : -1;
}

inline bool isSlice(int code) { return code >= 0x01 && code <= 0xAF; }

void PictureParser::run() {
  long sc = -1;
  size_t from = 0;
  // Pass over everything up to the first slice start code.
  for (;;) {
    sc = findStartCode(from);
    if (sc < 0) return;
    if (isSlice(data_[sc])) break;
    from = size_t(sc) + 1;
  }
  while (sc >= 0 && isSlice(data_[sc])) {
    r_.setBitPosition(uint64_t(sc) * 8);
    const int verticalPosition = int(r_.getBits(8));
    const int quantiserScale = int(r_.getBits(5));
    while (r_.getBit() == 1 && !r_.eof()) r_.skipBits(8);
    const int last = readSlice(verticalPosition, quantiserScale);
    if (last == state_.mbCount - 1) return;
    sc = findStartCode(r_.nextByte() > size_t(sc) ? r_.nextByte() : size_t(sc) + 1);
  }
}

int PictureParser::readSlice(int verticalPosition, int quantiserScale) {
  if (verticalPosition > state_.mbHeight) return -1;
  Macroblock* const mbs = state_.macroblocks.get();
  Macroblock* lastCoded = nullptr;
  int address = -1;
  const bool bPicture = picture_.type == kBPicture;
  const bool pPicture = picture_.type == kPPicture;
  for (;;) {
    const int increment = readAddressIncrement(r_);
    if (increment == 0) return address;
    if (increment < 0) return -1;
    Macroblock* mb;
    if (!lastCoded) {
      const long a = long(verticalPosition - 1) * state_.mbWidth + increment - 1;
      if (a >= state_.mbCount) return -1;
      address = int(a);
      mb = &mbs[address];
      mb->dcPredictor[0] = mb->dcPredictor[1] = mb->dcPredictor[2] = 1024;
      mb->quantiserScale = uint8_t(quantiserScale);
      mb->previous = mb;
    } else {
      const long a = long(address) + increment;
      if (a >= state_.mbCount) return -1;
      Macroblock* prev = lastCoded;
      for (long s = a - 1; s > address; --s) {
        Macroblock& k = mbs[s];
        k.skipped = true;
        k.previous = prev;
        k.dcPredictor[0] = k.dcPredictor[1] = k.dcPredictor[2] = 1024;
        k.quantiserScale = prev->quantiserScale;
        if (pPicture) {
          k.vectors[0] = k.vectors[1] = k.vectors[2] = k.vectors[3] = 0;
        } else if (bPicture) {
          k.motionForward = prev->motionForward;
          k.motionBackward = prev->motionBackward;
          std::memcpy(k.vectors, prev->vectors, sizeof k.vectors);
          k.intra = k.quant = false;
          k.codedBlockPattern = 0;
          k.decoded = true;
        }
        prev = &k;
      }
      address = int(a);
      mb = &mbs[address];
      mb->previous = prev;
    }
    mb->skipped = false;
    if (mb->previous != mb)
      std::memcpy(mb->dcPredictor, mb->previous->dcPredictor, sizeof mb->dcPredictor);
    if (!readMacroblock(*mb)) return -1;
    lastCoded = mb;
  }
}

bool PictureParser::readMacroblock(Macroblock& mb) {
  if (mb.decoded) return false;
  for (int b = 0; b < 6; ++b)  // a failed earlier attempt may have left coefficients
    if (mb.written & (1 << b)) mb.blocks[b] = DctBlock{};
  mb.written = 0;
  const HuffmanTable* typeTable = macroblockTypeTable(picture_.type);
  if (!typeTable) return false;
  const int typeValue = typeTable->decode(r_);
  const MacroblockTypeFlags* flags = macroblockTypeFlags(picture_.type, typeValue);
  if (!flags) return false;
  mb.typeValue = typeValue;
  mb.intra = flags->intra;
  mb.quant = flags->quant;
  mb.motionForward = flags->motionForward;
  mb.motionBackward = flags->motionBackward;
  mb.pattern = flags->pattern;
  mb.quantiserScale = mb.quant ? uint8_t(r_.getBits(5)) : mb.previous->quantiserScale;

  auto readCodes = [&](MotionCodes& m, int rSize) {
    m.horizontalCode = mvHuffman.decode(r_);
    if (m.horizontalCode == kVlcError) return false;
    m.horizontalR = (m.horizontalCode != 0 && rSize >= 1) ? uint8_t(r_.getBits(rSize)) : 0;
    m.verticalCode = mvHuffman.decode(r_);
    if (m.verticalCode == kVlcError) return false;
    m.verticalR = (m.verticalCode != 0 && rSize >= 1) ? uint8_t(r_.getBits(rSize)) : 0;
    return true;
  };
  if (mb.motionForward && !readCodes(mb.forward, picture_.forwardRSize)) return false;
  if (mb.motionBackward && !readCodes(mb.backward, picture_.backwardRSize)) return false;

  if (mb.pattern) {
    const int cbp = cbpHuffman.decode(r_);
    if (cbp == kVlcError) return false;
    mb.codedBlockPattern = uint8_t(cbp);
  } else {
    mb.codedBlockPattern = 0;
  }

  if (mb.intra) {
    for (int b = 0; b < 6; ++b)
      if (!readBlock(mb, b, true)) return false;
  } else {
    for (int b = 0; b < 6; ++b)
      if ((mb.codedBlockPattern & (32 >> b)) && !readBlock(mb, b, false)) return false;
    mb.dcPredictor[0] = mb.dcPredictor[1] = mb.dcPredictor[2] = 1024;
  }
  mb.decoded = true;
  reconstructVectors(mb);
  return true;
}

template <bool Intra>
bool PictureParser::readBlockOf(Macroblock& mb, int b) {
  // The reader lives in registers for the block and is stored back at the end.
  struct Local {
    BitBuffer& home;
    BitBuffer r;
    ~Local() { home = r; }
  } local{r_, r_};
  BitBuffer& r_ = local.r;
  DctBlock& block = mb.blocks[b];
  mb.written |= uint8_t(1 << b);
  int16_t* coefficients = block.coefficients;
  const int q = mb.quantiserScale;
  const uint8_t* w = Intra ? mb.intraMatrix : mb.nonIntraMatrix;
  // Dequantises a level read at scan position pos straight into natural order.
  auto store = [&](int pos, int level) {
    if (level == 0) return;
    coefficients[kZigzag[pos]] =
        Intra ? intraValue(level, q, w[pos]) : nonIntraValue(level, q, w[pos]);
  };
  int pos;
  int differential = 0;
  if constexpr (Intra) {
    const int size = (b < 4 ? dctLumHuffman : dctChromHuffman).decode(r_);
    if (size == kVlcError || size > 8) return false;
    if (size > 0) {
      const int v = int(r_.getBits(size));
      differential = (v & (1 << (size - 1))) ? v : v - ((1 << size) - 1);
    }
    pos = 0;
  } else {
    int run, level;
    if (r_.eof()) return false;
    const FastCoefficient& f = fastFirst().e[r_.peekBits(FastDctTable::kBits)];
    if (f.length) {
      r_.skipBits(f.length);
      run = f.run;
      level = f.level();
    } else if (readRunLevel(dctFirstHuffman.decode(r_), r_, run, level) != 0) {
      return false;
    }
    pos = run;
    if (pos > 63) return false;
    store(pos, level);
  }
  const FastDctTable& next = fastNext();
  for (;;) {
    int run, level;
    if (r_.eof()) return false;
    const FastCoefficient f = next.e[r_.peekBits(FastDctTable::kBits)];
    if (f.length) {
      r_.skipBits(f.length);
      if (f.run < 0) {  // end of block
        if (r_.eof()) return false;
        break;
      }
      pos += f.run + 1;
      if (pos > 63) return false;
      coefficients[kZigzag[pos]] = dequantise<Intra>(f.magnitude, f.negative, q * w[pos]);
      continue;
    } else {
      const int value = dctNextHuffman.decode(r_);
      if (value == 0) {
        if (r_.eof()) return false;
        break;
      }
      if (readRunLevel(value, r_, run, level) != 0) return false;
    }
    pos += run + 1;
    if (pos > 63) return false;
    store(pos, level);
  }
  block.last = uint8_t(pos);
  if constexpr (Intra) {
    const int c = b < 4 ? 0 : b - 3;
    const uint16_t dc = uint16_t(mb.dcPredictor[c] + differential * 8);
    mb.dcPredictor[c] = dc;
    coefficients[0] = int16_t(dc);
  }
  return true;
}

void PictureParser::reconstructVectors(Macroblock& mb) {
  const Macroblock& p = *mb.previous;
  if (picture_.type == kPPicture) {
    if (mb.motionForward && !mb.intra) {
      const int f = picture_.forwardF;
      mb.vectors[0] =
          reconstructVector(f, mb.forward.horizontalCode, mb.forward.horizontalR, p.vectors[0]);
      mb.vectors[1] =
          reconstructVector(f, mb.forward.verticalCode, mb.forward.verticalR, p.vectors[1]);
    } else {
      mb.vectors[0] = mb.vectors[1] = 0;
    }
    mb.vectors[2] = mb.vectors[3] = 0;
  } else if (picture_.type == kBPicture) {
    if (mb.intra) {
      mb.vectors[0] = mb.vectors[1] = mb.vectors[2] = mb.vectors[3] = 0;
      return;
    }
    if (mb.motionForward) {
      const int f = picture_.forwardF;
      mb.vectors[0] =
          reconstructVector(f, mb.forward.horizontalCode, mb.forward.horizontalR, p.vectors[0]);
      mb.vectors[1] =
          reconstructVector(f, mb.forward.verticalCode, mb.forward.verticalR, p.vectors[1]);
    } else {
      mb.vectors[0] = p.vectors[0];
      mb.vectors[1] = p.vectors[1];
    }
    if (mb.motionBackward) {
      const int f = picture_.backwardF;
      mb.vectors[2] =
          reconstructVector(f, mb.backward.horizontalCode, mb.backward.horizontalR, p.vectors[2]);
      mb.vectors[3] =
          reconstructVector(f, mb.backward.verticalCode, mb.backward.verticalR, p.vectors[3]);
    } else {
      mb.vectors[2] = p.vectors[2];
      mb.vectors[3] = p.vectors[3];
    }
  }
}

void printBlockRow(std::ostream& out, const Macroblock& mb, int b, int row) {
  out << "    ";
  if (!mb.intra && !(mb.codedBlockPattern & (32 >> b))) {
    out << std::string(32, ' ');
    return;
  }
  for (int c = 0; c < 8; ++c) out << std::setw(4) << mb.blocks[b].coefficients[row * 8 + c];
}

// Macroblock arrays of pictures that left the cache, reused so that sequential
// decoding does not map and zero fresh memory for every picture. Shared by
// the decoding threads.
struct MacroblockPool {
  static constexpr size_t kMaxFree = 16;
  std::mutex mutex;
  struct Entry {
    int count;
    std::unique_ptr<Macroblock[]> records;
    std::unique_ptr<DctBlock[]> blocks;
  };
  std::vector<Entry> free;
};
MacroblockPool& macroblockPool() {
  static MacroblockPool* pool = new MacroblockPool;  // outlives every picture
  return *pool;
}

}  // namespace

void PictureState::allocate(int width, int height, PictureHeader& picture,
                            const uint8_t* intraWeights, const uint8_t* nonIntraWeights) {
  static_assert(std::is_trivially_copyable_v<Macroblock>);
  const int count = width * height;
  MacroblockPool& pool = macroblockPool();
  macroblocks.reset();
  blockStore.reset();
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    for (size_t i = pool.free.size(); i-- > 0;)
      if (pool.free[i].count == count) {
        macroblocks = std::move(pool.free[i].records);
        blockStore = std::move(pool.free[i].blocks);
        pool.free.erase(pool.free.begin() + long(i));
        break;
      }
  }
  const bool reused = macroblocks != nullptr;
  if (!reused) {
    macroblocks.reset(new Macroblock[size_t(count)]);
    blockStore.reset(new DctBlock[size_t(count) * 6]());
  }
  mbWidth = width;
  mbHeight = height;
  mbCount = count;
  for (int a = 0, row = 0, column = 0; a < count; ++a) {
    Macroblock& mb = macroblocks[size_t(a)];
    DctBlock* blocks = &blockStore[size_t(a) * 6];
    if (reused) {
      // Blocks that may hold coefficients: those the parser wrote, and those
      // a decoded record says are coded (records filled by other writers).
      int dirty = mb.written;
      if (mb.decoded) dirty |= mb.intra ? 0x3F : 0;
      if (mb.decoded) {
        for (int b = 0; b < 6; ++b)
          if (mb.codedBlockPattern & (32 >> b)) dirty |= 1 << b;
      }
      for (int b = 0; b < 6; ++b)
        if (dirty & (1 << b)) std::memset(static_cast<void*>(&blocks[b]), 0, sizeof(DctBlock));
      mb = Macroblock{};
    }
    mb.blocks = blocks;
    mb.picture = &picture;
    mb.pictureType = picture.type;
    mb.address = a;
    mb.row = row;
    mb.column = column;
    mb.intraMatrix = intraWeights;
    mb.nonIntraMatrix = nonIntraWeights;
    if (++column == width) {
      column = 0;
      ++row;
    }
  }
}

PictureState::~PictureState() {
  if (!macroblocks || !blockStore) return;
  MacroblockPool& pool = macroblockPool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  if (pool.free.size() >= MacroblockPool::kMaxFree) pool.free.erase(pool.free.begin());
  pool.free.push_back(
      MacroblockPool::Entry{mbCount, std::move(macroblocks), std::move(blockStore)});
}

const uint8_t* defaultIntraWeights() { return weightTables().intra; }
const uint8_t* defaultNonIntraWeights() { return weightTables().nonIntra; }

int reconstructVector(int f, int code, int r, int previous) {
  if (code == 0) return previous;
  const int complement = f > 1 ? f - 1 - r : 0;
  int little = code * f;
  if (little < 1)
    little += complement;
  else
    little -= complement;
  const int v = previous + little;
  if (-16 * f <= v && v < 16 * f) return v;
  return little < 1 ? v + 32 * f : v - 32 * f;
}

void dequantiseIntra(const int16_t* levels, int last, int q, const uint8_t* weights, int16_t* out) {
  std::memset(out, 0, 64 * sizeof(int16_t));
  for (int i = 1; i <= last && i < 64; ++i)
    if (levels[i] != 0) out[kZigzag[i]] = intraValue(levels[i], q, weights[i]);
}

void dequantiseNonIntra(const int16_t* levels, int last, int q, const uint8_t* weights,
                        int16_t* out) {
  std::memset(out, 0, 64 * sizeof(int16_t));
  for (int i = 0; i <= last && i < 64; ++i)
    if (levels[i] != 0) out[kZigzag[i]] = nonIntraValue(levels[i], q, weights[i]);
}

PictureState* pictureState(const PictureHeader& picture) {
  return dynamic_cast<PictureState*>(picture.data.get());
}

void parsePicture(PictureHeader& picture, const uint8_t* data, size_t size) {
  auto state = std::make_unique<PictureState>();
  const SequenceHeader* seq = picture.sequence;
  if (seq && seq->codedWidth > 0 && seq->codedHeight > 0) {
    const int mbWidth = (seq->codedWidth + 15) / 16;
    const int mbHeight = (seq->codedHeight + 15) / 16;
    if (long(mbWidth) * mbHeight <= kMaxMacroblocks) {
      state->mbWidth = mbWidth;
      state->mbHeight = mbHeight;
      const uint8_t* intra = seq->loadIntra ? seq->intraMatrix.data() : defaultIntraWeights();
      const uint8_t* nonIntra =
          seq->loadNonIntra ? seq->nonIntraMatrix.data() : defaultNonIntraWeights();
      state->allocate(mbWidth, mbHeight, picture, intra, nonIntra);
      PictureParser(picture, *state, data, size).run();
    }
  }
  picture.data = std::move(state);
  picture.macroblocksRead = true;
}

void Macroblock::print(std::ostream& out) const {
  out << "MB " << address << " (" << column << "," << row << ")     ";
  if (skipped) out << "skipped ";
  if (intra) out << "intra ";
  if (quant) out << "quant ";
  if (motionForward) out << "motion_f ";
  if (motionBackward) out << "motion_b ";
  if (pattern) {
    out << "cbp=";
    for (int b = 0; b < 6; ++b) out << ((codedBlockPattern & (32 >> b)) ? '1' : '0');
  }
  out << "\n";
  if (motionForward)
    out << "    forward motion vector  = (" << vectors[0] << "," << vectors[1] << ")\n";
  if (motionBackward)
    out << "    backward motion vector = (" << vectors[2] << "," << vectors[3] << ")\n";
  out << "    prev_addr = ";
  if (previous)
    out << previous->address;
  else
    out << "none";
  out << "\n    qscale = " << int(quantiserScale) << "\n";
  for (int b = 0; b < 6; b += 2) {
    out << "                  block(" << b << ")" << std::string(10, ' ')
        << "                  block(" << b + 1 << ")\n";
    for (int row = 0; row < 8; ++row) {
      printBlockRow(out, *this, b, row);
      printBlockRow(out, *this, b + 1, row);
      out << "\n";
    }
  }
}

}  // namespace cinelle
