#include "DcFrames.h"

#include <algorithm>

#include "DcImage.h"
#include "Decoder.h"
#include "ErrorList.h"

namespace cinelle {
namespace {

// A picture counts as damaged when more of its macroblocks than this
// fraction (in thousandths) were lost.
constexpr int kLostPerMille = 5;

void copyGroup(const DcPlanes& from, int x, int y, int32_t luma[4], int32_t chroma[2]) {
  const int columns = 2 * from.mbWidth;
  const size_t at = size_t(2 * y) * size_t(columns) + size_t(2 * x);
  luma[0] = from.luma()[at];
  luma[1] = from.luma()[at + 1];
  luma[2] = from.luma()[at + size_t(columns)];
  luma[3] = from.luma()[at + size_t(columns) + 1];
  const size_t c = size_t(y) * size_t(from.mbWidth) + size_t(x);
  chroma[0] = from.cb()[c];
  chroma[1] = from.cr()[c];
}

// Adds the prediction of macroblock (x, y) from planes p with a luminance
// vector (mx, my) in half pels; chrominance vectors are half of it.
void addPrediction(const DcPlanes& p, int x, int y, int mx, int my, int32_t luma[4],
                   int32_t chroma[2]) {
  addDcGroupPredictionOf<2>(p.luma(), 2 * p.mbWidth, 2 * p.mbHeight, 2 * x, 2 * y, mx, my, luma);
  addDcGroupPredictionOf<1>(p.cb(), p.mbWidth, p.mbHeight, x, y, mx / 2, my / 2, &chroma[0]);
  addDcGroupPredictionOf<1>(p.cr(), p.mbWidth, p.mbHeight, x, y, mx / 2, my / 2, &chroma[1]);
}

void predict(const DcMacroblock& mb, int type, const DcPlanes* forward, const DcPlanes* backward,
             int x, int y, int32_t luma[4], int32_t chroma[2]) {
  const bool useForward = type == kPPicture || mb.forward || !mb.backward;
  const bool useBackward = type == kBPicture && (mb.backward || !mb.forward);
  if (type == kPPicture && mb.skipped) {
    if (forward) copyGroup(*forward, x, y, luma, chroma);
    return;
  }
  int count = 0;
  if (useForward && forward) {
    addPrediction(*forward, x, y, mb.vectors[0], mb.vectors[1], luma, chroma);
    ++count;
  }
  if (useBackward && backward) {
    addPrediction(*backward, x, y, mb.vectors[2], mb.vectors[3], luma, chroma);
    ++count;
  }
  if (count == 2) {
    for (int b = 0; b < 4; ++b) luma[b] >>= 1;
    chroma[0] >>= 1;
    chroma[1] >>= 1;
  }
}

}  // namespace

void buildDcPlanes(const std::vector<DcMacroblock>& mbs, int type, const DcPlanes* forward,
                   const DcPlanes* backward, DcPlanes& out) {
  const int w = out.mbWidth, h = out.mbHeight;
  if (forward && (forward->mbWidth != w || forward->mbHeight != h)) forward = nullptr;
  if (backward && (backward->mbWidth != w || backward->mbHeight != h)) backward = nullptr;
  const int columns = 2 * w;
  int32_t* luma = out.values.data();
  int32_t* cb = luma + out.lumaCount();
  int32_t* cr = cb + out.chromaCount();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const DcMacroblock& mb = mbs[size_t(y) * size_t(w) + size_t(x)];
      int32_t l[4] = {0, 0, 0, 0}, c[2] = {0, 0};
      if (!mb.read) {
        if (forward) {
          copyGroup(*forward, x, y, l, c);
        } else {
          std::fill(l, l + 4, 128);
          c[0] = c[1] = 128;
        }
      } else if (mb.intra) {
        for (int b = 0; b < 4; ++b) l[b] = mb.dc[b];
        c[0] = mb.dc[4];
        c[1] = mb.dc[5];
      } else {
        predict(mb, type, forward, backward, x, y, l, c);
        for (int b = 0; b < 4; ++b) l[b] += mb.dc[b];
        c[0] += mb.dc[4];
        c[1] += mb.dc[5];
      }
      const size_t at = size_t(2 * y) * size_t(columns) + size_t(2 * x);
      luma[at] = l[0];
      luma[at + 1] = l[1];
      luma[at + size_t(columns)] = l[2];
      luma[at + size_t(columns) + 1] = l[3];
      cb[size_t(y) * size_t(w) + size_t(x)] = c[0];
      cr[size_t(y) * size_t(w) + size_t(x)] = c[1];
    }
}

const DcFrameScan::Reference* DcFrameScan::reference(int frame) const {
  if (frame < 0) return nullptr;
  for (const Reference& r : references_)
    if (r.frame == frame) return &r;
  return nullptr;
}

void DcFrameScan::keepReference(int frame, bool trusted, const DcPlanes& planes) {
  Reference& r = references_[size_t(nextReference_)];
  nextReference_ = (nextReference_ + 1) % int(references_.size());
  r.frame = frame;
  r.trusted = trusted;
  r.planes = planes;
}

void DcFrameScan::noteDamage(int frame) {
  ++damaged_;
  if (firstDamaged_ < 0 || frame < firstDamaged_) firstDamaged_ = frame;
  lastDamaged_ = std::max(lastDamaged_, frame);
}

bool DcFrameScan::run(const Sink& sink, ProgressCallback callback, void* callbackData,
                      int frequency) {
  GOPRecord& gops = movie_.gops;
  DemuxRdBitStream* stream = movie_.stream();
  const int frames = movie_.nFrames();
  const SequenceHeader* sequence = movie_.firstSequence();
  const int mbWidth = sequence ? sequence->codedWidth / 16 : 0,
            mbHeight = sequence ? sequence->codedHeight / 16 : 0;
  std::vector<uint8_t> bytes;
  std::vector<DcMacroblock> mbs;
  std::vector<DcPlanes> gopPlanes;
  std::vector<signed char> state;  // per frame of the GOP: 0 none, 1 trusted, -1 untrusted
  int next = 0;                    // the next frame to hand to the sink

  // Hands frames up to `upTo` to the sink; frames that were not built are
  // unavailable.
  auto deliver = [&](int gopFirst, int upTo) {
    for (; next <= upTo && next < frames; ++next) {
      if (callback && frequency > 0 && next % frequency == 0 && callback(callbackData, next) != 0)
        return false;
      const int k = next - gopFirst;
      const bool built = k >= 0 && k < int(state.size()) && state[size_t(k)] == 1;
      if (!built && (k < 0 || k >= int(state.size()) || state[size_t(k)] == 0)) noteDamage(next);
      if (!sink(next, built ? &gopPlanes[size_t(k)] : nullptr)) return false;
    }
    return true;
  };

  for (const GOPHeader* gop = gops.getGOP(0); gop && next < frames; gop = gops.nextGOP(gop)) {
    const int first = gop->range.first, last = std::min(gop->range.last, frames - 1);
    if (last < next) continue;
    const int count = last - first + 1;
    if (count <= 0 || count > 4096) continue;
    if (int(gopPlanes.size()) < count) gopPlanes.resize(size_t(count));
    state.assign(size_t(count), 0);
    GOPRecord::PictureCache* cache = gops.fillCache(gop);
    const size_t pictures = cache ? cache->pictures.size() : 0;
    for (size_t i = 0; i < pictures; ++i) {
      const PictureHeader& p = cache->pictures[i];
      const int k = p.frame() - first;
      if (k < 0 || k >= count) continue;
      const DcPictureCoding coding = DcPictureCoding::of(p);
      if (coding.mbWidth != mbWidth || coding.mbHeight != mbHeight || mbWidth == 0 ||
          (coding.type != kIPicture && coding.type != kPPicture && coding.type != kBPicture))
        continue;
      if (!stream->seek(p.pos)) continue;
      stream->skip(5);
      const size_t size = gatherPicture(*stream, bytes);
      const int read = scanDcPicture(coding, bytes.data(), size, mbs);
      const bool damaged =
          long(mbWidth) * mbHeight - read > long(mbWidth) * mbHeight * kLostPerMille / 1000;

      const Reference* forward = coding.type == kIPicture ? nullptr : reference(p.forwardRef);
      const Reference* backward = coding.type == kBPicture ? reference(p.backwardRef) : nullptr;
      bool trusted = !damaged;
      if (coding.type != kIPicture && (!forward || !forward->trusted)) trusted = false;
      if (coding.type == kBPicture && (!backward || !backward->trusted)) trusted = false;
      DcPlanes& out = gopPlanes[size_t(k)];
      out.resize(mbWidth, mbHeight);
      out.type = coding.type;
      buildDcPlanes(mbs, coding.type, forward ? &forward->planes : nullptr,
                    backward ? &backward->planes : nullptr, out);
      state[size_t(k)] = trusted ? 1 : -1;
      if (damaged) noteDamage(p.frame());
      if (coding.type != kBPicture) keepReference(p.frame(), trusted, out);
    }
    if (!deliver(first, last)) return false;
  }
  state.clear();
  return deliver(0, frames - 1);
}

}  // namespace cinelle
