#include "GopPictures.h"

#include <algorithm>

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

namespace {

// Pictures whose temporal reference was damaged take the GOP's frames that
// no other picture has, in stream order; a picture for which none is left
// keeps its place in the stream.
void placeDamaged(std::vector<PictureHeader>& pictures, const GOPHeader& gop,
                  const std::vector<size_t>& damaged) {
  if (damaged.empty()) return;
  std::vector<bool> taken(size_t(gop.range.last - gop.range.first + 1), false);
  for (size_t i = 0; i < pictures.size(); ++i) {
    const int offset = pictures[i].frame() - gop.range.first;
    if (std::find(damaged.begin(), damaged.end(), i) == damaged.end() && offset >= 0 &&
        size_t(offset) < taken.size())
      taken[size_t(offset)] = true;
  }
  size_t free = 0;
  for (size_t i : damaged) {
    while (free < taken.size() && taken[free]) ++free;
    if (free == taken.size()) break;
    taken[free] = true;
    pictures[i].range = {gop.range.first + int(free), gop.range.first + int(free)};
    if (i + 1 < pictures.size() && pictures[i + 1].secondField)
      pictures[i + 1].range = pictures[i].range;
  }
}

}  // namespace

// Gives each picture the frames it is predicted from, in stream order.
void assignReferences(std::vector<PictureHeader>& pictures, const GOPHeader& gop) {
  References references(gop);
  int anchorBefore = 0;  // the anchor frame before the current frame
  size_t first = 0;      // the first field of the current frame
  for (size_t i = 0; i < pictures.size(); ++i) {
    PictureHeader& p = pictures[i];
    if (p.secondField) {
      assignSecondField(p, pictures[first], anchorBefore);
      continue;
    }
    anchorBefore = references.anchorBefore(gop);
    references.assign(p);
    first = i;
  }
}

std::vector<PictureHeader> readGopPictures(const GOPHeader& gop, DemuxRdBitStream& r) {
  std::vector<PictureHeader> pictures;
  if (!r.seek(gop.pos)) return pictures;
  r.skip(1);
  const int count = gop.range.last - gop.range.first + 1;
  int frames = 0;               // whole frames read: frame pictures and field pairs
  long openField = -1;          // index of a first field still waiting for its partner
  std::vector<size_t> damaged;  // pictures of an impossible temporal reference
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
    if (openField >= 0 && completesPair(pictures[size_t(openField)], p)) {
      PictureHeader& first = pictures[size_t(openField)];
      first.firstField = true;
      p.secondField = true;
      p.range = first.range;
      openField = -1;
      ++frames;
      continue;
    }
    const GopPlace place = placeInGop(frames, p.temporalReference);
    if (place.damaged) damaged.push_back(pictures.size() - 1);
    p.range = {gop.range.first + place.offset, gop.range.first + place.offset};
    if (p.isField())
      openField = long(pictures.size()) - 1;
    else
      ++frames;
  }
  placeDamaged(pictures, gop, damaged);
  assignReferences(pictures, gop);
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
