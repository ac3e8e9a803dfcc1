#include "GopPictures.h"

#include "StartCode.h"

namespace cinelle {

namespace {

// The reference pictures met so far in a GOP, for working out what each
// picture is predicted from.
class References {
 public:
  explicit References(const GOPHeader& gop) : gopFirst_(gop.range.first) {}

  // The frame the next I or P frame's first field leans on: the newer
  // anchor, or before the first I of the fill the frame before the GOP.
  int anchorBefore(const GOPHeader& gop) const {
    if (seenI_) return newer_;
    return gop.range.first > 0 ? gop.range.first - 1 : 0;
  }

  void assign(PictureHeader& p) {
    const int frame = p.frame();
    switch (p.type) {
      case kIPicture:
        p.forwardRef = p.backwardRef = 0;
        if (!seenI_) {
          older_ = newer_ = frame;
          seenI_ = true;
        } else {
          older_ = newer_;
          newer_ = frame;
        }
        break;
      case kPPicture:
        p.forwardRef = newer_;
        p.backwardRef = 0;
        older_ = newer_;
        newer_ = frame;
        break;
      case kBPicture:
        if (older_ == newer_ && gopFirst_ != 0)
          p.forwardRef = gopFirst_ - 1;  // leading B picture of an open GOP
        else
          p.forwardRef = older_;
        p.backwardRef = newer_;
        break;
      default:
        break;
    }
  }

 private:
  const int gopFirst_;
  int newer_ = 0, older_ = 0;
  bool seenI_ = false;
};

// The picture list of frame's GOP, read through the index's reader.
std::vector<PictureHeader> picturesOf(MovieIndex& index, const GOPHeader* gop) {
  if (!gop || !index.stream()) return {};
  return readGopPictures(*gop, *index.stream());
}

}  // namespace

namespace {

// Whether p is the second field of the pair that first begins: the other
// parity, the same temporal reference.
bool completesPair(const PictureHeader& first, const PictureHeader& p) {
  return p.isField() && p.pictureStructure != first.pictureStructure &&
         p.temporalReference == first.temporalReference;
}

// Gives a second field its frame's references. The second field of an I
// frame may be a P field: it leans on the anchor frame before the frame.
void assignSecondField(PictureHeader& p, const PictureHeader& first, int anchorBefore) {
  p.forwardRef = first.forwardRef;
  p.backwardRef = first.backwardRef;
  if (first.type == kIPicture && p.type == kPPicture) p.forwardRef = anchorBefore;
}

// Lays the matrices an extension loads over those in force.
void loadOver(QuantMatrixExtension& inForce, const QuantMatrixExtension& q) {
  if (!q.present) return;
  inForce.present = true;
  if (q.loadIntra) {
    inForce.loadIntra = true;
    inForce.intra = q.intra;
  }
  if (q.loadNonIntra) {
    inForce.loadNonIntra = true;
    inForce.nonIntra = q.nonIntra;
  }
  if (q.loadChromaIntra) {
    inForce.loadChromaIntra = true;
    inForce.chromaIntra = q.chromaIntra;
  }
  if (q.loadChromaNonIntra) {
    inForce.loadChromaNonIntra = true;
    inForce.chromaNonIntra = q.chromaNonIntra;
  }
}

// Gives each picture the picture-level matrices in force, carried along the
// GOP in stream order.
void carryMatrices(std::vector<PictureHeader>& pictures) {
  QuantMatrixExtension inForce;
  for (PictureHeader& p : pictures) {
    loadOver(inForce, p.quantMatrices);
    p.matricesInForce = inForce;
  }
}

}  // namespace

std::vector<PictureHeader> readGopPictures(const GOPHeader& gop, DemuxRdBitStream& r) {
  std::vector<PictureHeader> pictures;
  if (!r.seek(gop.pos)) return pictures;
  r.skip(1);
  const int count = gop.range.last - gop.range.first + 1;
  References references(gop);
  int frames = 0;        // whole frames read: frame pictures and field pairs
  long openField = -1;   // index of a first field still waiting for its partner
  int anchorBefore = 0;  // the anchor frame before the open field's frame
  while (frames < count && !r.eof()) {
    const int c = r.nextStartCode();
    if (c == StartCode::Extension || c == StartCode::UserData ||
        (c >= StartCode::FirstSlice && c <= StartCode::LastSlice))
      continue;
    if (c != StartCode::Picture) break;
    r.ungetc(c);
    PictureHeader& p = pictures.emplace_back(0, 0, r.position());
    p.gop = &gop;
    p.sequence = gop.sequence;
    p.readHeader(r);
    const int frame = gop.range.first + p.temporalReference;
    p.range = {frame, frame};
    if (openField >= 0 && completesPair(pictures[size_t(openField)], p)) {
      PictureHeader& first = pictures[size_t(openField)];
      first.firstField = true;
      p.secondField = true;
      assignSecondField(p, first, anchorBefore);
      openField = -1;
      ++frames;
      continue;
    }
    anchorBefore = references.anchorBefore(gop);
    references.assign(p);
    if (p.isField())
      openField = long(pictures.size()) - 1;
    else
      ++frames;
  }
  carryMatrices(pictures);
  return pictures;
}

std::optional<PictureHeader> pictureAt(MovieIndex& index, int frame) {
  const GOPHeader* gop = index.gops.getGOP(frame);
  for (PictureHeader& p : picturesOf(index, gop))
    if (p.frame() == frame) return std::move(p);
  return std::nullopt;
}

int nextIFrame(MovieIndex& index, int frame) {
  const GOPHeader* gop = index.gops.getGOP(frame);
  if (!gop) return -1;
  for (const PictureHeader& p : picturesOf(index, gop))
    if (p.type == kIPicture && p.frame() >= frame) return p.frame();
  const GOPHeader* after = index.gops.getGOP(gop->range.last + 1);
  for (const PictureHeader& p : picturesOf(index, after))
    if (p.type == kIPicture) return p.frame();
  return -1;
}

int prevIFrame(MovieIndex& index, int frame) {
  const GOPHeader* gop = index.gops.getGOP(frame);
  if (!gop) return -1;
  int found = -1;
  for (const PictureHeader& p : picturesOf(index, gop))
    if (p.type == kIPicture && p.frame() <= frame) found = p.frame();
  if (found >= 0 || gop->range.first == 0) return found;
  for (const PictureHeader& p : picturesOf(index, index.gops.getGOP(gop->range.first - 1)))
    if (p.type == kIPicture) found = p.frame();
  return found;
}

int frameFromOffset(MovieIndex& index, StreamPos target, int startFrame) {
  for (const GOPHeader* gop = index.gops.getGOP(startFrame); gop; gop = index.gops.nextGOP(gop))
    for (const PictureHeader& p : picturesOf(index, gop))
      if (p.pos.sum() >= target.sum()) return p.frame();
  return -1;
}

}  // namespace cinelle
