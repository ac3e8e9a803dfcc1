// Pixel reconstruction of a parsed picture: inverse DCT of intra blocks,
// half-pel motion-compensated prediction from the reference frames plus the
// residual, and the copy of skipped macroblocks. A macroblock whose data or
// reference is missing comes out as zeros, and so does a B macroblock with
// neither direction (damaged streams), so every sample of a frame is written. Vectors pointing
// outside the reference are clamped so that the source area stays inside it.
#pragma once

#include <cstdint>

#include "Picture.h"

namespace cinelle {

// Each allocates the picture's frame when it has none and fills it from the
// picture's macroblocks; a reference may be nullptr (or of another size,
// which counts as missing).
void reconstructIntra(PictureHeader& picture);
void reconstructPredicted(PictureHeader& picture, const YUVFrame* forward);
void reconstructBidirectional(PictureHeader& picture, const YUVFrame* forward,
                              const YUVFrame* backward);

// Half-pel prediction of a width x height block (16 or 8 wide) at (x0, y0)
// from a plane of planeWidth x planeHeight samples (stride planeWidth) with
// the vector (vx, vy) in half-pel units, written to dst with dstStride (or,
// averaging, (dst + prediction + 1) >> 1 written there).
void predictBlock(const uint8_t* plane, int planeWidth, int planeHeight, int x0, int y0, int vx,
                  int vy, int width, int height, uint8_t* dst, int dstStride, bool average = false);

}  // namespace cinelle
