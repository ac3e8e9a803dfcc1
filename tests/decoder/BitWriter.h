// Builds bit strings for the decoder's unit tests: bits given as text
// ("0000 0001 000", blanks ignored) or as numbers, padded into bytes that a
// BitBuffer can read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "BitBuffer.h"

namespace cinelle::test {

class BitWriter {
 public:
  BitWriter& bits(const std::string& text) {
    for (char c : text)
      if (c == '0' || c == '1') bits_.push_back(c == '1');
    return *this;
  }
  BitWriter& value(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bits_.push_back((v >> i) & 1);
    return *this;
  }
  // Zero bits up to the next byte boundary.
  BitWriter& align() {
    while (bits_.size() % 8) bits_.push_back(false);
    return *this;
  }
  BitWriter& startCode(int code) {
    align();
    return value(0x000001, 24).value(uint32_t(code), 8);
  }
  size_t size() const { return bits_.size(); }
  // The bytes (last one zero-padded), followed by the reader's padding.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out((bits_.size() + 7) / 8 + kBitBufferPadding, 0);
    for (size_t i = 0; i < bits_.size(); ++i)
      if (bits_[i]) out[i / 8] |= uint8_t(0x80 >> (i % 8));
    return out;
  }
  size_t byteCount() const { return (bits_.size() + 7) / 8; }

 private:
  std::vector<bool> bits_;
};

}  // namespace cinelle::test
