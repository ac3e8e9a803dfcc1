// Re-encoding of a decoded frame as an MPEG-1 intra picture, for cuts that
// start or end on a picture whose references are left out: a forward DCT,
// quantisation with a fixed quantiser_scale of 4, and the writer of the
// picture's slices (one per macroblock row).
//
//   PictureHeader p;
//   makeIntra(p, temporalReference, *frame, sequence);
//   p.writeHeader(writer);   // picture start code and header
//   writeSlices(p, writer);
#pragma once

#include <cstdint>

#include "Image.h"
#include "Picture.h"
#include "VideoRecords.h"

namespace cinelle {

inline constexpr int kIntraQuantiserScale = 4;

// One 8 x 8 block in natural order: twice the orthonormal transform per
// dimension in single precision, each output truncated toward zero and
// shifted right arithmetically by 2 (so a flat block of v gives DC ~ 8v).
void forwardDCT(const int16_t* samples, int16_t* coefficients);

// The DC difference d (coefficient units) as the coded differential: d / 8
// rounded half away from zero, kept to the codable range -255..255.
int quantiseDC(int d);
// An AC coefficient c with weight W and quantiser Q: 8c / (W Q) rounded half
// away from zero, kept to -255..255.
int quantiseAC(int c, int weight, int quantiser);

// Replaces the picture's contents by an I picture of frame (which must have
// the sequence's coded size): header fields, and per macroblock the forward
// DCT of its six blocks, not yet quantised.
void makeIntra(PictureHeader& picture, int temporalReference, const YUVFrame& frame,
               const SequenceHeader& sequence);

// Writes every slice of a picture made by makeIntra (or any picture whose
// macroblocks are intra or skipped).
void writeSlices(const PictureHeader& picture, WrBitStream& writer);

}  // namespace cinelle
