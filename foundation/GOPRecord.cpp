#include "GOPRecord.h"

#include "StartCode.h"

namespace cinelle {
namespace {

bool contains(const GOPHeader* gop, int frame) {
  return gop && frame >= gop->range.first && frame <= gop->range.last;
}

}  // namespace

int GOPRecord::addPicture(int temporalReference) {
  GOPHeader& gop = entries.back();
  const int frame = temporalReference + gop.range.first;
  if (frame > gop.range.last) {
    gop.range.last = frame;
    last = frame;
  }
  return frame;
}

int GOPRecord::cacheOf(const PictureHeader* picture) const {
  for (int i = 0; i < 2; ++i) {
    const auto& pics = caches_[i].pictures;
    if (!pics.empty() && picture >= pics.data() && picture < pics.data() + pics.size()) return i;
  }
  return -1;
}

void GOPRecord::holdCache(const PictureHeader* picture, bool hold) {
  const int i = cacheOf(picture);
  if (i < 0) return;
  holds_[i] += hold ? 1 : -1;
  if (holds_[i] < 0) holds_[i] = 0;
}

bool GOPRecord::isCached(int frame) const {
  return contains(caches_[0].gop, frame) || contains(caches_[1].gop, frame);
}

void GOPRecord::clearCaches() {
  for (auto& c : caches_) {
    c.gop = nullptr;
    c.pictures.clear();
  }
  holds_ = {0, 0};
  current_ = 0;
}

GOPRecord::PictureCache* GOPRecord::fillCache(int frame) {
  if (contains(caches_[current_].gop, frame)) return &caches_[current_];
  if (contains(caches_[1 - current_].gop, frame)) {
    current_ = 1 - current_;
    return &caches_[current_];
  }
  return fillCache(getGOP(frame));
}

GOPRecord::PictureCache* GOPRecord::fillCache(const GOPHeader* gop) {
  if (!gop || !stream) return nullptr;
  if (caches_[current_].gop == gop) return &caches_[current_];
  if (caches_[1 - current_].gop == gop) {
    current_ = 1 - current_;
    return &caches_[current_];
  }
  int target = 1 - current_;
  if (holds_[target] > 0) {
    if (holds_[current_] > 0) return nullptr;  // both caches are in use
    target = current_;
  }
  current_ = target;
  PictureCache& cache = caches_[target];
  cache.gop = gop;
  cache.pictures.clear();

  if (!stream->seek(gop->pos)) return &cache;
  stream->skip(1);

  const int count = gop->range.last - gop->range.first + 1;
  int newer = 0, older = 0;
  bool seenI = false;
  while (static_cast<int>(cache.pictures.size()) < count && !stream->eof()) {
    const int c = stream->nextStartCode();
    if (c == StartCode::Extension || c == StartCode::UserData ||
        (c >= StartCode::FirstSlice && c <= StartCode::LastSlice))
      continue;
    if (c != StartCode::Picture) break;
    stream->ungetc(c);
    PictureHeader p(0, 0, stream->position());
    p.gop = gop;
    p.sequence = gop->sequence;
    p.readHeader(*stream);
    const int frame = gop->range.first + p.temporalReference;
    p.range = {frame, frame};
    switch (p.type) {
      case kIPicture:
        p.forwardRef = p.backwardRef = 0;
        if (!seenI) {
          older = newer = frame;
          seenI = true;
        } else {
          older = newer;
          newer = frame;
        }
        break;
      case kPPicture:
        p.forwardRef = newer;
        p.backwardRef = 0;
        older = newer;
        newer = frame;
        break;
      case kBPicture:
        if (older == newer && gop->range.first != 0)
          p.forwardRef = gop->range.first - 1;  // leading B picture of an open GOP
        else
          p.forwardRef = older;
        p.backwardRef = newer;
        break;
      default:
        break;
    }
    cache.pictures.push_back(std::move(p));
  }
  return &cache;
}

void GOPRecord::ensureDecoded(PictureHeader& picture) {
  if (picture.macroblocksRead || !decoder_ || !stream) return;
  if (!stream->seek(picture.pos)) return;
  stream->skip(5);
  decoder_->decodeMacroblocks(picture, *stream);
  picture.macroblocksRead = true;
}

PictureHeader* GOPRecord::getPicture(int frame, PictureRead read) {
  PictureCache* cache = fillCache(frame);
  if (!cache || !cache->gop) return nullptr;
  const int tr = frame - cache->gop->range.first;
  for (auto& p : cache->pictures) {
    if (p.temporalReference == tr) {
      if (read == PictureRead::Macroblocks) ensureDecoded(p);
      return &p;
    }
  }
  return nullptr;
}

PictureHeader* GOPRecord::gopPicture(const GOPHeader* gop, int i) {
  PictureCache* cache = fillCache(gop);
  if (!cache || i < 0 || i >= static_cast<int>(cache->pictures.size())) return nullptr;
  return &cache->pictures[i];
}

PictureHeader* GOPRecord::nextIFrame(int frame, PictureRead read) {
  const GOPHeader* gop = getGOP(frame);
  if (!gop) return nullptr;
  PictureHeader* found = nullptr;
  if (PictureCache* cache = fillCache(gop)) {
    for (auto& p : cache->pictures)
      if (p.type == kIPicture && p.frame() >= frame) {
        found = &p;
        break;
      }
  }
  if (!found) {
    const GOPHeader* gop2 = getGOP(gop->range.last + 1);
    if (!gop2) return nullptr;
    if (PictureCache* cache = fillCache(gop2)) {
      for (auto& p : cache->pictures)
        if (p.type == kIPicture) {
          found = &p;
          break;
        }
    }
  }
  if (found && read == PictureRead::Macroblocks) ensureDecoded(*found);
  return found;
}

PictureHeader* GOPRecord::prevIFrame(int frame, PictureRead read) {
  const GOPHeader* gop = getGOP(frame);
  if (!gop) return nullptr;
  PictureHeader* found = nullptr;
  if (PictureCache* cache = fillCache(gop)) {
    for (auto& p : cache->pictures)
      if (p.type == kIPicture && p.frame() <= frame) found = &p;
  }
  if (!found) {
    if (gop->range.first == 0) return nullptr;
    const GOPHeader* gop2 = getGOP(gop->range.first - 1);
    if (!gop2) return nullptr;
    if (PictureCache* cache = fillCache(gop2)) {
      for (auto& p : cache->pictures)
        if (p.type == kIPicture) found = &p;
    }
  }
  if (found && read == PictureRead::Macroblocks) ensureDecoded(*found);
  return found;
}

PictureHeader* GOPRecord::frameFromOffset(StreamPos target, int startFrame, PictureRead read) {
  const GOPHeader* gop = getGOP(startFrame);
  while (gop) {
    if (PictureCache* cache = fillCache(gop)) {
      for (auto& p : cache->pictures)
        if (p.pos.sum() >= target.sum()) {
          if (read == PictureRead::Macroblocks) ensureDecoded(p);
          return &p;
        }
    }
    gop = nextGOP(gop);
  }
  return nullptr;
}

}  // namespace cinelle
