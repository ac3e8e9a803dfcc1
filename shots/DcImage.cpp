/*
 * Builds DC images of pictures on demand and computes the measures the detectors take from them.
 * build resolves a frame's forward and backward references by recursing on them first, holding
 * each reference's slot so that later allocations cannot overwrite it. It then turns the picture's
 * macroblock records into grid macroblocks and passes them to buildDcPlanes; field pairs go
 * through buildFields, which builds each field against field views of the references and joins the
 * two. The four slots form a ring shared by every call: cursor_ marks the slot last found or
 * filled, tag_ the frame in each slot and held_ its hold count.
 */
#include "DcImage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Decoder.h"
#include "Picture.h"

namespace cinelle {
namespace {

// Reference chains are short in sound streams (back to the GOP's I picture,
// at most one GOP further for leading B pictures); damaged temporal
// references can make them long, so the recursion is bounded.
constexpr int kMaxDepth = 2048;

// A state is used only when its record array exists and exactly covers its macroblock grid, so
// indexing by row and column stays inside it.
bool usable(const PictureState* state) {
  return state && state->macroblocks && state->mbCount > 0 &&
         state->mbWidth * state->mbHeight == state->mbCount;
}

// The macroblocks of a picture's records on the grid, as the DC builder
// reads them for DC images: every macroblock counts as read (one lost with
// a damaged slice gives what its record holds), a skipped P macroblock is a
// copy of the forward reference, and macroblocks outside the picture (a
// picture larger than the grid's) are zero.
void gridMacroblocks(const PictureState& state, const PictureHeader& picture, int mbColumns,
                     int mbRows, std::vector<DcMacroblock>& mbs) {
  // Cells the records do not reach stay read and intra, so they are built from their DC values
  // alone rather than as lost macroblocks.
  DcMacroblock zero;
  zero.read = zero.intra = true;
  mbs.assign(size_t(mbColumns) * size_t(mbRows), zero);
  const int type = picture.type;
  // Full-pel vectors count whole pels; doubling brings them to half pels, so a full-pel forward
  // vector of 3 is stored as 6.
  const int fScale = picture.fullPelForward ? 2 : 1, bScale = picture.fullPelBackward ? 2 : 1;
  const SliceCoding coding = SliceCoding::of(picture, state.mbWidth, state.mbHeight);
  // Only the overlap of the grid and the records is copied, so a picture wider than the grid loses
  // its right columns.
  const int width = std::min(mbColumns, state.mbWidth);
  // A field picture's records fill the first half of the frame's rows.
  const int height = std::min(mbRows, coding.mpeg2 ? coding.mbHeight : state.mbHeight);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Records are indexed with the picture's own width, the output with the grid's.
      const Macroblock& mb = state.macroblocks[size_t(y) * size_t(state.mbWidth) + size_t(x)];
      DcMacroblock& d = mbs[size_t(y) * size_t(mbColumns) + size_t(x)];
      // A skipped P macroblock gets no vectors or DC here, because predict copies the forward
      // reference's values for it.
      if (type == kPPicture && mb.skipped) {
        d.intra = false;
        d.skipped = true;
        continue;
      }
      d.intra = type == kIPicture || mb.intra;
      d.forward = mb.motionForward;
      d.backward = mb.motionBackward;
      // Coefficient 0 of each of the six blocks (four luminance, then Cb and Cr) is its DC term.
      for (int b = 0; b < 6; ++b) d.dc[b] = mb.blocks[b].coefficients[0];
      // MPEG-2 macroblocks take their vectors from setDcMotion2 and skip the full-pel scaling
      // below.
      if (coding.mpeg2) {
        if (!d.intra) setDcMotion2(coding, mb.motion, picture.secondField, d);
        if (mb.dctField && !mb.skipped) foldFieldDct(d.dc);
        continue;
      }
      d.vectors[0] = int16_t(mb.vectors[0] * fScale);
      d.vectors[1] = int16_t(mb.vectors[1] * fScale);
      d.vectors[2] = int16_t(mb.vectors[2] * bScale);
      d.vectors[3] = int16_t(mb.vectors[3] * bScale);
    }
}

// Whether a P field leans on the frame before its own.
bool leansOnFrameBefore(const std::vector<DcMacroblock>& mbs) {
  // Any non-intra macroblock not marked otherField predicts from the forward reference, not from
  // the first field, so the field cannot be built without that reference.
  for (const DcMacroblock& mb : mbs)
    if (!mb.intra && !mb.otherField) return true;
  return false;
}

}  // namespace

void addDcPrediction(const int32_t* ref, int columns, int rows, int x, int y, int mx, int my,
                     int32_t out[4]) {
  // Macroblock (x, y) covers DC columns 2x and 2x + 1 and rows 2y and 2y + 1, so the group of span
  // 2 starts at (2x, 2y).
  addDcGroupPredictionOf<2>(ref, columns, rows, 2 * x, 2 * y, mx, my, out);
}

DcImageSource::DcImageSource(PictureSource& pictures) : pictures_(pictures) {
  const int width = pictures.width(), height = pictures.height();
  if (width > 0 && height > 0) {
    // Rounding up counts partial macroblocks: a 720x576 picture gives 45 by 36 macroblocks, which
    // is 90 by 72 DC values. A non-positive size leaves the grid empty, and build then refuses
    // every frame.
    mbColumns_ = (width + 15) / 16;
    mbRows_ = (height + 15) / 16;
  }
  columns_ = 2 * mbColumns_;
  rows_ = 2 * mbRows_;
  for (DcPlanes& b : buffer_) b.resize(mbColumns_, mbRows_);
}

int DcImageSource::slotOf(int frame) const {
  for (int s = 0; s < kSlots; ++s)
    if (tag_[size_t(s)] == frame) return s;
  return -1;
}

void DcImageSource::holdFrame(int frame) {
  const int s = slotOf(frame);
  // Counts saturate at 255 instead of wrapping back to zero, which would free a held slot.
  if (s >= 0 && held_[size_t(s)] < 255) ++held_[size_t(s)];
}

void DcImageSource::releaseFrame(int frame) {
  const int s = slotOf(frame);
  if (s >= 0 && held_[size_t(s)] > 0) --held_[size_t(s)];
}

bool DcImageSource::holdCurrent() {
  // The stack takes at most kSlots entries; when it is full, the hold is refused and the caller
  // counts it as not taken.
  if (holdTop_ >= kSlots - 1) return false;
  // cursor_ is the slot the last build found or filled, so this holds the reference just built.
  ++held_[size_t(cursor_)];
  holdStack_[size_t(++holdTop_)] = cursor_;
  return true;
}

void DcImageSource::releaseLast() {
  if (holdTop_ < 0) return;
  // Holds are released in the reverse order of holdCurrent, each one decrementing the slot it
  // pushed.
  uint8_t& h = held_[size_t(holdStack_[size_t(holdTop_--)])];
  if (h > 0) --h;
}

DcPlanes* DcImageSource::allocate(int frame) {
  // The search starts after cursor_, so the slot just used is the last to be reused: with cursor_
  // at 3, slots 0, 1, 2 and 3 are tried in turn. Taking a slot drops whatever frame it held.
  for (int k = 1; k <= kSlots; ++k) {
    const int s = (cursor_ + k) % kSlots;
    if (held_[size_t(s)]) continue;
    tag_[size_t(s)] = frame;
    cursor_ = s;
    return &buffer_[size_t(s)];
  }
  return nullptr;
}

const int32_t* DcImageSource::dcImage(int frame) {
  const DcPlanes* planes = build(frame, 0);
  return planes ? planes->luma() : nullptr;
}

const DcPlanes* DcImageSource::build(int frame, int depth) {
  // The depth bound stops reference cycles from damaged streams; an empty grid makes every build
  // fail.
  if (valueCount() == 0 || depth > kMaxDepth) return nullptr;
  const PictureHeader* picture = pictures_.picture(frame, PictureRead::Macroblocks);
  if (!picture) return nullptr;
  // A cached frame is returned at once and becomes cursor_, so a caller's holdCurrent holds it.
  for (int k = 0; k < kSlots; ++k) {
    const int s = (cursor_ + k) % kSlots;
    if (tag_[size_t(s)] == frame) {
      cursor_ = s;
      return &buffer_[size_t(s)];
    }
  }
  if (!usable(pictureState(*picture)) || mpeg2Refusal(*picture)) return nullptr;
  const int type = picture->type;
  // Only I, P and B pictures are built.
  if (type != kIPicture && type != kPPicture && type != kBPicture) return nullptr;
  const bool fields = picture->firstField;
  const int forwardRef = picture->forwardRef, backwardRef = picture->backwardRef;
  // An I frame's second field may be a P field leaning on the frame before
  // (when there is one), or on its first field alone.
  int fieldRef = -1;
  // The second field is read as a header only; a P second field whose reference is this frame
  // itself needs no other frame.
  if (fields && type == kIPicture)
    if (const PictureHeader* second = pictures_.secondField(*picture, PictureRead::HeaderOnly);
        second && second->type == kPPicture && second->forwardRef != frame)
      fieldRef = second->forwardRef;

  // Building the references may refill the decoder's picture store, so the
  // picture is looked up again before its macroblocks are read.
  const DcPlanes* fwd = type != kIPicture ? build(forwardRef, depth + 1)
                        : fieldRef >= 0   ? build(fieldRef, depth + 1)
                                          : nullptr;
  if (type != kIPicture && !fwd) return nullptr;
  // The forward reference is held so that the backward build and the allocation below cannot take
  // its slot.
  int holds = fwd && holdCurrent() ? 1 : 0;
  const DcPlanes* bwd = nullptr;
  if (type == kBPicture) {
    bwd = build(backwardRef, depth + 1);
    if (!bwd) {
      while (holds--) releaseLast();
      return nullptr;
    }
    holds += holdCurrent() ? 1 : 0;
  }
  // allocate moves cursor_ to the new slot, so the untagging below clears this frame's slot.
  DcPlanes* out = allocate(frame);
  // The picture is looked up again only when a reference was built; otherwise the first lookup is
  // reused.
  const PictureHeader* again = !out  ? nullptr
                               : fwd ? pictures_.picture(frame, PictureRead::Macroblocks)
                                     : picture;
  const PictureState* state = again ? pictureState(*again) : nullptr;
  if (out && !usable(state)) {
    // Clearing the tag keeps a later lookup from returning this slot's planes, which were not
    // built for the frame.
    tag_[size_t(cursor_)] = -1;
    out = nullptr;
  }
  if (out && fields) {
    if (!buildFields(frame, fwd, bwd, *out)) {
      tag_[size_t(cursor_)] = -1;
      out = nullptr;
    }
  } else if (out) {
    gridMacroblocks(*state, *again, mbColumns_, mbRows_, mbs_);
    buildDcPlanes(mbs_, type, fwd, bwd, *out, DcRounding::Down);
  }
  while (holds--) releaseLast();
  return out;
}

bool DcImageSource::buildField(const PictureHeader& field, const DcPlanes* fwd, const DcPlanes* bwd,
                               const DcPlanes* firstField, DcPlanes& out) {
  const PictureState* state = pictureState(field);
  if (!usable(state)) return false;
  // A field's records fill the first half of the frame's rows, so the field is half the records'
  // height; an odd count drops the last row.
  const int rows = state->mbHeight / 2;
  gridMacroblocks(*state, field, mbColumns_, rows, mbs_);
  const int type = field.type;
  // A P field without its reference can still be built when it is the second field and all its
  // predictions use the first field.
  if (type == kPPicture && !fwd && (!firstField || leansOnFrameBefore(mbs_))) return false;
  // References are frames; dcFieldOf turns them into field views with the same height as this
  // field.
  if (fwd && type != kIPicture) dcFieldOf(*fwd, mbColumns_, rows, fieldForward_);
  if (bwd && type == kBPicture) dcFieldOf(*bwd, mbColumns_, rows, fieldBackward_);
  out.resize(mbColumns_, rows);
  buildDcPlanes(mbs_, type, fwd && type != kIPicture ? &fieldForward_ : nullptr,
                bwd && type == kBPicture ? &fieldBackward_ : nullptr, out, DcRounding::Down,
                firstField);
  return true;
}

bool DcImageSource::buildFields(int frame, const DcPlanes* fwd, const DcPlanes* bwd,
                                DcPlanes& out) {
  const PictureHeader* first = pictures_.picture(frame, PictureRead::Macroblocks);
  // The first field is built against the references alone; its planes then serve the second
  // field's otherField macroblocks.
  if (!first || !first->firstField || !buildField(*first, fwd, bwd, nullptr, fields_[0]))
    return false;
  const bool topFirst = first->pictureStructure == kTopField;
  const int type = first->type;
  const PictureHeader* second = pictures_.secondField(*first, PictureRead::Macroblocks);
  if (!second || !buildField(*second, fwd, bwd, &fields_[0], fields_[1])) return false;
  // fields_[0] is the first coded field; pictureStructure says whether it is the top one.
  joinDcFields(fields_[topFirst ? 0 : 1], fields_[topFirst ? 1 : 0], mbColumns_, mbRows_, out);
  // joinDcFields takes the type from the top field, which may be the second field, so the frame is
  // given the first field's type.
  out.type = type;
  return true;
}

MeanSpread meanAndSpread(const int32_t* image, int n) {
  // No values give a zero mean and spread.
  if (n <= 0) return {};
  // 64-bit sums: 32 bits overflow beyond about 33,000 blocks.
  int64_t sum = 0, squares = 0;
  for (int i = 0; i < n; ++i) {
    sum += image[i];
    squares += int64_t(image[i]) * image[i];
  }
  const double mean = double(sum) / n;
  // Population variance as the mean of squares minus the squared mean: values 2 and 4 give 10 - 9
  // = 1, so the spread is 1. Rounding can push it slightly below zero, hence the clamp.
  const double variance = double(squares) / n - mean * mean;
  return {float(mean), float(std::sqrt(std::max(0.0, variance)))};
}

double normalisedDifference(const int32_t* c, float meanC, float spreadC, const int32_t* a,
                            float meanA, float spreadA, int n) {
  if (n <= 0) return std::nan("");
  double total = 0;
  for (int i = 0; i < n; ++i)
    total += std::fabs((c[i] - double(meanC)) / spreadC - (a[i] - double(meanA)) / spreadA);
  return total / n;
}

int changeCount(const int32_t* a, const int32_t* b, int lo, int hi, int n, int16_t* signs,
                bool first) {
  int count = 0;
  for (int i = 0; i < n; ++i) {
    // Taking the difference in 64 bits keeps values of opposite sign near the int32 limits from
    // overflowing.
    const int64_t d = int64_t(a[i]) - b[i];
    const int16_t s = int16_t((d > 0) - (d < 0));
    const int64_t m = d < 0 ? -d : d;
    // Example: a 10, b 4, lo 5 and hi 10 give d 6 and sign 1; the block counts when first is set
    // or its previous sign was also 1.
    if (m >= lo && m <= hi && (first || s == signs[i])) ++count;
    // The sign is recorded for every block, counted or not, so the next call compares with this
    // pair's direction.
    signs[i] = s;
  }
  return count;
}

PredictionCounts predictionCounts(PictureSource& pictures, int frame) {
  PredictionCounts counts;
  const PictureHeader* picture = pictures.picture(frame, PictureRead::Macroblocks);
  // Both fields of a field pair count (a field's records fill half the rows).
  for (int field = 0; picture && field < 2; ++field) {
    const PictureState* state = pictureState(*picture);
    // An unreadable field returns what was counted so far.
    if (!state || !state->macroblocks) return counts;
    for (int i = 0; i < state->mbCount; ++i) {
      const Macroblock& mb = state->macroblocks[size_t(i)];
      if (mb.intra) continue;
      // The motion flags count as 0 or 1; a macroblock with both counts once in each direction.
      counts.forward += mb.motionForward;
      counts.backward += mb.motionBackward;
    }
    picture =
        picture->firstField ? pictures.secondField(*picture, PictureRead::Macroblocks) : nullptr;
  }
  return counts;
}

}  // namespace cinelle
