// A generator of MPEG-2 Main Profile video elementary streams coded as field
// pictures, for testing decoders against ffmpeg: no encoder at hand writes
// field pictures, yet DVDs and broadcasts are full of them.
//
// What a stream holds (4:2:0, progressive_sequence 0, MP@ML, a sequence
// header, sequence extension and GOP header in front of every I frame):
// - every frame as two field pictures (picture_structure top and bottom),
//   top field first or bottom field first for the whole stream, each
//   picture with its picture coding extension;
// - I frames as two I fields, or an I field then a P field predicted only
//   from the first field of the same frame;
// - P frames as two P fields: intra macroblocks, forward field prediction
//   from either reference field (for the second field, the first field of
//   the same frame is one of the two), 16x8 prediction (two vectors, two
//   field selects), dual prime (dmvector; only in streams without B
//   frames), no-motion macroblocks, skipped macroblocks (also runs long
//   enough for the address escape in wide pictures);
// - B frames as two B fields: forward, backward and bidirectional field and
//   16x8 prediction, intra macroblocks, skipped macroblocks repeating the
//   previous macroblock's prediction; open GOPs after the first;
// - per picture, random f_codes per direction and component (so motion
//   vector prediction wraps), q_scale_type 0 and 1, intra_vlc_format 0 and 1
//   (the intra table of its own below), alternate_scan 0 and 1,
//   intra_dc_precision 8, 9 and 10, concealment motion vectors in some I
//   fields; per macroblock quantiser_scale changes and coded block patterns
//   with or without residual; coefficients past the tables' reach in the
//   escape form (6-bit run, 12-bit level), and blocks whose coefficient sum
//   is even, where a decoder's mismatch control changes the last one.
// Every motion vector keeps its prediction, and the dual-prime one derived
// from it, wholly inside the reference field.
//
// Intra blocks and residuals come from a synthetic moving picture through a
// real coding loop, so the generator's own reconstruction (dequantisation with
// saturation and mismatch control, a double-precision inverse DCT, the
// prediction rules) is what a decoder should output, up to inverse-DCT
// rounding. A seed makes the same bytes on every run.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "FieldPixels.h"

namespace cinelle::test {

struct FieldStreamOptions {
  int width = 352;   // a multiple of 16
  int height = 288;  // a multiple of 32
  bool topFieldFirst = true;
  int gops = 3;
  int gopFrames = 12;      // frames per GOP, a multiple of bFrames + 1
  int bFrames = 2;         // B frames between reference frames
  bool dualPrime = false;  // dual-prime macroblocks in P fields (needs bFrames 0)
  uint64_t seed = 1;
};

struct FieldStream {
  std::vector<uint8_t> bytes;
  std::vector<Frame420> frames;  // the reconstruction, in display order
  // How often each case of the syntax occurs, by name ("dual prime", ...).
  std::map<std::string, long> coverage;
};

// The stream of options; std::invalid_argument for options it cannot meet.
FieldStream makeFieldStream(const FieldStreamOptions& options);

}  // namespace cinelle::test
