// Variable-length codes of the MPEG-1 macroblock layer: a generic multi-level
// lookup table built from (code, length, value) rows, the ten tables of the
// video syntax, and the helpers for address increments and DCT run/level
// pairs. Decoding is one peek and one skip per table level.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace cinelle {

class WrBitStream;

// The single failure value of every VLC operation (invalid code, end of data).
inline constexpr int kVlcError = -99999;

// Value of the DCT escape code (run field 27, level field 255).
inline constexpr int kDctEscape = 7167;

struct HuffmanCode {
  uint32_t code;    // right-aligned; the first transmitted bit is the highest
  uint32_t length;  // 1..16
  int32_t value;
};

// A code row from its bits written as text ("0000 0011 000"); blanks are
// only for reading.
constexpr HuffmanCode codeRow(const char* bits, int value) {
  uint32_t code = 0, length = 0;
  for (const char* p = bits; *p; ++p) {
    if (*p == ' ') continue;
    code = (code << 1) | uint32_t(*p == '1');
    ++length;
  }
  return HuffmanCode{code, length, value};
}

// The value of a DCT coefficient code: its run and level.
constexpr int runLevel(int run, int level) { return run * 256 + level; }

class HuffmanTable;

struct HuffmanEntry {
  uint32_t length = 0;  // bits consumed when this slot is hit
  int32_t value = kVlcError;
  std::unique_ptr<HuffmanTable> subtable;
};

class HuffmanTable {
 public:
  HuffmanTable(int bits, std::string name);
  HuffmanTable(int bits, std::string name, HuffmanCode* codes, int count);

  // Inserts every row in list order, then sorts the list by value.
  void init(HuffmanCode* codes, int count);

  // Reads one code; kVlcError at end of data or for an unassigned code (which
  // consumes nothing at the level where it is found unassigned). Codes of up
  // to kShortBits bits are found in one small table (value << 8 | length;
  // length 0 for longer and unassigned codes, which take the table levels).
  template <class Reader>
  int decode(Reader& r) const {
    if (r.eof()) return kVlcError;
    const int32_t s = shortCodes[r.peekBits(shortBits)];
    if (s & 0xFF) {
      r.skipBits(s & 0xFF);
      return s >> 8;
    }
    const HuffmanTable* t = this;
    for (;;) {
      if (r.eof()) return kVlcError;
      const HuffmanEntry& e = t->entries[r.peekBits(t->bits)];
      r.skipBits(int(e.length));
      if (!e.subtable) return e.value;
      t = e.subtable.get();
    }
  }

  // 0 and the code of value, or -1 when no row has that value.
  int lookupCode(int value, uint32_t& code, uint32_t& length) const;
  // Writes the code of value; -1 (writing nothing) when it has none.
  int encode(WrBitStream& w, int value) const;

  static constexpr int kShortBits = 8;

  int bits;
  std::unique_ptr<HuffmanEntry[]> entries;
  int shortBits = 0;
  std::unique_ptr<int32_t[]> shortCodes;
  std::string name;
  HuffmanCode* codes = nullptr;
  int codeCount = 0;

 private:
  void insert(uint32_t code, uint32_t length, int32_t value);
};

extern const HuffmanTable mbAddrHuffman;
extern const HuffmanTable mbTypeIntraHuffman;
extern const HuffmanTable mbTypePredictHuffman;
extern const HuffmanTable mbTypeInterpHuffman;
extern const HuffmanTable cbpHuffman;
extern const HuffmanTable mvHuffman;
extern const HuffmanTable dctLumHuffman;
extern const HuffmanTable dctChromHuffman;
extern const HuffmanTable dctFirstHuffman;
extern const HuffmanTable dctNextHuffman;

// Macroblock type flags by picture_coding_type (1 I, 2 P, 3 B) and type value.
struct MacroblockTypeFlags {
  bool intra, quant, motionForward, motionBackward, pattern;
};
// The flags of a type value, or nullptr when the type/value pair has none.
const MacroblockTypeFlags* macroblockTypeFlags(int pictureType, int value);
// The macroblock_type table of a picture type, or nullptr (D and others).
const HuffmanTable* macroblockTypeTable(int pictureType);
// Both for one picture type, looked up once per picture: the table (or
// nullptr) and the flags of its type values 0 .. count - 1.
struct MacroblockTypes {
  const HuffmanTable* table = nullptr;
  const MacroblockTypeFlags* flags = nullptr;
  int count = 0;

  const MacroblockTypeFlags* of(int value) const {
    return value >= 0 && value < count ? &flags[value] : nullptr;
  }
};
MacroblockTypes macroblockTypes(int pictureType);

// Address increment >= 1; 0 when eight zero bits (a start-code prefix) end
// the slice's macroblocks, the byte being given back to the reader; -1 on an
// invalid code or end of data.
template <class Reader>
int readAddressIncrement(Reader& r) {
  int total = 0;
  for (;;) {
    const int v = mbAddrHuffman.decode(r);
    if (v >= 1 && v <= 33) return v + total;
    if (v == 34) continue;  // stuffing
    if (v == 35) {          // escape
      total += 33;
      continue;
    }
    if (v == 36) {
      r.ungetc(0);
      return 0;
    }
    return -1;
  }
}

void writeAddressIncrement(WrBitStream& w, int increment);

// Splits a value read with dctFirstHuffman / dctNextHuffman into run and
// signed level, reading the sign bit or the escape fields; 0, or -1 when the
// value is kVlcError.
template <class Reader>
int readRunLevel(int value, Reader& r, int& run, int& level) {
  if (value == kVlcError) return -1;
  if (value == kDctEscape) {
    run = int(r.getBits(6));
    const int b = int(r.getBits(8));
    if (b == 0)
      level = int(r.getBits(8));
    else if (b == 128)
      level = int(r.getBits(8)) - 256;
    else
      level = int(int8_t(uint8_t(b)));
    return 0;
  }
  run = value >> 8;
  level = value & 0xFF;
  if (r.getBits(1)) level = -level;
  return 0;
}

void writeRunLevel(WrBitStream& w, int run, int level);

}  // namespace cinelle
