// Pixel reconstruction of a parsed picture: inverse DCT of intra blocks,
// half-pel motion-compensated prediction from the reference frames plus the
// residual, and the copy of skipped macroblocks. A macroblock whose data or
// reference is missing comes out as zeros, and so does a B macroblock with
// neither direction (damaged streams), so every sample of a frame is written. Vectors pointing
// outside the reference are clamped so that the source area stays inside it.
#pragma once

#include <cstdint>

#include "MacroblockPixels.h"
#include "Picture.h"

namespace cinelle {

// Each allocates the picture's frame when it has none and fills it from the
// picture's macroblocks; a reference may be nullptr (or of another size,
// which counts as missing).
void reconstructIntra(PictureHeader& picture);
void reconstructPredicted(PictureHeader& picture, const YUVFrame* forward);
void reconstructBidirectional(PictureHeader& picture, const YUVFrame* forward,
                              const YUVFrame* backward);

// An MPEG-2 picture (frame or field) from its records, with the same pixel
// functions as the direct decoder.
void reconstructMpeg2(PictureHeader& picture, const YUVFrame* forward, const YUVFrame* backward);

// The picture's frame, allocated at its coded size when it has none.
YUVFrame* frameOf(PictureState& state);

// Copies each line of the field of the given parity (0 top, 1 bottom) of
// frame over the line of the other field below or above it: the frame of a
// field that has no partner.
void repeatField(YUVFrame& frame, int parity);

// ref when it can serve as the reference of frame (complete and of the same
// size), else nullptr.
const YUVFrame* usableReference(const YUVFrame* ref, const YUVFrame& frame);

}  // namespace cinelle
