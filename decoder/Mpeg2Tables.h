// The tables MPEG-2 adds to the macroblock layer: the intra coefficient
// codes chosen by intra_vlc_format, the DC size codes up to 11 bits of
// precision, the alternate scan and the non-linear quantiser scale.
#pragma once

#include <array>
#include <cstdint>

#include "Vlc.h"

namespace cinelle {

// Intra AC coefficient codes of pictures with intra_vlc_format set (end of
// block "0110", escape "0000 01"), values as dctNextHuffman's.
extern const HuffmanTable intraVlcHuffman;

// dct_dc_size of MPEG-2 intra blocks (sizes 0..11).
extern const HuffmanTable dctLumHuffman2;
extern const HuffmanTable dctChromHuffman2;

// Alternate scan: kAlternateScan[i] is the matrix index of coefficient i.
extern const std::array<uint8_t, 64> kAlternateScan;

// The quantiser scale of a quantiser_scale_code (1..31) with q_scale_type 1.
extern const std::array<uint8_t, 32> kNonLinearQuantiser;

// Leading columns / rows that may be non-zero when the last coefficient read
// in alternate scan order is at scan position last.
int alternateColumns(int last);
int alternateRows(int last);

}  // namespace cinelle
