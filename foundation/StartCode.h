// The one start-code prefix search of the code base: the first 00 00 01 lying
// wholly inside a byte range. The plain loop is the reference; processors
// with SSE2 or AVX2 test 16 or 32 positions at a time. The variant is chosen
// once, from the processor's features, on first use.
#pragma once

#include <cstdint>
#include <vector>

namespace cinelle {

using StartCodeSearch = const uint8_t* (*)(const uint8_t* p, const uint8_t* e);

// The first prefix 00 00 01 wholly inside [p, e), or nullptr.
const uint8_t* findStartCodePrefix(const uint8_t* p, const uint8_t* e);

// The same search over data that arrives in pieces: `zeros` (0..2) counts
// the zero bytes that ended the pieces before [p, e). Returns the byte just
// past the 01 of the first prefix, which may begin in an earlier piece, and
// sets zeros to 0; or nullptr, with zeros set for the next piece.
const uint8_t* findStartCodePrefixAcross(const uint8_t* p, const uint8_t* e, int& zeros);

struct StartCodeVariant {
  const char* name;
  StartCodeSearch search;
};
// The variant findStartCodePrefix uses.
StartCodeSearch startCodeSearch();
// Every variant this processor can run, the plain one first (for tests).
std::vector<StartCodeVariant> startCodeVariants();

}  // namespace cinelle
