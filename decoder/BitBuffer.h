// Bit reader over a contiguous in-memory byte buffer, most significant bit
// first. The buffer must be followed by kBitBufferPadding readable bytes (any
// value; the picture gatherer writes zeros) so that peeks never need a bounds
// test. Positions past the end are clamped a little beyond it, so a damaged
// stream can never drive the reader outside the padded buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cinelle {

inline constexpr size_t kBitBufferPadding = 32;

class BitBuffer {
 public:
  BitBuffer(const uint8_t* data, size_t size)
      : data_(data), sizeBits_(uint64_t(size) * 8), limit_(sizeBits_ + 64) {}

  // The next n bits (1 <= n <= 32) without consuming them.
  uint32_t peekBits(int n) const { return peekAt(data_, pos_, n); }
  // The n bits (1 <= n <= 32) of data from bit position pos.
  static uint32_t peekAt(const uint8_t* data, uint64_t pos, int n) {
    const uint8_t* p = data + (pos >> 3);
    uint64_t w = (uint64_t(p[0]) << 56) | (uint64_t(p[1]) << 48) | (uint64_t(p[2]) << 40) |
                 (uint64_t(p[3]) << 32) | (uint64_t(p[4]) << 24) | (uint64_t(p[5]) << 16) |
                 (uint64_t(p[6]) << 8) | uint64_t(p[7]);
    w <<= (pos & 7);
    return uint32_t(w >> (64 - n));
  }
  void skipBits(int n) {
    pos_ += unsigned(n);
    if (pos_ > limit_) pos_ = limit_;
  }
  // True when at least n more bits of the data are left.
  bool hasBits(uint64_t n) const { return pos_ + n <= sizeBits_; }
  uint32_t getBits(int n) {
    uint32_t v = peekBits(n);
    skipBits(n);
    return v;
  }
  int getBit() { return int(getBits(1)); }
  // True once every byte of the buffer has been consumed.
  bool eof() const { return pos_ >= sizeBits_; }
  // Gives back one byte (8 bits) that was read last.
  void ungetc(int /*byte*/) { pos_ = pos_ >= 8 ? pos_ - 8 : 0; }

  uint64_t bitPosition() const { return pos_; }
  const uint8_t* data() const { return data_; }
  uint64_t sizeBits() const { return sizeBits_; }
  uint64_t limitBits() const { return limit_; }
  void setBitPosition(uint64_t pos) { pos_ = pos > limit_ ? limit_ : pos; }
  // Index of the first byte that starts at or after the current bit.
  size_t nextByte() const { return size_t((pos_ + 7) >> 3); }

 private:
  const uint8_t* data_;
  uint64_t pos_ = 0;
  uint64_t sizeBits_;
  uint64_t limit_;
};

}  // namespace cinelle
