// Reading only the DC coefficient of each block, for the lean DC scan that
// walks a picture with the slice walker (SliceWalker.h): the AC coefficients
// are passed over without being dequantised or stored, several short codes
// per table lookup, with the same rules for damaged blocks as the full
// coefficient reader (a code that is no code, a position past 63, the end
// of the data), so that both walks abandon the same slices. MPEG-2 blocks
// differ in their escape (a 12-bit level) and, in intra blocks of pictures
// with intra_vlc_format, in their code table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "MacroblockSyntax.h"
#include "Mpeg2Tables.h"
#include "Vlc.h"

namespace cinelle {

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
  BitWindow(const uint8_t* data, size_t size, uint64_t position = 0)
      : data_(data), sizeBits_(uint64_t(size) * 8), limit_(sizeBits_ + 64) {
    setBitPosition(position);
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
  // Gives back the byte read last.
  void ungetc(int /*byte*/) { setBitPosition(pos_ >= 8 ? pos_ - 8 : 0); }
  void setBitPosition(uint64_t pos) {
    pos_ = std::min(pos, limit_);
    loaded_ = window_ = load(pos_);
  }
  // Index of the first byte that starts at or after the current bit.
  size_t nextByte() const { return size_t((pos_ + 7) >> 3); }
  uint64_t bitPosition() const { return pos_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_t(sizeBits_ >> 3); }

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

// Passing over the coefficients that follow a block's first: for every
// window of kBits bits, the bits taken by the whole short codes at its
// start (sign bits included; up to and including an end of block, which
// sets kEnd) and, from bit kPositionShift up, the scan positions they
// advance. kRare marks the windows the table cannot measure alone: those
// that start with one of the long codes (7 to 11 zero bits, which fix its
// length, given; its run is looked up apart), an escape (length 0: it
// depends on bits past the window) or no valid code. Small enough to stay
// in the first-level cache.
struct SkipTable {
  static constexpr int kBits = 13;
  static constexpr uint16_t kLength = 0x1F, kEnd = 0x20, kRare = 0x40;
  // The bits below the positions hold at most 64 steps' lengths (13 bits
  // each) and one kEnd without a carry: summing whole entries sums the
  // positions of any block that stays within 64 of them exactly.
  static constexpr int kPositionShift = 10;
  uint16_t entry[1 << kBits] = {};
  const LongDctTable& longCodes;  // the runs of the long codes
  // For the codes of `codes` (dctNextHuffman or intraVlcHuffman), whose long
  // codes are in `longs`.
  SkipTable(const HuffmanTable& codes, const LongDctTable& longs);
};
// The table of dctNextHuffman, and of MPEG-2's intra codes with
// intra_vlc_format set.
const SkipTable& skipTable();
const SkipTable& intraVlcSkipTable();

// Bits taken by the escape code at the start of `window` (6 bits, 6 run
// bits and an 8-bit level, or 16 bits when the first 8 are 0x00 or 0x80);
// 0 when the window does not start with an escape.
// MPEG-2's escape is always 24 bits (6 run bits, a 12-bit level).
template <bool Mpeg2 = false>
inline int escapeBits(uint64_t window) {
  if constexpr (Mpeg2) return (window >> 58) == 1 ? 24 : 0;
  const uint32_t level = uint32_t(window >> (64 - 20)) & 0xFF;
  const int bits = (level & 0x7F) == 0 ? 28 : 20;
  return (window >> 58) == 1 ? bits : 0;
}

// The scan positions a window's first code advances when the skip table
// cannot tell: a long code's run (from the long code table) or an escape's
// run field, plus one.
inline int rareAdvance(const SkipTable& t, uint64_t window, uint32_t e) {
  if (e & SkipTable::kLength) {
    constexpr int bits = LongDctTable::kPrefixBits + LongDctTable::kBits;
    return t.longCodes.e[(window >> (64 - bits)) & ((1u << LongDctTable::kBits) - 1)].run + 1;
  }
  return int((window >> 52) & 63) + 1;
}

// Bits taken by the long code at the start of `window` (0: its bits are no
// code; intra_vlc_format's table leaves gaps among its long codes).
inline int longCodeBits(const SkipTable& t, uint64_t window) {
  constexpr int bits = LongDctTable::kPrefixBits + LongDctTable::kBits;
  return t.longCodes.e[(window >> (64 - bits)) & ((1u << LongDctTable::kBits) - 1)].length;
}

// Passes over the coefficients that follow scan position `at` up to the
// block's end of block; false on damaged data: no code, the end of the
// data, or a block that reaches past position 63 (tested at its end:
// positions only grow, and where a damaged slice's reader stops does not
// matter). Each step is one table lookup on the window, whose first 20 bits
// fix the length of any code; the entries are summed whole (a block of more
// than 64 steps passes position 63 whatever the carries into the
// positions).
template <bool Mpeg2 = false>
inline bool skipCoefficients(BitWindow& r, const SkipTable& t, int at) {
  uint64_t sum = 0;
  for (;;) {
    const uint64_t window = r.window();
    const uint32_t e = t.entry[window >> (64 - SkipTable::kBits)];
    if (__builtin_expect(e & SkipTable::kRare, 0)) {
      // A long code or an escape (never the end of the block), or no code.
      const int n = (e & SkipTable::kLength) ? longCodeBits(t, window) : escapeBits<Mpeg2>(window);
      if (n == 0 || !r.skipWithinData(n)) return false;
      at += rareAdvance(t, window, e);
      continue;
    }
    sum += e;
    // Past the end the window sees the zero padding, which holds no code:
    // the walk stops there without a test per step. An end of block may
    // end at the data's last bit.
    if (!r.skipWithinData(int(e & SkipTable::kLength)) &&
        !((e & SkipTable::kEnd) && r.bitPosition() == uint64_t(r.size()) * 8))
      return false;
    if (e & SkipTable::kEnd) return uint64_t(at) + (sum >> SkipTable::kPositionShift) <= 63;
  }
}

// The first coefficient of a predicted macroblock's coded block, dequantised
// as the full reader does with the quantiser scale times the weight of the
// DC position (0 when the block's first code is not at position 0), then
// the rest of the block passed over.
inline bool readCodedBlockDc(BitWindow& r, const SkipTable& t, int quantiserWeight, int16_t& dc) {
  int run, level;
  if (r.eof() || readRunLevel(dctFirstHuffman.decode(r), r, run, level) != 0) return false;
  dc = run == 0 && level != 0 ? dequantiseLevel<false>(level, quantiserWeight, 1) : 0;
  return skipCoefficients(r, t, run);
}

// The same for MPEG-2 blocks: the MPEG-2 escape and dequantisation, with
// the quantiser scale (not its code) times the DC position's weight.
inline bool readCodedBlockDc2(BitWindow& r, const SkipTable& t, int quantiserWeight, int16_t& dc) {
  if (r.eof()) return false;
  const int value = dctFirstHuffman.decode(r);
  if (value == kVlcError) return false;
  int run, level;
  if (value == kDctEscape) {
    run = int(r.getBits(6));
    const int bits = int(r.getBits(12));
    level = bits - ((bits & 0x800) ? 4096 : 0);
  } else {
    run = value >> 8;
    level = (value & 0xFF) * (r.getBits(1) ? -1 : 1);
  }
  dc = run == 0 && level != 0
           ? int16_t(dequantise2<false>(level < 0 ? -level : level, level < 0, quantiserWeight))
           : 0;
  return skipCoefficients<true>(r, t, run);
}

}  // namespace cinelle
