#include "GopPictures.h"

#include "StartCode.h"

namespace cinelle {

namespace {

// The reference pictures met so far in a GOP, for working out what each
// picture is predicted from.
class References {
 public:
  explicit References(const GOPHeader& gop) : gopFirst_(gop.range.first) {}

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

std::vector<PictureHeader> readGopPictures(const GOPHeader& gop, DemuxRdBitStream& r) {
  std::vector<PictureHeader> pictures;
  if (!r.seek(gop.pos)) return pictures;
  r.skip(1);
  const int count = gop.range.last - gop.range.first + 1;
  References references(gop);
  while (static_cast<int>(pictures.size()) < count && !r.eof()) {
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
    references.assign(p);
  }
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
