#include "Decoder.h"

#include <algorithm>
#include <cstring>

#include "BitBuffer.h"
#include "DirectDecode.h"
#include "ErrorList.h"
#include "StartCode.h"

namespace cinelle {

namespace {

// A picture's coded data beyond this is not gathered (damaged streams
// without start codes would otherwise be read to their end).
constexpr size_t kMaxPictureBytes = size_t(16) << 20;

// Deepest reference recursion followed: the pictures of two cached GOPs
// (at most 1024 each), with room to spare.
constexpr int kMaxDepth = 2100;

inline bool continuesPicture(int code) {
  return (code >= 0x01 && code <= 0xAF) || code == 0xB2 || code == 0xB5;
}

// Index of the code byte of the first start code at or after `from` that
// ends the picture, or -1.
long findPictureEnd(const std::vector<uint8_t>& b, size_t from, size_t size) {
  const uint8_t* const begin = b.data();
  const uint8_t* const end = begin + size;
  for (const uint8_t* p = begin + std::min(from, size);
       (p = findStartCodePrefix(p, end)) != nullptr; ++p)
    if (p + 3 < end && !continuesPicture(p[3])) return long(p + 3 - begin);
  return -1;
}

PictureHeader* reconstruct(GOPRecord& gops, int frame, int depth);

// The frame of a reference picture, holding its cache while the caller
// decodes further references; nullptr when it cannot be decoded.
const YUVFrame* reference(GOPRecord& gops, int frame, int depth, PictureHeader*& held) {
  held = reconstruct(gops, frame, depth);
  if (!held) return nullptr;
  PictureState* s = codedPictureState(*held);
  if (!s || !s->frame) {
    held = nullptr;
    return nullptr;
  }
  gops.holdCache(held, true);
  return s->frame.get();
}

PictureHeader* reconstruct(GOPRecord& gops, int frame, int depth) {
  if (depth > kMaxDepth) return nullptr;
  PictureHeader* picture = gops.getPicture(frame, PictureRead::Macroblocks);
  if (!picture) return nullptr;
  PictureState* state = codedPictureState(*picture);
  if (!state) return nullptr;
  if (state->frame) return picture;
  if (state->reconstructing || state->mbCount == 0) return nullptr;
  state->reconstructing = true;
  gops.holdCache(picture, true);
  PictureHeader* forwardHeld = nullptr;
  PictureHeader* backwardHeld = nullptr;
  const YUVFrame* forward = nullptr;
  const YUVFrame* backward = nullptr;
  if (picture->type == kPPicture || picture->type == kBPicture)
    forward = reference(gops, picture->forwardRef, depth + 1, forwardHeld);
  if (picture->type == kBPicture)
    backward = reference(gops, picture->backwardRef, depth + 1, backwardHeld);
  decodePicture(*picture, forward, backward);
  if (backwardHeld) gops.holdCache(backwardHeld, false);
  if (forwardHeld) gops.holdCache(forwardHeld, false);
  gops.holdCache(picture, false);
  state->reconstructing = false;
  return state->frame ? picture : nullptr;
}

}  // namespace

size_t gatherPicture(DemuxRdBitStream& r, std::vector<uint8_t>& bytes) {
  // Copied in pieces of at most kPiece bytes, each scanned for the end, so
  // that a 64 KiB block holding many pictures is not copied whole.
  constexpr size_t kPiece = 4096;
  bytes.clear();
  size_t size = 0;
  for (;;) {
    const uint8_t* p = r.current();
    const uint8_t* e = r.bufferEnd();
    if (p >= e) {
      const int c = r.getc();
      if (c < 0) break;
      bytes.push_back(uint8_t(c));
      ++size;
      continue;
    }
    if (size_t(e - p) > kPiece) e = p + kPiece;
    const size_t scanFrom = size >= 3 ? size - 3 : 0;
    bytes.insert(bytes.end(), p, e);
    size = bytes.size();
    const long end = findPictureEnd(bytes, scanFrom, size);
    if (end >= 0) {
      const size_t keep = size_t(end) + 1;
      r.advanceTo(e - (size - keep));
      size = keep;
      bytes.resize(size);
      break;
    }
    r.advanceTo(e);
    if (size > kMaxPictureBytes) break;
  }
  bytes.resize(size + kBitBufferPadding, 0);
  return size;
}

void FrameDecoder::decodeMacroblocks(PictureHeader& picture, DemuxRdBitStream& r) {
  const size_t size = gatherPicture(r, bytes_);
  attachCodedPicture(picture, std::vector<uint8_t>(bytes_.begin(), bytes_.end()), size);
  if (bytes_.capacity() > (size_t(4) << 20)) std::vector<uint8_t>().swap(bytes_);
}

void installDecoder(MovieIndex& index) { index.gops.setDecoder(std::make_unique<FrameDecoder>()); }

const YUVFrame* getFrame(GOPRecord& gops, int frame) {
  PictureHeader* picture = reconstruct(gops, frame, 0);
  if (!picture) return nullptr;
  PictureState* state = codedPictureState(*picture);
  return state ? state->frame.get() : nullptr;
}

std::shared_ptr<const YUVFrame> keepFrame(GOPRecord& gops, int frame) {
  PictureHeader* picture = reconstruct(gops, frame, 0);
  PictureState* state = picture ? codedPictureState(*picture) : nullptr;
  if (!state) return nullptr;
  if (picture->type == kBPicture) return std::move(state->frame);
  return state->frame;
}

bool adoptFrame(GOPRecord& gops, int frame, std::shared_ptr<const YUVFrame> yuv) {
  PictureHeader* picture = gops.getPicture(frame, PictureRead::Macroblocks);
  PictureState* state = picture ? codedPictureState(*picture) : nullptr;
  if (!state || state->frame || !yuv || yuv->width != state->mbWidth * 16 ||
      yuv->height != state->mbHeight * 16)
    return false;
  // frameOf never writes into a frame someone else holds.
  state->frame = std::const_pointer_cast<YUVFrame>(std::move(yuv));
  return true;
}

const RGBImage* getRGBFrame(GOPRecord& gops, int frame, float zoom) {
  auto* decoder = dynamic_cast<FrameDecoder*>(gops.decoder());
  if (!decoder) return nullptr;
  const YUVFrame* yuv = getFrame(gops, frame);
  if (!yuv) {
    decoder->currentImage.reset();
    return nullptr;
  }
  RGBImage* current = decoder->currentImage.get();
  if (zoom == 1.0f && current && current->width == yuv->width && current->height == yuv->height) {
    current->convertFrom(*yuv);  // the same size as the last image: its buffer is reused
    return current;
  }
  decoder->currentImage.reset();
  decoder->currentImage = std::make_unique<RGBImage>(*yuv, zoom);
  return decoder->currentImage.get();
}

const Macroblock* macroblockAt(const PictureHeader& picture, int row, int column) {
  const PictureState* state = pictureState(picture);
  if (!state || row < 0 || column < 0 || column >= state->mbWidth) return nullptr;
  return state->macroblock(row * state->mbWidth + column);
}

int printMacroblock(GOPRecord& gops, int frame, int row, int column, std::ostream& out) {
  PictureHeader* picture = gops.getPicture(frame, PictureRead::Macroblocks);
  if (!picture) return -1;
  const PictureState* state = pictureState(*picture);
  const int mbWidth = state ? state->mbWidth : 0;
  const long index = long(row) * mbWidth + column;
  const Macroblock* mb =
      (state && row >= 0 && column >= 0) ? state->macroblock(int(index)) : nullptr;
  if (!mb || index != long(int(index))) {
    pushError("Macroblock out of range");
    return -2;
  }
  mb->print(out);
  return 0;
}

}  // namespace cinelle
