/*
 * Builds the direct lookup tables for DCT coefficient codes from a Huffman table. Each code is
 * entered together with its sign bit and replicated over every index that shares those leading
 * bits. FastDctTable indexes the first kBits bits. LongDctTable takes the longer codes, indexed by
 * the bits after their six-zero prefix.
 */
#include "MacroblockSyntax.h"

namespace cinelle {

FastDctTable::FastDctTable(const HuffmanTable& t) {
  for (int i = 0; i < t.codeCount; ++i) {
    const HuffmanCode& c = t.codes[i];
    // Run holds the end-of-block or escape marker, with magnitude zero.
    if (c.value == kDctEscape || c.value == 0) {  // no sign bit
      const int8_t run = c.value == 0 ? FastCoefficient::kEndOfBlock : FastCoefficient::kEscape;
      fill(c.code, int(c.length), FastCoefficient{run, uint8_t(c.length), 0, false});
      continue;
    }
    // Codes that do not fit with their sign keep the default kLong entry and are resolved through
    // LongDctTable.
    if (int(c.length) + 1 > kBits) continue;
    for (uint32_t sign = 0; sign < 2; ++sign) {
      fill((c.code << 1) | sign, int(c.length) + 1,
           FastCoefficient{int8_t(c.value >> 8), uint8_t(c.length + 1), uint8_t(c.value & 0xFF),
                           sign == 1});
    }
  }
}

void FastDctTable::fill(uint32_t bits, int length, FastCoefficient v) {
  const int shift = kBits - length;
  // Fills the 1 << (kBits - length) entries that begin with bits. For example, a 3-bit code 011
  // with sign 0 becomes 0110 of length 4 and fills entries 384 to 447.
  for (uint32_t k = 0; k < (1u << shift); ++k) e[(bits << shift) + k] = v;
}

LongDctTable::LongDctTable(const HuffmanTable& t) {
  for (int i = 0; i < t.codeCount; ++i) {
    const HuffmanCode& c = t.codes[i];
    const int length = int(c.length);
    // Takes exactly the codes the fast table skipped, those whose length plus the sign bit exceeds
    // its kBits.
    if (c.value == kDctEscape || c.value == 0 || length + 1 <= FastDctTable::kBits) continue;
    const int rest = length - kPrefixBits;  // the prefix is six zero bits
    for (uint32_t sign = 0; sign < 2; ++sign) {
      const uint32_t bits = ((c.code & ((1u << rest) - 1)) << 1) | sign;
      const int shift = kBits - (rest + 1);
      for (uint32_t k = 0; k < (1u << shift); ++k)
        e[(bits << shift) + k] = FastCoefficient{int8_t(c.value >> 8), uint8_t(length + 1),
                                                 uint8_t(c.value & 0xFF), sign == 1};
    }
  }
}

}  // namespace cinelle
