/*
 * Builds the fixed code tables of the macroblock layer from lists of bit strings and values, and
 * uses them to write address increments and run/level pairs. Each HuffmanTable turns its list into
 * a lookup array indexed by its first `bits` bits, with subtables for longer codes, plus an array
 * of packed short codes. init then sorts the list by value, which lookupCode's binary search, and
 * so encode, depend on. The macroblock type tables pair with flag arrays indexed by the decoded
 * value. The global tables are constructed in file order after the lists above them, so each list
 * is complete when its table reads it.
 */
#include "Vlc.h"

#include <algorithm>
#include <cstdlib>

#include "BitStream.h"

namespace cinelle {

namespace {

constexpr HuffmanCode C(const char* bits, int value) { return codeRow(bits, value); }

constexpr int RL(int run, int level) { return runLevel(run, level); }

// Values are increments, and writeAddressIncrement uses value 35 as its escape. The longest code
// has 11 bits, the width of mbAddrHuffman, so insert makes no subtable here.
HuffmanCode mbAddrCodes[] = {
    C("1", 1),             C("011", 2),           C("010", 3),           C("0011", 4),
    C("0010", 5),          C("0001 1", 6),        C("0001 0", 7),        C("0000 111", 8),
    C("0000 110", 9),      C("0000 1011", 10),    C("0000 1010", 11),    C("0000 1001", 12),
    C("0000 1000", 13),    C("0000 0111", 14),    C("0000 0110", 15),    C("0000 0101 11", 16),
    C("0000 0101 10", 17), C("0000 0101 01", 18), C("0000 0101 00", 19), C("0000 0100 11", 20),
    C("0000 0100 10", 21), C("0000 0100 011", 22), C("0000 0100 010", 23), C("0000 0100 001", 24),
    C("0000 0100 000", 25), C("0000 0011 111", 26), C("0000 0011 110", 27), C("0000 0011 101", 28),
    C("0000 0011 100", 29), C("0000 0011 011", 30), C("0000 0011 010", 31), C("0000 0011 001", 32),
    C("0000 0011 000", 33), C("0000 0001 111", 34), C("0000 0001 000", 35), C("0000 0000", 36),
};

// Each type list's values index the flag array of the same picture type below. A value added here
// needs its flags at that index, or macroblockTypeFlags returns nullptr for it.
HuffmanCode mbTypeIntraCodes[] = {C("1", 0), C("01", 1)};

HuffmanCode mbTypePredictCodes[] = {
    C("1", 0), C("01", 1), C("001", 2), C("00011", 3), C("00010", 4), C("00001", 5), C("000001", 6),
};

HuffmanCode mbTypeInterpCodes[] = {
    C("10", 0),    C("11", 1),     C("010", 2),    C("011", 3),    C("0010", 4),   C("0011", 5),
    C("00011", 6), C("00010", 7),  C("000011", 8), C("000010", 9), C("000001", 10),
};

// Values are six-bit patterns read with bit 5 as block 0, as the slice walk and the residual loops
// use them. So 60, which is 111100, codes blocks 0 to 3.
HuffmanCode cbpCodes[] = {
    C("111", 60),        C("1101", 4),        C("1100", 8),        C("1011", 16),       C("1010", 32),
    C("1001 1", 12),     C("1001 0", 48),     C("1000 1", 20),     C("1000 0", 40),     C("0111 1", 28),
    C("0111 0", 44),     C("0110 1", 52),     C("0110 0", 56),     C("0101 1", 1),      C("0101 0", 61),
    C("0100 1", 2),      C("0100 0", 62),     C("0011 11", 24),    C("0011 10", 36),    C("0011 01", 3),
    C("0011 00", 63),    C("0010 111", 5),    C("0010 110", 9),    C("0010 101", 17),   C("0010 100", 33),
    C("0010 011", 6),    C("0010 010", 10),   C("0010 001", 18),   C("0010 000", 34),   C("0001 1111", 7),
    C("0001 1110", 11),  C("0001 1101", 19),  C("0001 1100", 35),  C("0001 1011", 13),  C("0001 1010", 49),
    C("0001 1001", 21),  C("0001 1000", 41),  C("0001 0111", 14),  C("0001 0110", 50),  C("0001 0101", 22),
    C("0001 0100", 42),  C("0001 0011", 15),  C("0001 0010", 51),  C("0001 0001", 23),  C("0001 0000", 43),
    C("0000 1111", 25),  C("0000 1110", 37),  C("0000 1101", 26),  C("0000 1100", 38),  C("0000 1011", 29),
    C("0000 1010", 45),  C("0000 1001", 53),  C("0000 1000", 57),  C("0000 0111", 30),  C("0000 0110", 46),
    C("0000 0101", 54),  C("0000 0100", 58),  C("0000 0011 1", 31), C("0000 0011 0", 47), C("0000 0010 1", 55),
    C("0000 0010 0", 59), C("0000 0001 1", 27), C("0000 0001 0", 39),
};

// Motion codes with their trailing sign bit folded in.
HuffmanCode mvCodes[] = {
    C("0000 0011 001", -16), C("0000 0011 011", -15), C("0000 0011 101", -14), C("0000 0011 111", -13),
    C("0000 0100 001", -12), C("0000 0100 011", -11), C("0000 0100 11", -10),  C("0000 0101 01", -9),
    C("0000 0101 11", -8),   C("0000 0111", -7),      C("0000 1001", -6),      C("0000 1011", -5),
    C("0000 111", -4),       C("0001 1", -3),         C("0011", -2),           C("011", -1),
    C("1", 0),               C("010", 1),             C("0010", 2),            C("0001 0", 3),
    C("0000 110", 4),        C("0000 1010", 5),       C("0000 1000", 6),       C("0000 0110", 7),
    C("0000 0101 10", 8),    C("0000 0101 00", 9),    C("0000 0100 10", 10),   C("0000 0100 010", 11),
    C("0000 0100 000", 12),  C("0000 0011 110", 13),  C("0000 0011 100", 14),  C("0000 0011 010", 15),
    C("0000 0011 000", 16),
};

// The longest codes are 7 bits here and 8 in the chroma list, which are the widths of their
// tables, so neither needs a subtable.
HuffmanCode dctLumCodes[] = {
    C("100", 0), C("00", 1),    C("01", 2),      C("101", 3),      C("110", 4),
    C("1110", 5), C("1111 0", 6), C("1111 10", 7), C("1111 110", 8),
};

HuffmanCode dctChromCodes[] = {
    C("00", 0),     C("01", 1),       C("10", 2),        C("110", 3),        C("1110", 4),
    C("1111 0", 5), C("1111 10", 6),  C("1111 110", 7),  C("1111 1110", 8),
};

// The DCT coefficient codes shared by both forms, sign bit excluded; (0,1)
// and end_of_block are added per form.
#define DCT_COMMON_CODES                                                                                   \
  C("011", RL(1, 1)), C("0100", RL(0, 2)), C("0101", RL(2, 1)), C("0010 1", RL(0, 3)),                     \
      C("0011 1", RL(3, 1)), C("0011 0", RL(4, 1)), C("0001 10", RL(1, 2)), C("0001 11", RL(5, 1)),        \
      C("0001 01", RL(6, 1)), C("0001 00", RL(7, 1)), C("0000 110", RL(0, 4)), C("0000 100", RL(2, 2)),    \
      C("0000 111", RL(8, 1)), C("0000 101", RL(9, 1)), C("0000 01", kDctEscape),                          \
      C("0010 0110", RL(0, 5)), C("0010 0001", RL(0, 6)), C("0010 0101", RL(1, 3)),                        \
      C("0010 0100", RL(3, 2)), C("0010 0111", RL(10, 1)), C("0010 0011", RL(11, 1)),                      \
      C("0010 0010", RL(12, 1)), C("0010 0000", RL(13, 1)), C("0000 0010 10", RL(0, 7)),                   \
      C("0000 0011 00", RL(1, 4)), C("0000 0010 11", RL(2, 3)), C("0000 0011 11", RL(4, 2)),               \
      C("0000 0010 01", RL(5, 2)), C("0000 0011 10", RL(14, 1)), C("0000 0011 01", RL(15, 1)),             \
      C("0000 0010 00", RL(16, 1)), C("0000 0001 1101", RL(0, 8)), C("0000 0001 1000", RL(0, 9)),          \
      C("0000 0001 0011", RL(0, 10)), C("0000 0001 0000", RL(0, 11)), C("0000 0001 1011", RL(1, 5)),       \
      C("0000 0001 0100", RL(2, 4)), C("0000 0001 1100", RL(3, 3)), C("0000 0001 0010", RL(4, 3)),         \
      C("0000 0001 1110", RL(6, 2)), C("0000 0001 0101", RL(7, 2)), C("0000 0001 0001", RL(8, 2)),         \
      C("0000 0001 1111", RL(17, 1)), C("0000 0001 1010", RL(18, 1)), C("0000 0001 1001", RL(19, 1)),      \
      C("0000 0001 0111", RL(20, 1)), C("0000 0001 0110", RL(21, 1)), C("0000 0000 1101 0", RL(0, 12)),    \
      C("0000 0000 1100 1", RL(0, 13)), C("0000 0000 1100 0", RL(0, 14)), C("0000 0000 1011 1", RL(0, 15)), \
      C("0000 0000 1011 0", RL(1, 6)), C("0000 0000 1010 1", RL(1, 7)), C("0000 0000 1010 0", RL(2, 5)),   \
      C("0000 0000 1001 1", RL(3, 4)), C("0000 0000 1001 0", RL(5, 3)), C("0000 0000 1000 1", RL(9, 2)),   \
      C("0000 0000 1000 0", RL(10, 2)), C("0000 0000 1111 1", RL(22, 1)), C("0000 0000 1111 0", RL(23, 1)), \
      C("0000 0000 1110 1", RL(24, 1)), C("0000 0000 1110 0", RL(25, 1)), C("0000 0000 1101 1", RL(26, 1)), \
      C("0000 0000 0111 11", RL(0, 16)), C("0000 0000 0111 10", RL(0, 17)),                                \
      C("0000 0000 0111 01", RL(0, 18)), C("0000 0000 0111 00", RL(0, 19)),                                \
      C("0000 0000 0110 11", RL(0, 20)), C("0000 0000 0110 10", RL(0, 21)),                                \
      C("0000 0000 0110 01", RL(0, 22)), C("0000 0000 0110 00", RL(0, 23)),                                \
      C("0000 0000 0101 11", RL(0, 24)), C("0000 0000 0101 10", RL(0, 25)),                                \
      C("0000 0000 0101 01", RL(0, 26)), C("0000 0000 0101 00", RL(0, 27)),                                \
      C("0000 0000 0100 11", RL(0, 28)), C("0000 0000 0100 10", RL(0, 29)),                                \
      C("0000 0000 0100 01", RL(0, 30)), C("0000 0000 0100 00", RL(0, 31)),                                \
      C("0000 0000 0011 000", RL(0, 32)), C("0000 0000 0010 111", RL(0, 33)),                              \
      C("0000 0000 0010 110", RL(0, 34)), C("0000 0000 0010 101", RL(0, 35)),                              \
      C("0000 0000 0010 100", RL(0, 36)), C("0000 0000 0010 011", RL(0, 37)),                              \
      C("0000 0000 0010 010", RL(0, 38)), C("0000 0000 0010 001", RL(0, 39)),                              \
      C("0000 0000 0010 000", RL(0, 40)), C("0000 0000 0011 111", RL(1, 8)),                               \
      C("0000 0000 0011 110", RL(1, 9)), C("0000 0000 0011 101", RL(1, 10)),                               \
      C("0000 0000 0011 100", RL(1, 11)), C("0000 0000 0011 011", RL(1, 12)),                              \
      C("0000 0000 0011 010", RL(1, 13)), C("0000 0000 0011 001", RL(1, 14)),                              \
      C("0000 0000 0001 0011", RL(1, 15)), C("0000 0000 0001 0010", RL(1, 16)),                            \
      C("0000 0000 0001 0001", RL(1, 17)), C("0000 0000 0001 0000", RL(1, 18)),                            \
      C("0000 0000 0001 0100", RL(6, 3)), C("0000 0000 0001 1010", RL(11, 2)),                             \
      C("0000 0000 0001 1001", RL(12, 2)), C("0000 0000 0001 1000", RL(13, 2)),                            \
      C("0000 0000 0001 0111", RL(14, 2)), C("0000 0000 0001 0110", RL(15, 2)),                            \
      C("0000 0000 0001 0101", RL(16, 2)), C("0000 0000 0001 1111", RL(27, 1)),                            \
      C("0000 0000 0001 1110", RL(28, 1)), C("0000 0000 0001 1101", RL(29, 1)),                            \
      C("0000 0000 0001 1100", RL(30, 1)), C("0000 0000 0001 1011", RL(31, 1))

// The first form gives the one-bit code 1 to (0,1), so no code there yields value 0. The next form
// splits that prefix into 10 for value 0 and 11 for (0,1). The macro expands into each array
// separately, so sorting one list in init leaves the other alone.
HuffmanCode dctFirstCodes[] = {C("1", RL(0, 1)), DCT_COMMON_CODES};
HuffmanCode dctNextCodes[] = {C("10", 0), C("11", RL(0, 1)), DCT_COMMON_CODES};

#undef DCT_COMMON_CODES

// An array's element count taken from its type, so the counts passed below cannot drift from the
// lists.
template <size_t N>
constexpr int count(const HuffmanCode (&)[N]) {
  return int(N);
}

// Flag order: intra, quantiser, forward motion, backward motion, coded pattern.
constexpr MacroblockTypeFlags F(bool intra, bool quant, bool mf, bool mb, bool pattern) {
  return MacroblockTypeFlags{intra, quant, mf, mb, pattern};
}
const MacroblockTypeFlags intraFlags[] = {F(1, 0, 0, 0, 0), F(1, 1, 0, 0, 0)};
// In a predicted picture, value 3 is intra without a quantiser and value 6 is intra with one.
// Value 1 codes a pattern without forward motion.
const MacroblockTypeFlags predictFlags[] = {F(0, 0, 1, 0, 1), F(0, 0, 0, 0, 1), F(0, 0, 1, 0, 0), F(1, 0, 0, 0, 0),
                                            F(0, 1, 1, 0, 1), F(0, 1, 0, 0, 1), F(1, 1, 0, 0, 0)};
// In interpolated pictures values 6 and 10 are intra, and value 0 has both motions but no coded
// pattern.
const MacroblockTypeFlags interpFlags[] = {F(0, 0, 1, 1, 0), F(0, 0, 1, 1, 1), F(0, 0, 0, 1, 0), F(0, 0, 0, 1, 1),
                                           F(0, 0, 1, 0, 0), F(0, 0, 1, 0, 1), F(1, 0, 0, 0, 0), F(0, 1, 1, 1, 1),
                                           F(0, 1, 1, 0, 1), F(0, 1, 0, 1, 1), F(1, 1, 0, 0, 0)};

}  // namespace

// Each width equals its list's longest code, except for the two DCT coefficient tables. Those stay
// at 8 bits while their codes run to 16, so their longer codes go through subtables.
const HuffmanTable mbAddrHuffman(11, "MBaddrHuffman", mbAddrCodes, count(mbAddrCodes));
const HuffmanTable mbTypeIntraHuffman(2, "MBTypeIntraHuffman", mbTypeIntraCodes, count(mbTypeIntraCodes));
const HuffmanTable mbTypePredictHuffman(6, "MBTypePredictHuffman", mbTypePredictCodes, count(mbTypePredictCodes));
const HuffmanTable mbTypeInterpHuffman(6, "MBTypeInterpHuffman", mbTypeInterpCodes, count(mbTypeInterpCodes));
const HuffmanTable cbpHuffman(9, "CBPHuffman", cbpCodes, count(cbpCodes));
const HuffmanTable mvHuffman(11, "MVHuffman", mvCodes, count(mvCodes));
const HuffmanTable dctLumHuffman(7, "DCTLumHuffman", dctLumCodes, count(dctLumCodes));
const HuffmanTable dctChromHuffman(8, "DCTChromHuffman", dctChromCodes, count(dctChromCodes));
const HuffmanTable dctFirstHuffman(8, "DCTfirstHuffman", dctFirstCodes, count(dctFirstCodes));
const HuffmanTable dctNextHuffman(8, "DCTnextHuffman", dctNextCodes, count(dctNextCodes));

// shortBits is b capped at kShortBits. make_unique value-initialises the short slots to zero, and
// every packed slot carries a length of at least 1, so a zero slot means no short code.
HuffmanTable::HuffmanTable(int b, std::string n)
    : bits(b),
      entries(new HuffmanEntry[size_t(1) << b]),
      shortBits(std::min(b, kShortBits)),
      shortCodes(std::make_unique<int32_t[]>(size_t(1) << shortBits)),
      name(std::move(n)) {}

HuffmanTable::HuffmanTable(int b, std::string n, HuffmanCode* list, int n2) : HuffmanTable(b, std::move(n)) {
  init(list, n2);
}

// Follows or creates subtables while the code is longer than the current table. A subtable's width
// is what remains of the first code routed through its entry, so a later, longer code with the
// same prefix descends again. In an 8-bit table, 0000 0001 1101 lands in entry 1, which gets a
// 4-bit subtable where 1101 is placed.
void HuffmanTable::insert(uint32_t code, uint32_t length, int32_t value) {
  HuffmanTable* t = this;
  while (length > uint32_t(t->bits)) {
    const uint32_t w = uint32_t(t->bits);
    HuffmanEntry& e = t->entries[code >> (length - w)];
    if (!e.subtable) e.subtable = std::make_unique<HuffmanTable>(int(length - w), "No Name");
    // The entry's length records the bits consumed at this level before the subtable.
    e.length = w;
    code &= (1u << (length - w)) - 1;
    length -= w;
    t = e.subtable.get();
  }
  // The code fills every entry whose top length bits match it. With width 2, code 1 of length 1
  // fills entries 2 and 3, and code 01 fills entry 1; entry 0 has no code.
  const uint32_t shift = uint32_t(t->bits) - length;
  const uint32_t first = code << shift;
  for (uint32_t i = 0; i < (1u << shift); ++i) {
    t->entries[first + i].length = length;
    t->entries[first + i].value = value;
  }
}

// Insertion follows list order, which decides subtable widths, and the sort must come last because
// lookupCode searches by value.
void HuffmanTable::init(HuffmanCode* list, int n) {
  codes = list;
  codeCount = n;
  for (int i = 0; i < n; ++i) insert(list[i].code, list[i].length, list[i].value);
  for (int i = 0; i < n; ++i) {
    const uint32_t length = list[i].length;
    if (length > uint32_t(shortBits) || length > uint32_t(bits)) continue;
    const uint32_t shift = uint32_t(shortBits) - length;
    for (uint32_t k = 0; k < (1u << shift); ++k)
      shortCodes[(list[i].code << shift) + k] = int32_t(uint32_t(list[i].value) << 8) | int32_t(length);
  }
  std::sort(list, list + n, [](const HuffmanCode& a, const HuffmanCode& b) { return a.value < b.value; });
}

// Binary search over the value-sorted list. Returns 0 with the code and its length, or -1 when no
// code carries the value.
int HuffmanTable::lookupCode(int value, uint32_t& code, uint32_t& length) const {
  const HuffmanCode* begin = codes;
  const HuffmanCode* end = codes + codeCount;
  const HuffmanCode* it =
      std::lower_bound(begin, end, value, [](const HuffmanCode& c, int v) { return c.value < v; });
  if (it == end || it->value != value) return -1;
  code = it->code;
  length = it->length;
  return 0;
}

// When the value has no code, writes nothing and returns -1; writeRunLevel relies on that to
// choose the escape form.
int HuffmanTable::encode(WrBitStream& w, int value) const {
  uint32_t code = 0, length = 0;
  if (lookupCode(value, code, length) != 0) return -1;
  w.putBits(int(length), code);
  return 0;
}

// Picture types 1 to 3 pick the intra, predicted and interpolated flag arrays. A negative or
// out-of-range value, or any other type, gives nullptr.
const MacroblockTypeFlags* macroblockTypeFlags(int pictureType, int value) {
  if (value < 0) return nullptr;
  switch (pictureType) {
    case 1: return value < 2 ? &intraFlags[value] : nullptr;
    case 2: return value < 7 ? &predictFlags[value] : nullptr;
    case 3: return value < 11 ? &interpFlags[value] : nullptr;
    default: return nullptr;
  }
}

const HuffmanTable* macroblockTypeTable(int pictureType) {
  switch (pictureType) {
    case 1: return &mbTypeIntraHuffman;
    case 2: return &mbTypePredictHuffman;
    case 3: return &mbTypeInterpHuffman;
    default: return nullptr;
  }
}

// Table, flag array and entry count go together, so a decoded value can be checked against the
// count before indexing. Other picture types get a value-initialised result.
MacroblockTypes macroblockTypes(int pictureType) {
  switch (pictureType) {
    case 1: return {&mbTypeIntraHuffman, intraFlags, 2};
    case 2: return {&mbTypePredictHuffman, predictFlags, 7};
    case 3: return {&mbTypeInterpHuffman, interpFlags, 11};
    default: return {};
  }
}

// Each escape stands for 33, and the remainder from 1 to 33 follows. So 33 needs no escape, 34
// gives one escape then 1, and 67 gives two then 1. An increment below 1 has no code, so the final
// encode writes nothing.
void writeAddressIncrement(WrBitStream& w, int increment) {
  const int escapes = (increment - 1) / 33;
  for (int i = 0; i < escapes; ++i) mbAddrHuffman.encode(w, 35);
  mbAddrHuffman.encode(w, increment - 33 * escapes);
}

// A pair with a table code gets that code plus a sign bit, 1 for negative. Any other pair gets the
// escape code, a 6-bit run, and the level in 8 or 16 bits.
void writeRunLevel(WrBitStream& w, int run, int level) {
  const int magnitude = std::abs(level);
  // Run 27 / level 255 has the escape's value; it needs the escape form too.
  const int value = run * 256 + magnitude;
  // encode finds a code only where a dctNextCodes row carries exactly this run * 256 + magnitude
  // value.
  if (value != kDctEscape && dctNextHuffman.encode(w, value) == 0) {
    w.putBits(1, level < 0 ? 1u : 0u);
    return;
  }
  dctNextHuffman.encode(w, kDctEscape);
  w.putBits(6, uint32_t(run));
  // Negative levels are written in 8-bit two's complement, preceded by a 128 byte when the
  // magnitude exceeds 127: -3 gives 253, and -200 gives 128 then 56.
  if (level < 0) {
    if (magnitude > 127) w.putBits(8, 128);
    w.putBits(8, uint32_t(256 - magnitude));
  } else {
    // Positive levels above 127 get a leading zero byte: 200 gives 0 then 200.
    if (level > 127) w.putBits(8, 0);
    w.putBits(8, uint32_t(level));
  }
}

}  // namespace cinelle
