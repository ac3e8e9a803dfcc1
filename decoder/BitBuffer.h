// Bit reader over a contiguous in-memory byte buffer, most significant bit
// first. The buffer must be followed by kBitBufferPadding readable bytes (any
// value; the picture gatherer writes zeros) so that reads never need a bounds
// test. Positions past the end are clamped a little beyond it, so a damaged
// stream can never drive the reader outside the padded buffer.
//
// The reader keeps the next bits in a 64-bit window that always holds at
// least 32 of them: a peek is a shift of the window, a skip shifts it and
// reloads it (eight bytes from the byte holding the position) only when
// fewer than 32 bits are left.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cinelle {

inline constexpr size_t kBitBufferPadding = 32;

class BitBuffer {
 public:
  BitBuffer(const uint8_t* data, size_t size)
      : data_(data ? data : kNoData), sizeBits_(uint64_t(size) * 8), limit_(sizeBits_ + 64) {
    reload();
  }

  // The next n bits (1 <= n <= 32) without consuming them.
  uint32_t peekBits(int n) const { return uint32_t(window_ >> (64 - n)); }
  void skipBits(int n) {
    if (n > 32) {
      setBitPosition(pos_ + unsigned(n));
      return;
    }
    skipWithinLimit(n);
    if (pos_ > limit_) setBitPosition(limit_);
  }
  // skipBits of at most 32 bits for callers that know the position stays
  // within the limit (no more than 64 bits past the end of the data).
  void skipWithinLimit(int n) {
    pos_ += unsigned(n);
    window_ <<= n;
    valid_ -= n;
    if (valid_ < 32) reload();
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
  void ungetc(int /*byte*/) { setBitPosition(pos_ >= 8 ? pos_ - 8 : 0); }

  uint64_t bitPosition() const { return pos_; }
  const uint8_t* data() const { return data_; }
  uint64_t sizeBits() const { return sizeBits_; }
  uint64_t limitBits() const { return limit_; }
  void setBitPosition(uint64_t pos) {
    pos_ = pos > limit_ ? limit_ : pos;
    reload();
  }
  // Index of the first byte that starts at or after the current bit.
  size_t nextByte() const { return size_t((pos_ + 7) >> 3); }

  // The window at bit position pos of data: the eight bytes from the one
  // holding it, shifted past the bits of it before pos; 57 to 64 valid bits.
  static uint64_t windowAt(const uint8_t* data, uint64_t pos, int& valid) {
    const uint8_t* p = data + (pos >> 3);
    const uint64_t w = (uint64_t(p[0]) << 56) | (uint64_t(p[1]) << 48) | (uint64_t(p[2]) << 40) |
                       (uint64_t(p[3]) << 32) | (uint64_t(p[4]) << 24) | (uint64_t(p[5]) << 16) |
                       (uint64_t(p[6]) << 8) | uint64_t(p[7]);
    valid = 64 - int(pos & 7);
    return w << (pos & 7);
  }

 private:
  void reload() { window_ = windowAt(data_, pos_, valid_); }

  // What a reader over no data reads: its padding.
  static constexpr uint8_t kNoData[kBitBufferPadding] = {};

  const uint8_t* data_;
  uint64_t pos_ = 0;
  uint64_t sizeBits_;
  uint64_t limit_;
  uint64_t window_ = 0;
  int valid_ = 0;
};

}  // namespace cinelle
