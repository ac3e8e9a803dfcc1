/*
 * Decodes pictures on demand by recursing through reconstruct. A picture's forward and backward
 * references are reconstructed first, each one level deeper and cut off past kMaxDepth; then the
 * picture itself is decoded, and for a field picture its second field goes into the same frame.
 * Frames live in the store's per-picture state, and a Hold pins a picture's GOP so a frame pointer
 * survives while further pictures are read. The reconstructing flag turns a reference cycle into a
 * nullptr result instead of endless recursion. MPEG-2 pictures that cannot be decoded are stopped
 * before any work, with their reason pushed.
 */
#include "Decoder.h"

#include <algorithm>

#include "DirectDecode.h"
#include "ErrorList.h"
#include "Reconstruct.h"

namespace cinelle {

namespace {

// Deepest reference recursion followed: the pictures of two stored GOPs (at
// most 1024 each), with room to spare.
constexpr int kMaxDepth = 2100;

}  // namespace

// The frame of a reference picture, its GOP held while the caller decodes
// further references; nullptr when it cannot be decoded.
const YUVFrame* FrameDecoder::reference(int n, int depth, PictureStore::Hold& hold) {
  PictureHeader* picture = reconstruct(n, depth);
  PictureState* state = picture ? codedPictureState(*picture) : nullptr;
  if (!state || !state->frame) return nullptr;
  // The hold keeps this reference's GOP in the store while the other reference is decoded, so the
  // returned pointer is not dropped by the next reconstruct; on failure the caller's hold stays
  // empty.
  hold = PictureStore::Hold(store_, picture);
  return state->frame.get();
}

const char* mpeg2Refusal(const PictureHeader& picture) {
  const SequenceHeader* seq = picture.sequence;
  // Pictures with no sequence, or outside MPEG-2, are never refused. Checks run in order and the
  // first match names the reason, so a scalable 4:2:2 picture reports scalability.
  if (!seq || !seq->mpeg2) return nullptr;
  if (seq->scalable() || picture.scalable()) return kMpeg2ScalableRefusal;
  if (seq->chromaFormat == kChroma422) return kMpeg2ChromaRefusal;
  // Any format other than 4:2:0 and 4:2:2 gets the 4:4:4 message.
  if (seq->chromaFormat != kChroma420) return kMpeg2Chroma444Refusal;
  if (!picture.hasCodingExtension) return kMpeg2NoCodingExtension;
  if (picture.pictureStructure < kTopField || picture.pictureStructure > kFramePicture)
    return kMpeg2ReservedStructure;
  // MPEG-2 has no D pictures, and type 0 is forbidden: the two walks would draw them apart.
  if (picture.type != kIPicture && picture.type != kPPicture && picture.type != kBPicture)
    return kMpeg2PictureType;
  if (picture.matricesUnknown) return kMpeg2CarriedMatrices;
  return nullptr;
}

// Decodes a picture after its reference frames.
void FrameDecoder::decodeWithReferences(PictureHeader& picture, int depth) {
  // Both holds live until decodePicture returns, keeping both reference frames pinned while it
  // reads them.
  PictureStore::Hold forwardHold, backwardHold;
  const YUVFrame* forward = nullptr;
  const YUVFrame* backward = nullptr;
  if (picture.type == kPPicture || picture.type == kBPicture)
    forward = reference(picture.forwardRef, depth + 1, forwardHold);
  if (picture.type == kBPicture) backward = reference(picture.backwardRef, depth + 1, backwardHold);
  decodePicture(picture, forward, backward);
}

// The second field of a field pair, decoded into the first field's frame;
// a field without its partner has its lines repeated into the other
// field's.
void FrameDecoder::decodeSecondField(PictureHeader& first, int depth) {
  PictureState* firstState = codedPictureState(first);
  if (!firstState || !firstState->frame) return;
  PictureHeader* second = store_.secondField(first, PictureRead::Macroblocks);
  PictureState* state = second ? codedPictureState(*second) : nullptr;
  // A missing, refused or differently sized second field leaves only the first field drawn, so its
  // lines are repeated into the other field.
  if (!state || state->mbCount != firstState->mbCount || mpeg2Refusal(*second)) {
    repeatField(*firstState->frame, first.pictureStructure == kBottomField);
    return;
  }
  // The second field borrows the first field's frame only while it decodes; resetting afterwards
  // leaves the frame owned by the first field's state alone.
  state->frame = firstState->frame;
  state->drawsIntoFirstField = true;
  decodeWithReferences(*second, depth);
  state->drawsIntoFirstField = false;
  state->frame.reset();
}

PictureHeader* FrameDecoder::reconstruct(int n, int depth) {
  // Each reference step adds one to depth, so an over-long chain yields nullptr rather than
  // unbounded recursion.
  if (depth > kMaxDepth) return nullptr;
  PictureHeader* picture = store_.picture(n, PictureRead::Macroblocks);
  if (const char* refusal = picture ? mpeg2Refusal(*picture) : nullptr) {
    pushError(refusal);  // no picture beats a wrong one
    return nullptr;
  }
  PictureState* state = picture ? codedPictureState(*picture) : nullptr;
  if (!state) return nullptr;
  // A frame already present, whether decoded earlier or adopted, is returned as is.
  if (state->frame) return picture;
  // The flag is still set when a reference chain leads back to this picture, and that cycle yields
  // nullptr.
  if (state->reconstructing || state->mbCount == 0) return nullptr;
  state->reconstructing = true;
  const PictureStore::Hold self(store_, picture);
  decodeWithReferences(*picture, depth);
  if (picture->isField() && state->frame) decodeSecondField(*picture, depth);
  state->reconstructing = false;
  // decodePicture's result is ignored; success means a frame now exists.
  return state->frame ? picture : nullptr;
}

const YUVFrame* FrameDecoder::frame(int n) {
  PictureHeader* picture = reconstruct(n, 0);
  PictureState* state = picture ? codedPictureState(*picture) : nullptr;
  return state ? state->frame.get() : nullptr;
}

std::shared_ptr<const YUVFrame> FrameDecoder::keepFrame(int n) {
  PictureHeader* picture = reconstruct(n, 0);
  PictureState* state = picture ? codedPictureState(*picture) : nullptr;
  if (!state) return nullptr;
  // A non-null picture from reconstruct always has a frame. Moving out a B frame empties the
  // state, so asking again decodes again, while a reference frame is shared.
  if (picture->type == kBPicture) return std::move(state->frame);
  return state->frame;
}

bool FrameDecoder::adoptFrame(int n, std::shared_ptr<const YUVFrame> yuv) {
  PictureHeader* picture = store_.picture(n, PictureRead::Macroblocks);
  PictureState* state = picture ? codedPictureState(*picture) : nullptr;
  // The planes must match the macroblock grid: 45 by 30 macroblocks needs 720 by 480.
  if (!state || state->frame || !yuv || yuv->width != state->mbWidth * 16 ||
      yuv->height != state->mbHeight * 16)
    return false;
  // frameOf never writes into a frame someone else holds.
  state->frame = std::const_pointer_cast<YUVFrame>(std::move(yuv));
  return true;
}

const RGBImage* FrameDecoder::rgbFrame(int n, float zoom) {
  const YUVFrame* yuv = frame(n);
  if (!yuv) {
    currentImage_.reset();
    return nullptr;
  }
  const auto [shownWidth, shownHeight] = shownSize(n, *yuv);
  if (shownWidth != yuv->width || shownHeight != yuv->height) {
    currentImage_.reset();
    currentImage_ = std::make_unique<RGBImage>(*yuv, zoom, shownWidth, shownHeight, range_);
    return currentImage_.get();
  }
  RGBImage* current = currentImage_.get();
  if (zoom == 1.0f && current && current->width == yuv->width && current->height == yuv->height) {
    current->range = range_;
    current->convertFrom(*yuv);  // the same size as the last image: its buffer is reused
    return current;
  }
  // Resetting first frees the old image before the new one is allocated.
  currentImage_.reset();
  currentImage_ = std::make_unique<RGBImage>(*yuv, zoom, range_);
  return currentImage_.get();
}

std::pair<int, int> FrameDecoder::shownSize(int n, const YUVFrame& yuv) {
  const PictureHeader* picture = store_.picture(n, PictureRead::HeaderOnly);
  const SequenceHeader* seq = picture ? picture->sequence : nullptr;
  if (!seq || seq->shownWidth() <= 0 || seq->shownHeight() <= 0) return {yuv.width, yuv.height};
  // A shown width of 720 on 704-wide planes gives 704.
  return {std::min(seq->shownWidth(), yuv.width), std::min(seq->shownHeight(), yuv.height)};
}

const Macroblock* macroblockAt(const PictureHeader& picture, int row, int column) {
  const PictureState* state = pictureState(picture);
  // Checking the column stops wrapping: with mbWidth 22, row 1 column 22 would be index 44, which
  // is row 2 column 0.
  if (!state || row < 0 || column < 0 || column >= state->mbWidth) return nullptr;
  return state->macroblock(row * state->mbWidth + column);
}

int FrameDecoder::printMacroblock(int n, int row, int column, std::ostream& out) {
  PictureHeader* picture = store_.picture(n, PictureRead::Macroblocks);
  if (!picture) return -1;
  const PictureState* state = pictureState(*picture);
  const int mbWidth = state ? state->mbWidth : 0;
  // In long, a product such as row 50,000,000 times 45 is compared after narrowing, and any index
  // that changes when narrowed to int is rejected below.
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
