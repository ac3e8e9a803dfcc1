#include "Reconstruct.h"

#include <algorithm>
#include <cstring>

#include "Idct.h"
#include "Kernels.h"

namespace cinelle {

namespace {

// Looked up once: the kernels are called per block.
const DecoderKernels& kernel = kernels();

// Source origin of a prediction, clamped so that the area read (one more
// column / row for half-pel) lies inside the plane.
inline void clampSource(int& s, int& half, int extent, int planeExtent) {
  int max = planeExtent - extent - half;
  if (max < 0) {
    half = 0;
    max = planeExtent - extent;
  }
  if (s < 0) s = 0;
  if (s > max) s = max;
}

struct Planes {
  uint8_t* plane[3];
  int width[3];
  int height[3];
};

Planes planesOf(const YUVFrame& f) {
  return Planes{{f.y.get(), f.cb.get(), f.cr.get()},
                {f.width, f.chromaWidth(), f.chromaWidth()},
                {f.height, f.chromaHeight(), f.chromaHeight()}};
}

// Origin of block b of a macroblock in its plane, and the plane index.
inline void blockOrigin(const Macroblock& mb, int b, int& plane, int& x, int& y) {
  if (b < 4) {
    plane = 0;
    x = mb.column * 16 + (b & 1) * 8;
    y = mb.row * 16 + (b >> 1) * 8;
  } else {
    plane = b - 3;
    x = mb.column * 8;
    y = mb.row * 8;
  }
}

void fillMacroblock(const Planes& p, const Macroblock& mb, uint8_t value) {
  uint8_t* y = p.plane[0] + size_t(mb.row * 16) * p.width[0] + mb.column * 16;
  for (int i = 0; i < 16; ++i) std::memset(y + i * p.width[0], value, 16);
  for (int c = 1; c < 3; ++c) {
    uint8_t* d = p.plane[c] + size_t(mb.row * 8) * p.width[c] + mb.column * 8;
    for (int i = 0; i < 8; ++i) std::memset(d + i * p.width[c], value, 8);
  }
}

void storeIntraBlock(const DctBlock& block, uint8_t* dst, int stride) {
  int16_t out[64];
  inverseDCT(block.coefficients, out, idctColumns(block.last), idctRows(block.last));
  kernel.storeBlock(dst, stride, out);
}

// Prediction plus residual in 16-bit arithmetic, clamped to 0..255.
void addResidual(const DctBlock& block, uint8_t* dst, int stride) {
  int16_t out[64];
  inverseDCT(block.coefficients, out, idctColumns(block.last), idctRows(block.last));
  kernel.addResidual(dst, stride, out);
}

void intraMacroblock(const Planes& p, const Macroblock& mb) {
  if (!mb.decoded) {
    fillMacroblock(p, mb, 0);
    return;
  }
  for (int b = 0; b < 6; ++b) {
    int plane, x, y;
    blockOrigin(mb, b, plane, x, y);
    storeIntraBlock(mb.blocks[b], p.plane[plane] + size_t(y) * p.width[plane] + x, p.width[plane]);
  }
}

void copyMacroblock(const Planes& p, const Planes& ref, const Macroblock& mb) {
  for (int c = 0; c < 3; ++c) {
    const int size = c == 0 ? 16 : 8;
    const size_t offset = size_t(mb.row * size) * p.width[c] + size_t(mb.column * size);
    for (int i = 0; i < size; ++i)
      std::memcpy(p.plane[c] + offset + size_t(i) * p.width[c],
                  ref.plane[c] + offset + size_t(i) * p.width[c], size_t(size));
  }
}

// Predicts the three components of a macroblock from one reference with a
// half-pel vector (chroma vector halved toward zero) into the frame.
void predictMacroblock(const Planes& p, const Planes& ref, const Macroblock& mb, int vx, int vy) {
  predictBlock(ref.plane[0], ref.width[0], ref.height[0], mb.column * 16, mb.row * 16, vx, vy, 16,
               16, p.plane[0] + size_t(mb.row * 16) * p.width[0] + mb.column * 16, p.width[0]);
  for (int c = 1; c < 3; ++c)
    predictBlock(ref.plane[c], ref.width[c], ref.height[c], mb.column * 8, mb.row * 8, vx / 2,
                 vy / 2, 8, 8, p.plane[c] + size_t(mb.row * 8) * p.width[c] + mb.column * 8,
                 p.width[c]);
}

void averageMacroblock(const Planes& p, const Planes& ref, const Macroblock& mb, int vx, int vy) {
  for (int c = 0; c < 3; ++c) {
    const int size = c == 0 ? 16 : 8;
    const int cvx = c == 0 ? vx : vx / 2, cvy = c == 0 ? vy : vy / 2;
    predictBlock(
        ref.plane[c], ref.width[c], ref.height[c], mb.column * size, mb.row * size, cvx, cvy, size,
        size, p.plane[c] + size_t(mb.row * size) * p.width[c] + mb.column * size, p.width[c], true);
  }
}

void addResiduals(const Planes& p, const Macroblock& mb) {
  for (int b = 0; b < 6; ++b) {
    if (!(mb.codedBlockPattern & (32 >> b))) continue;
    int plane, x, y;
    blockOrigin(mb, b, plane, x, y);
    addResidual(mb.blocks[b], p.plane[plane] + size_t(y) * p.width[plane] + x, p.width[plane]);
  }
}

// The frame of a picture, allocated at its sequence's coded size.
YUVFrame* frameOf(PictureState& state) {
  if (!state.frame)
    state.frame = std::make_unique<YUVFrame>(state.mbWidth * 16, state.mbHeight * 16);
  return state.frame.get();
}

const YUVFrame* usable(const YUVFrame* ref, const YUVFrame& frame) {
  return ref && !ref->incomplete && ref->width == frame.width && ref->height == frame.height
             ? ref
             : nullptr;
}

}  // namespace

void predictBlock(const uint8_t* plane, int planeWidth, int planeHeight, int x0, int y0, int vx,
                  int vy, int width, int height, uint8_t* dst, int dstStride, bool average) {
  int sx = x0 + (vx >> 1), sy = y0 + (vy >> 1);
  int hx = vx & 1, hy = vy & 1;
  clampSource(sx, hx, width, planeWidth);
  clampSource(sy, hy, height, planeHeight);
  const uint8_t* src = plane + size_t(sy) * planeWidth + sx;
  (average ? kernel.average : kernel.put)[width == 16 ? 0 : 1][hx + 2 * hy](src, planeWidth, dst,
                                                                            dstStride, height);
}

void reconstructIntra(PictureHeader& picture) {
  PictureState* state = pictureState(picture);
  if (!state || state->mbCount == 0) return;
  const Planes p = planesOf(*frameOf(*state));
  for (int a = 0; a < state->mbCount; ++a) intraMacroblock(p, state->macroblocks[size_t(a)]);
}

void reconstructPredicted(PictureHeader& picture, const YUVFrame* forward) {
  PictureState* state = pictureState(picture);
  if (!state || state->mbCount == 0) return;
  YUVFrame& frame = *frameOf(*state);
  const Planes p = planesOf(frame);
  forward = usable(forward, frame);
  const Planes ref = forward ? planesOf(*forward) : Planes{};
  const int scale = picture.fullPelForward ? 2 : 1;
  for (int a = 0; a < state->mbCount; ++a) {
    Macroblock& mb = state->macroblocks[size_t(a)];
    if (mb.skipped) {
      mb.vectors[0] = mb.vectors[1] = mb.vectors[2] = mb.vectors[3] = 0;
      if (forward)
        copyMacroblock(p, ref, mb);
      else
        fillMacroblock(p, mb, 0);
    } else if (mb.intra) {
      intraMacroblock(p, mb);
    } else if (!mb.decoded || !forward) {
      fillMacroblock(p, mb, 0);
    } else {
      predictMacroblock(p, ref, mb, mb.vectors[0] * scale, mb.vectors[1] * scale);
      addResiduals(p, mb);
    }
  }
}

void reconstructBidirectional(PictureHeader& picture, const YUVFrame* forward,
                              const YUVFrame* backward) {
  PictureState* state = pictureState(picture);
  if (!state || state->mbCount == 0) return;
  YUVFrame& frame = *frameOf(*state);
  const Planes p = planesOf(frame);
  forward = usable(forward, frame);
  backward = usable(backward, frame);
  const Planes fref = forward ? planesOf(*forward) : Planes{};
  const Planes bref = backward ? planesOf(*backward) : Planes{};
  const int fscale = picture.fullPelForward ? 2 : 1;
  const int bscale = picture.fullPelBackward ? 2 : 1;
  for (int a = 0; a < state->mbCount; ++a) {
    const Macroblock& mb = state->macroblocks[size_t(a)];
    if (mb.intra) {
      intraMacroblock(p, mb);
      continue;
    }
    if (!mb.motionForward && !mb.motionBackward) {  // only in damaged streams: shown as zeros
      fillMacroblock(p, mb, 0);
      continue;
    }
    const bool needF = mb.motionForward, needB = mb.motionBackward;
    if (!mb.decoded || (needF && !forward) || (needB && !backward)) {
      fillMacroblock(p, mb, 0);
      continue;
    }
    if (needF && needB) {
      predictMacroblock(p, fref, mb, mb.vectors[0] * fscale, mb.vectors[1] * fscale);
      averageMacroblock(p, bref, mb, mb.vectors[2] * bscale, mb.vectors[3] * bscale);
    } else if (needF) {
      predictMacroblock(p, fref, mb, mb.vectors[0] * fscale, mb.vectors[1] * fscale);
    } else {
      predictMacroblock(p, bref, mb, mb.vectors[2] * bscale, mb.vectors[3] * bscale);
    }
    addResiduals(p, mb);
  }
}

}  // namespace cinelle
