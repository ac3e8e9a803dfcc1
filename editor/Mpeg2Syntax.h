// The MPEG-2 syntax the editor writes: the sequence header with its
// extensions as the source has them, the picture coding extension of a
// re-encoded intra frame picture, and the pack and PES headers of an
// ISO/IEC 13818-1 program stream.
#pragma once

#include <cstdint>
#include <optional>

#include "BitStream.h"
#include "VideoRecords.h"

namespace cinelle {

// The sequence header and, for an MPEG-2 sequence, its sequence extension,
// its display extension and its quant matrix extension when the source had
// them. An MPEG-1 sequence gets its header alone.
void writeSequence(const SequenceHeader& sequence, WrBitStream& w);

// How a re-encoded frame is shown: the source picture's display flags.
struct FrameDisplay {
  bool topFieldFirst = false;
  bool repeatFirstField = false;
  bool progressiveFrame = true;
};

// The picture coding extension of an intra frame picture with 8-bit DC
// precision, frame DCT, linear quantiser scale, the MPEG-1 coefficient table
// and zigzag scan.
void writeIntraCodingExtension(const FrameDisplay& display, WrBitStream& w);

// ---- program streams

inline constexpr int kMpeg2PackBytes = 14;  // without stuffing

// A 14-byte MPEG-2 pack header with the given clock (90 kHz, extension 0)
// and mux rate (units of 50 bytes/s), no stuffing.
void packBytes(uint8_t* b, int64_t scr, int muxRate);
// The clock and mux rate of a pack header of either syntax at b (at least
// 12 bytes, 14 for MPEG-2); false when b holds none.
bool readPack(const uint8_t* b, int64_t& scr, int& muxRate);

// A PES header of an MPEG-2 program stream for a payload of n bytes, with a
// PTS, and a DTS when it differs from the PTS; returns its length (at most
// 19 bytes are written to b).
int pesHeaderBytes(uint8_t* b, int streamId, int payload, std::optional<int64_t> pts,
                   std::optional<int64_t> dts);

}  // namespace cinelle
