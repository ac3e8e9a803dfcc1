#include "DcBlocks.h"

#include <algorithm>

namespace cinelle {

SkipTable::SkipTable(const HuffmanTable& codes, const LongDctTable& longs) : longCodes(longs) {
  // One code at a time, looked up by its first 11 bits: its bits (sign
  // included), the scan positions it advances, whether it ends the block.
  constexpr int kShort = 11;
  uint8_t one[1 << kShort] = {};
  uint8_t oneAdvance[1 << kShort] = {};
  bool oneEnd[1 << kShort] = {};
  const HuffmanTable& t = codes;
  for (int i = 0; i < t.codeCount; ++i) {
    const HuffmanCode& c = t.codes[i];
    if (c.value == kDctEscape) continue;
    const int bits = int(c.length) + (c.value == 0 ? 0 : 1);
    if (bits > kShort) continue;
    const uint32_t first = c.code << (kShort - int(c.length));
    for (uint32_t k = 0; k < (1u << (kShort - int(c.length))); ++k) {
      one[first + k] = uint8_t(bits);
      oneAdvance[first + k] = uint8_t(c.value == 0 ? 0 : (c.value >> 8) + 1);
      oneEnd[first + k] = c.value == 0;
    }
  }
  for (uint32_t v = 0; v < (1u << kBits); ++v) {
    int used = 0, advance = 0;
    bool end = false;
    while (!end) {
      // The next 11 bits, zero-padded past the window: a code that fits
      // in what is left is found whatever the padding.
      const uint32_t next = ((v << used) & ((1u << kBits) - 1)) >> (kBits - kShort);
      const int n = one[next];
      if (n == 0 || n > kBits - used) break;
      used += n;
      advance += oneAdvance[next];
      end = oneEnd[next];
    }
    // A window's codes advance at most 32 positions (13 bits hold at most a
    // few codes, and the short codes' runs are short), within the 6 bits
    // above kPositionShift.
    entry[v] = uint16_t(used | (end ? kEnd : 0) | (std::min(advance, 63) << kPositionShift));
    const int zeros = __builtin_clz(v << (32 - kBits) | 1);
    if (used == 0) entry[v] = kRare;
    if (used == 0 && zeros >= 7 && zeros <= 11) entry[v] = uint16_t((zeros + 6) | kRare);
    // A long code of 7 or 8 zero bits lies whole in the window (its sign
    // aside): its run is known here.
    if (used == 0 && (zeros == 7 || zeros == 8)) {
      const FastCoefficient& c = longCodes.e[(v & 0x7F) << 4];
      entry[v] = c.length ? uint16_t((zeros + 6) | ((c.run + 1) << kPositionShift)) : kRare;
    }
  }
}

const SkipTable& skipTable() {
  static const SkipTable* table = new SkipTable(dctNextHuffman, longCoefficients());
  return *table;
}

const SkipTable& intraVlcSkipTable() {
  static const SkipTable* table = new SkipTable(intraVlcHuffman, longIntraVlcCoefficients());
  return *table;
}

}  // namespace cinelle
