/*
 * Turns the macroblock records of a parsed picture into the pixels of its frame. Each reconstruct
 * function fetches the picture's state, gets its target frame from frameOf and screens its
 * references through usableReference. It then walks the records in address order: intra blocks are
 * stored, predicted macroblocks are motion-compensated from a reference, and their coded residual
 * blocks are added on top. References must be reconstructed before the pictures that use them. A
 * picture with no state or no macroblocks is left untouched and gets no frame from the call.
 */
#include "Reconstruct.h"

#include <cstring>

#include "MacroblockPixels.h"

namespace cinelle {

namespace {

// A record the parser did not decode becomes zeros; otherwise all six blocks are stored, so
// nothing earlier in the frame shows through.
void intraMacroblock(const Planes& p, const Macroblock& mb) {
  if (!mb.decoded) {
    fillMacroblock(p, mb.column, mb.row, 0);
    return;
  }
  for (int b = 0; b < 6; ++b) {
    int stride;
    uint8_t* dst = blockOrigin(p, mb.column, mb.row, b, stride);
    storeIntraBlock(mb.blocks[b].coefficients, mb.blocks[b].last, dst, stride);
  }
}

void addResiduals(const Planes& p, const Macroblock& mb) {
  for (int b = 0; b < 6; ++b) {
    // Block b is coded when bit 5 - b of the pattern is set, the order the slice walk reads them
    // in. A pattern of 40 (32 + 8) adds blocks 0 and 2; the other blocks keep the prediction
    // alone.
    if (!(mb.codedBlockPattern & (32 >> b))) continue;
    int stride;
    uint8_t* dst = blockOrigin(p, mb.column, mb.row, b, stride);
    addResidualBlock(mb.blocks[b].coefficients, mb.blocks[b].last, dst, stride);
  }
}

}  // namespace

YUVFrame* frameOf(PictureState& state) {
  // A frame someone else still holds keeps its pixels; the picture gets new planes.
  if (state.drawsIntoFirstField && state.frame) return state.frame.get();
  // The new frame has the coded size in whole macroblocks: 45 by 36 macroblocks give 720 by 576.
  // Holders of the old frame keep it unchanged.
  if (!state.frame || state.frame.use_count() > 1)
    state.frame = std::make_shared<YUVFrame>(state.mbWidth * 16, state.mbHeight * 16);
  return state.frame.get();
}

void repeatField(YUVFrame& frame, int parity) {
  const Planes p = planesOf(frame);
  for (int c = 0; c < 3; ++c)
    for (int y = parity; y + 1 - 2 * parity < p.height[c] && y < p.height[c]; y += 2) {
      const int other = y + 1 - 2 * parity;
      std::memcpy(p.plane[c] + size_t(other) * size_t(p.stride[c]),
                  p.plane[c] + size_t(y) * size_t(p.stride[c]), size_t(p.width[c]));
    }
}

const YUVFrame* usableReference(const YUVFrame* ref, const YUVFrame& frame) {
  return ref && !ref->incomplete && ref->width == frame.width && ref->height == frame.height
             ? ref
             : nullptr;
}

namespace {

// The blocks of an MPEG-2 macroblock record stored (intra) or added.
void mpeg2Blocks(const Planes& p, Macroblock& mb, bool alternate) {
  for (int b = 0; b < 6; ++b) {
    if (!mb.intra && !(mb.codedBlockPattern & (32 >> b))) continue;
    DctBlock& block = mb.blocks[b];
    int stride;
    uint8_t* dst = blockOrigin2(p, mb.column, mb.row, b, mb.dctField, stride);
    const int columns = blockColumns2(alternate, block.last),
              rows = blockRows2(alternate, block.last);
    if (mb.intra)
      storeIntraBlock2(block.coefficients, columns, rows, dst, stride);
    else
      addResidualBlock2(block.coefficients, columns, rows, dst, stride);
  }
}

}  // namespace

void reconstructMpeg2(PictureHeader& picture, const YUVFrame* forward, const YUVFrame* backward) {
  PictureState* state = pictureState(picture);
  if (!state || state->mbCount == 0) return;
  YUVFrame& frame = *frameOf(*state);
  const SliceCoding coding = SliceCoding::of(picture, state->mbWidth, state->mbHeight);
  References2 refs;
  refs.current = planesOf(frame);
  forward = picture.type == kIPicture ? nullptr : usableReference(forward, frame);
  backward = picture.type == kBPicture ? usableReference(backward, frame) : nullptr;
  if (forward) refs.ref[0] = planesOf(*forward);
  if (backward) refs.ref[1] = planesOf(*backward);
  refs.structure = coding.structure;
  refs.topFieldFirst = coding.topFieldFirst;
  refs.secondFieldOfP = picture.secondField && picture.type == kPPicture;
  const Planes target = coding.structure == kFramePicture
                            ? refs.current
                            : fieldOf(refs.current, coding.structure == kBottomField);
  // The loop counts the slice coding's dimensions rather than mbCount, so the records must hold at
  // least that many macroblocks.
  const int count = coding.mbWidth * coding.mbHeight;
  for (int a = 0; a < count; ++a) {
    Macroblock& mb = state->macroblocks[size_t(a)];
    if (!mb.decoded) {
      fillMacroblock(target, mb.column, mb.row, 0);
      continue;
    }
    // Prediction comes first, and the residuals are then added onto it.
    if (!mb.intra) predictMacroblock2(target, refs, mb.motion, mb.column, mb.row);
    mpeg2Blocks(target, mb, coding.alternateScan);
  }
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
  forward = usableReference(forward, frame);
  const Planes ref = forward ? planesOf(*forward) : Planes{};
  // Full-pel vectors are doubled into half-pel units: a vector of 3 becomes 6 half-pels, which is
  // 3 pixels.
  const int scale = picture.fullPelForward ? 2 : 1;
  for (int a = 0; a < state->mbCount; ++a) {
    Macroblock& mb = state->macroblocks[size_t(a)];
    // The zeroed vectors stay in the record for later readers of the state. The macroblock copies
    // the reference at its own position.
    if (mb.skipped) {
      mb.vectors[0] = mb.vectors[1] = mb.vectors[2] = mb.vectors[3] = 0;
      if (forward)
        copyMacroblock(p, ref, mb.column, mb.row);
      else
        fillMacroblock(p, mb.column, mb.row, 0);
    } else if (mb.intra) {
      intraMacroblock(p, mb);
    } else if (!mb.decoded || !forward) {
      fillMacroblock(p, mb.column, mb.row, 0);
    } else {
      predictMacroblock(p, ref, mb.column, mb.row, mb.vectors[0] * scale, mb.vectors[1] * scale);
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
  forward = usableReference(forward, frame);
  backward = usableReference(backward, frame);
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
    // Vectors 0 and 1 are forward and 2 and 3 backward, each pair with its own scale. A needed
    // direction that is missing zeros the whole macroblock instead of falling back to the other
    // direction.
    const bool needF = mb.motionForward, needB = mb.motionBackward;
    // Neither direction happens only in damaged streams: shown as zeros.
    if (!mb.decoded || (!needF && !needB) || (needF && !forward) || (needB && !backward)) {
      fillMacroblock(p, mb.column, mb.row, 0);
      continue;
    }
    if (needF)
      predictMacroblock(p, fref, mb.column, mb.row, mb.vectors[0] * fscale, mb.vectors[1] * fscale);
    // needF tells the backward call whether a forward prediction was just written into the same
    // area.
    if (needB)
      predictMacroblock(p, bref, mb.column, mb.row, mb.vectors[2] * bscale, mb.vectors[3] * bscale,
                        needF);
    addResiduals(p, mb);
  }
}

}  // namespace cinelle
