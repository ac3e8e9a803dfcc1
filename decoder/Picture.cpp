/*
 * Turns a picture's coded bytes into per-macroblock records and prints them. attachCodedPicture
 * stores the bytes and the macroblock grid size. On the first request, readRecords picks the
 * weight tables, has allocate lay out the records, and runs PictureParser, whose callbacks
 * walkSlices drives to fill header fields, vectors and coefficient blocks. Record and block arrays
 * come from a process-wide pool guarded by a mutex, so several decoding threads can share it: the
 * destructor feeds the pool, and allocate takes from it when a picture with the same macroblock
 * count appears. The print methods format one record for the macroblock report.
 */
#include "Picture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <mutex>
#include <type_traits>
#include <vector>

#include "BitBuffer.h"
#include "SliceWalker.h"
#include "Vlc.h"

namespace cinelle {

namespace {

// Default weights by zigzag scan position: the intra matrix read through kZigzag, and a flat 16
// for non-intra blocks.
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
  // Built once on first use; the language makes this initialisation thread-safe, so every decoding
  // thread may call it.
  static const WeightTables tables;
  return tables;
}

// Reads the macroblock records of a picture from its coded bytes: the
// record parser's policy for the slice walker. Each record keeps what was
// read of it, also when its slice was abandoned part-way.
class PictureParser {
 public:
  // state.macroblocks must already be allocated because the pointer is taken here, which is why
  // readRecords calls allocate first. The MPEG-2 block tables are built only for MPEG-2 coding.
  PictureParser(const PictureHeader& picture, PictureState& state, const uint8_t* data, size_t size)
      : picture_(picture),
        state_(state),
        mbs_(state.macroblocks.get()),
        coding_(SliceCoding::of(picture, state.mbWidth, state.mbHeight)),
        data_(data),
        size_(size),
        tables2_(coding_.mpeg2 ? blockTables2(coding_) : BlockTables2{}) {}

  void run() {
    BitBuffer r(data_, size_);
    walkSlices(r, data_, size_, coding_, *this);
  }

  // The walker's calls.
  bool beginSlice(int) const { return true; }
  // Pointing lastCoded_ at the slice's first macroblock is how beginMacroblock recognises a slice
  // start: there, previous equals the macroblock itself.
  bool firstMacroblock(int address, const SliceState&) {
    lastCoded_ = &mbs_[address];
    return true;
  }
  void skipMacroblocks(int from, int to, const SliceState& s);
  bool beginMacroblock(int address, const SliceState& s);
  bool header(int address, const MacroblockHeader& h, const SliceState& s);
  template <bool Intra>
  bool readBlock(BitBuffer& r, Macroblock& mb, int b, uint16_t dc);
  bool intraBlock(BitBuffer& r, int b, const MacroblockHeader&, uint16_t dc) {
    return readBlock<true>(r, *current_, b, dc);
  }
  bool codedBlock(BitBuffer& r, int b, const MacroblockHeader&) {
    return readBlock<false>(r, *current_, b, 0);
  }
  void endMacroblock(int, const MacroblockHeader&, const SliceState& s) {
    Macroblock& mb = *current_;
    if (!mb.intra) mb.dcPredictor[0] = mb.dcPredictor[1] = mb.dcPredictor[2] = 1024;
    mb.decoded = true;
    std::memcpy(mb.vectors, s.vectors, sizeof mb.vectors);
    lastCoded_ = &mb;
  }
  void abandon(int) const {}

 private:
  const PictureHeader& picture_;
  PictureState& state_;
  Macroblock* const mbs_;
  const SliceCoding coding_;
  const uint8_t* data_;
  size_t size_;
  ScaledWeights intraScaled_, nonIntraScaled_;
  const BlockTables2 tables2_;
  // The last macroblock read (the first of the slice before it is read) and
  // the one being read.
  Macroblock* lastCoded_ = nullptr;
  Macroblock* current_ = nullptr;
};

// Skipped macroblocks keep the quantiser scale of the macroblock before
// them; in P pictures they have the zero vector, in B pictures the
// prediction of the macroblock before them, with no residual.
void PictureParser::skipMacroblocks(int from, int to, const SliceState&) {
  // Needs lastCoded_ set within this slice by firstMacroblock or endMacroblock, since each skip
  // copies its quantiser scale and, in B pictures, its prediction from prev.
  Macroblock* prev = lastCoded_;
  for (int s = to - 1; s >= from; --s) {
    Macroblock& k = mbs_[s];
    k.skipped = true;
    k.previous = prev;
    k.dcPredictor[0] = k.dcPredictor[1] = k.dcPredictor[2] = 1024;
    k.quantiserScale = prev->quantiserScale;
    if (coding_.mpeg2) {
      k.motion = picture_.type == kPPicture ? skippedMotion(coding_) : prev->motion;
      k.motionForward = k.motion.forward;
      k.motionBackward = k.motion.backward;
      std::memcpy(k.vectors, prev->vectors, sizeof k.vectors);
      if (picture_.type == kPPicture) k.vectors[0] = k.vectors[1] = k.vectors[2] = k.vectors[3] = 0;
      k.intra = k.quant = false;
      k.codedBlockPattern = 0;
      k.decoded = picture_.type != kIPicture;
    } else if (picture_.type == kPPicture) {
      // MPEG-1 P skips only zero their vectors; their other fields keep the values allocate gave
      // them.
      k.vectors[0] = k.vectors[1] = k.vectors[2] = k.vectors[3] = 0;
    } else if (picture_.type == kBPicture) {
      k.motionForward = prev->motionForward;
      k.motionBackward = prev->motionBackward;
      std::memcpy(k.vectors, prev->vectors, sizeof k.vectors);
      k.intra = k.quant = false;
      k.codedBlockPattern = 0;
      k.decoded = true;
    }
    prev = &k;
  }
  lastCoded_ = prev;
}

// A macroblock decoded by an earlier slice ends the slice and keeps its
// record as it was.
bool PictureParser::beginMacroblock(int address, const SliceState& s) {
  Macroblock& mb = mbs_[address];
  // Returning false makes the walker end the slice, so a slice that overlaps earlier ones cannot
  // overwrite records already complete.
  if (mb.decoded) return false;
  mb.previous = lastCoded_;  // the macroblock itself when it starts the slice
  mb.skipped = false;
  if (mb.previous == &mb) {
    // At a slice start, the DC predictors and quantiser scale come from the slice state. Otherwise
    // DC prediction continues from the previous macroblock, and header sets the scale.
    std::memcpy(mb.dcPredictor, s.dcPredictor, sizeof mb.dcPredictor);
    mb.quantiserScale = s.quantiserScale;
  } else {
    std::memcpy(mb.dcPredictor, mb.previous->dcPredictor, sizeof mb.dcPredictor);
  }
  current_ = &mb;
  for (int b = 0; b < 6; ++b)  // a failed earlier attempt may have left coefficients
    if (mb.written & (1 << b)) mb.blocks[b] = DctBlock{};
  mb.written = 0;
  return true;
}

bool PictureParser::header(int, const MacroblockHeader& h, const SliceState& s) {
  Macroblock& mb = *current_;
  if (coding_.mpeg2) {
    // Intra macroblocks carry no motion; the others get the prediction that motionOf reconstructs
    // from the walker's current vectors.
    mb.motion = h.intra ? MacroblockMotion{} : motionOf(coding_, h, s.vectors);
    mb.dctField = h.dctField;
  }
  mb.typeValue = h.typeValue;
  mb.intra = h.intra;
  mb.quant = h.quant;
  mb.motionForward = h.motionForward;
  mb.motionBackward = h.motionBackward;
  mb.pattern = h.pattern;
  mb.quantiserScale = h.quantiserScale;
  mb.forward = h.forward;
  mb.backward = h.backward;
  mb.codedBlockPattern = h.codedBlockPattern;
  return true;
}

template <bool Intra>
bool PictureParser::readBlock(BitBuffer& r, Macroblock& mb, int b, uint16_t dc) {
  DctBlock& block = mb.blocks[b];
  // Marked before reading, so that a block whose read fails part-way is still cleared when the
  // macroblock is read again or its arrays are reused.
  mb.written |= uint8_t(1 << b);
  ScaledWeights& scaled = Intra ? intraScaled_ : nonIntraScaled_;
  const uint8_t* weights = Intra ? mb.intraMatrix : mb.nonIntraMatrix;
  if constexpr (Intra) block.coefficients[0] = int16_t(dc);
  // MPEG-2 maps the coded scale through the picture's quantiser scale type before scaling the
  // weights, while MPEG-1 uses the coded scale directly. A negative result means the data could
  // not be read.
  const int last =
      coding_.mpeg2
          ? readBlockCoefficients2<Intra>(
                r, block.coefficients,
                scaled.of(coding_.quantiserScale(mb.quantiserScale), weights), tables2_, dc)
          : readBlockCoefficients<Intra>(r, block.coefficients,
                                         scaled.of(mb.quantiserScale, weights));
  // Returning false makes the walker abandon the slice; the coefficients already read stay in
  // place, and `written` still flags them.
  if (last < 0) return false;
  block.last = uint8_t(last);
  if constexpr (Intra) {
    // Blocks 0 to 3 share luminance predictor 0, block 4 uses predictor 1 and block 5 uses
    // predictor 2. Coefficient 0 is written again after the read, so it holds the DC value
    // whatever the reader left there.
    mb.dcPredictor[b < 4 ? 0 : b - 3] = dc;
    block.coefficients[0] = int16_t(dc);
  }
  return true;
}

void printBlockRow(std::ostream& out, const Macroblock& mb, int b, int row) {
  out << "    ";
  // A non-intra block whose pattern bit is clear prints as 32 blanks, the width of eight
  // four-character columns. The mask 32 >> b maps block 0 to the pattern's top bit.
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

void PictureState::allocate(int width, int height, const PictureHeader& picture,
                            const uint8_t* intraWeights, const uint8_t* nonIntraWeights) {
  static_assert(std::is_trivially_copyable_v<Macroblock>);
  const int count = width * height;
  MacroblockPool& pool = macroblockPool();
  macroblocks.reset();
  blockStore.reset();
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    // Searches from the back, where the destructor appends, so the most recently freed arrays of a
    // matching count are reused first.
    for (size_t i = pool.free.size(); i-- > 0;)
      if (pool.free[i].count == count) {
        macroblocks = std::move(pool.free[i].records);
        blockStore = std::move(pool.free[i].blocks);
        pool.free.erase(pool.free.begin() + long(i));
        break;
      }
  }
  // Fresh block arrays are value-initialised, so every coefficient starts at zero; reused arrays
  // are cleaned below, block by block.
  const bool reused = macroblocks != nullptr;
  if (!reused) {
    macroblocks.reset(new Macroblock[size_t(count)]);
    blockStore.reset(new DctBlock[size_t(count) * 6]());
  }
  mbWidth = width;
  mbHeight = height;
  mbCount = count;
  recordsRead_ = true;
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
      // Zeroing only the dirty blocks, rather than all count * 6, keeps reusing an array cheap.
      for (int b = 0; b < 6; ++b)
        if (dirty & (1 << b)) std::memset(static_cast<void*>(&blocks[b]), 0, sizeof(DctBlock));
      // The record is reset whole only after its flags were used to find the dirty blocks, so the
      // order of these steps matters.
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
    // Row and column follow the address: with width 45, address 46 is row 1, column 1.
    if (++column == width) {
      column = 0;
      ++row;
    }
  }
}

PictureState::~PictureState() {
  // A state without arrays, such as a picture whose records were never read, gives nothing back.
  if (!macroblocks || !blockStore) return;
  MacroblockPool& pool = macroblockPool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  // When the pool already holds kMaxFree entries, the oldest one at the front is dropped, freeing
  // its arrays, to make room for the newest at the back.
  if (pool.free.size() >= MacroblockPool::kMaxFree) pool.free.erase(pool.free.begin());
  pool.free.push_back(
      MacroblockPool::Entry{mbCount, std::move(macroblocks), std::move(blockStore)});
}

const uint8_t* defaultIntraWeights() { return weightTables().intra; }
const uint8_t* defaultNonIntraWeights() { return weightTables().nonIntra; }

void dequantiseIntra(const int16_t* levels, int last, int q, const uint8_t* weights, int16_t* out) {
  // The i < 64 bound keeps a last above 63 inside the block. Weights are indexed by scan position,
  // and each result is written at its natural position through kZigzag.
  std::memset(out, 0, 64 * sizeof(int16_t));
  for (int i = 1; i <= last && i < 64; ++i)
    if (levels[i] != 0) out[kZigzag[i]] = dequantiseLevel<true>(levels[i], q, weights[i]);
}

void dequantiseNonIntra(const int16_t* levels, int last, int q, const uint8_t* weights,
                        int16_t* out) {
  std::memset(out, 0, 64 * sizeof(int16_t));
  // Unlike the intra version, this loop starts at scan position 0.
  for (int i = 0; i <= last && i < 64; ++i)
    if (levels[i] != 0) out[kZigzag[i]] = dequantiseLevel<false>(levels[i], q, weights[i]);
}

PictureState* codedPictureState(const PictureHeader& picture) {
  // Gives nullptr when no data is attached, as dynamic_cast does for a null pointer, or when the
  // data is some other PictureData.
  return dynamic_cast<PictureState*>(picture.data.get());
}

PictureState* pictureState(const PictureHeader& picture) {
  PictureState* state = codedPictureState(picture);
  // Records are parsed here on first access; on later calls readRecords returns at once.
  if (state) state->readRecords(picture);
  return state;
}

void pictureWeights(const PictureHeader& picture, const uint8_t*& intra, const uint8_t*& nonIntra) {
  const SequenceHeader* seq = picture.sequence;
  // Without a sequence header, or without a loaded matrix, the default tables are used.
  intra = seq && seq->loadIntra ? seq->intraMatrix.data() : defaultIntraWeights();
  nonIntra = seq && seq->loadNonIntra ? seq->nonIntraMatrix.data() : defaultNonIntraWeights();
}

Weights2 pictureWeights2(const PictureHeader& picture, const uint8_t* scan) {
  uint8_t intra[64], nonIntra[64];  // natural order
  for (int i = 0; i < 64; ++i) {
    intra[i] = kDefaultIntraMatrix[size_t(i)];
    nonIntra[i] = 16;
  }
  auto load = [](uint8_t* natural, const std::array<uint8_t, 64>& coded) {
    // Coded matrices arrive in zigzag order, so element i lands at natural position kZigzag[i].
    for (int i = 0; i < 64; ++i) natural[kZigzag[size_t(i)]] = coded[size_t(i)];
  };
  auto loadExtension = [&](const QuantMatrixExtension& q) {
    if (!q.present) return;
    if (q.loadIntra) load(intra, q.intra);
    if (q.loadNonIntra) load(nonIntra, q.nonIntra);
  };
  // Later loads override earlier ones in this order: the sequence header, its quant matrix
  // extension, then the picture's matrices. For the picture, the matrices still in force are used
  // instead of its own when they are present.
  if (const SequenceHeader* seq = picture.sequence) {
    if (seq->loadIntra) load(intra, seq->intraMatrix);
    if (seq->loadNonIntra) load(nonIntra, seq->nonIntraMatrix);
    loadExtension(seq->quantMatrices);
  }
  loadExtension(picture.matricesInForce.present ? picture.matricesInForce : picture.quantMatrices);
  Weights2 w;
  for (int i = 0; i < 64; ++i) {
    // Reordered by the requested scan, so w[i] is the weight of the coefficient at scan position
    // i.
    w.intra[i] = intra[scan[i]];
    w.nonIntra[i] = nonIntra[scan[i]];
  }
  return w;
}

void PictureState::readRecords(const PictureHeader& picture) {
  // recordsRead_ is set before parsing, so a picture is parsed at most once even when its data
  // fails part-way. A picture with no macroblocks counts as read and keeps no records.
  if (recordsRead_) return;
  recordsRead_ = true;
  if (mbCount == 0) return;
  const uint8_t *intra, *nonIntra;
  pictureWeights(picture, intra, nonIntra);
  const SliceCoding coding = SliceCoding::of(picture, mbWidth, mbHeight);
  if (coding.mpeg2) {
    // The MPEG-2 tables are kept in the state itself, so the weight pointers allocate stores in
    // each record stay valid for as long as the state lives.
    weights2 = pictureWeights2(picture, blockTables2(coding).scan);
    intra = weights2.intra;
    nonIntra = weights2.nonIntra;
  }
  allocate(mbWidth, mbHeight, picture, intra, nonIntra);
  // allocate must come before the parser, which takes the record array in its constructor.
  PictureParser(picture, *this, coded.data(), codedSize).run();
}

void attachCodedPicture(PictureHeader& picture, std::vector<uint8_t> bytes, size_t size) {
  auto state = std::make_unique<PictureState>();
  const SequenceHeader* seq = picture.sequence;
  // The size check makes sure the padding the bit reader may read past the coded bytes is present;
  // if it is missing, the state is left without bytes or macroblocks.
  if (seq && seq->codedWidth > 0 && seq->codedHeight > 0 &&
      bytes.size() >= size + kBitBufferPadding) {
    // Dimensions round up to whole macroblocks: 720 x 576 gives 45 x 36 = 1620.
    const int mbWidth = (seq->codedWidth + 15) / 16;
    const int mbHeight = (seq->codedHeight + 15) / 16;
    // The product is computed as long, so that very large dimensions cannot overflow int before
    // the limit check.
    if (long(mbWidth) * mbHeight <= kMaxMacroblocks) {
      state->mbWidth = mbWidth;
      state->mbHeight = mbHeight;
      state->mbCount = mbWidth * mbHeight;
      state->coded = std::move(bytes);
      state->codedSize = size;
    }
  }
  picture.data = std::move(state);
}

void parsePicture(PictureHeader& picture, const uint8_t* data, size_t size) {
  // Copies size plus padding bytes, so the caller's buffer must reach that far; the records are
  // then read at once.
  attachCodedPicture(picture, std::vector<uint8_t>(data, data + size + kBitBufferPadding), size);
  codedPictureState(picture)->readRecords(picture);
}

// The MPEG-2 lines of `video mb`: the DCT type of a frame picture's coded
// macroblock, the motion type, and each vector with the field it predicts
// from (vertical field vectors in field lines) or the dual-prime
// differential.
void Macroblock::printMotion2(std::ostream& out) const {
  const bool frame = picture->pictureStructure == kFramePicture;
  // The DCT type is printed only for frame-picture macroblocks that are not skipped and are either
  // intra or have coded blocks.
  if (frame && !skipped && (intra || pattern))
    out << "    dct_type = " << (dctField ? "field" : "frame") << "\n";
  if (intra || !(motion.forward || motion.backward)) return;
  static const char* const kTypes[] = {"frame", "field", "16x8", "dual prime"};
  // Clamped so that any motion type value indexes one of the four entries of kTypes.
  const int type = std::min<int>(motion.type, 3);
  // Field picture "field" motion has the meaning of a frame picture's frame motion.
  out << "    motion_type = " << (frame || type != kMotionFrame ? kTypes[type] : "field") << "\n";
  // Frame pictures with field motion and field pictures with 16x8 motion carry two vectors per
  // direction; every other case carries one.
  const bool twoVectors = (frame && type == kMotionField) || (!frame && type == kMotion16x8);
  const bool fieldVectors = !frame || type != kMotionFrame;
  for (int s = 0; s < 2; ++s) {
    if (!(s == 0 ? motion.forward : motion.backward)) continue;
    out << (s == 0 ? "    forward motion vector  = " : "    backward motion vector = ");
    for (int r = 0; r < (twoVectors ? 2 : 1); ++r) {
      out << (r ? ", " : "") << "(" << motion.v[r][s][0] << "," << motion.v[r][s][1] << ")";
      // The reference field is printed for field vectors except dual prime, whose differential
      // follows on the same line instead.
      if (fieldVectors && type != kMotionDualPrime)
        out << " from the " << (motion.select[r][s] ? "bottom" : "top") << " field";
    }
    if (type == kMotionDualPrime)
      out << ", dual prime (" << int(motion.dmv[0]) << "," << int(motion.dmv[1]) << ")";
    out << "\n";
  }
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
  // Pictures with a coding extension print the MPEG-2 motion; the others print the MPEG-1 vectors
  // kept in vectors[].
  if (picture && picture->hasCodingExtension) {
    printMotion2(out);
  } else {
    if (motionForward)
      out << "    forward motion vector  = (" << vectors[0] << "," << vectors[1] << ")\n";
    if (motionBackward)
      out << "    backward motion vector = (" << vectors[2] << "," << vectors[3] << ")\n";
  }
  out << "    prev_addr = ";
  if (previous)
    out << previous->address;
  else
    out << "none";
  out << "\n    qscale = " << int(quantiserScale) << "\n";
  // Blocks print as side-by-side pairs (0 with 1, 2 with 3, 4 with 5), with one row of each block
  // per line.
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
