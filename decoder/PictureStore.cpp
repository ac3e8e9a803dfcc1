#include "PictureStore.h"

#include <algorithm>

#include "BitBuffer.h"
#include "GopPictures.h"
#include "Picture.h"
#include "StartCode.h"

namespace cinelle {

namespace {

// A picture's coded data beyond this is not gathered (damaged streams
// without start codes would otherwise be read to their end).
constexpr size_t kMaxPictureBytes = size_t(16) << 20;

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

bool contains(const GOPHeader* gop, int frame) {
  return gop && frame >= gop->range.first && frame <= gop->range.last;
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

PictureStore::Hold::Hold(PictureStore& store, const PictureHeader* picture)
    : store_(&store), slot_(store.slotOf(picture)) {
  if (slot_ >= 0) ++store.slots_[size_t(slot_)].holds;
}

PictureStore::Hold& PictureStore::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    release();
    store_ = std::exchange(other.store_, nullptr);
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

void PictureStore::Hold::release() {
  if (store_ && slot_ >= 0) --store_->slots_[size_t(slot_)].holds;
  store_ = nullptr;
  slot_ = -1;
}

int PictureStore::slotOf(const PictureHeader* picture) const {
  for (int i = 0; i < 2; ++i) {
    const auto& pics = slots_[size_t(i)].pictures;
    if (!pics.empty() && picture >= pics.data() && picture < pics.data() + pics.size()) return i;
  }
  return -1;
}

bool PictureStore::holdsFrame(int frame) const {
  return contains(slots_[0].gop, frame) || contains(slots_[1].gop, frame);
}

void PictureStore::clear() {
  for (Slot& s : slots_) s = Slot{};
  current_ = 0;
}

PictureStore::Slot* PictureStore::fill(const GOPHeader* gop) {
  if (!gop) return nullptr;
  if (slots_[size_t(current_)].gop == gop) return &slots_[size_t(current_)];
  const int other = 1 - current_;
  if (slots_[size_t(other)].gop == gop) {
    current_ = other;
    return &slots_[size_t(current_)];
  }
  int target = other;
  if (slots_[size_t(target)].holds > 0) {
    if (slots_[size_t(current_)].holds > 0) return nullptr;  // both slots are in use
    target = current_;
  }
  current_ = target;
  Slot& slot = slots_[size_t(target)];
  slot.gop = gop;
  slot.pictures = readGopPictures(*gop, reader_);
  markCarriedMatrices(slot, slots_[size_t(1 - target)]);
  return &slot;
}

// The pictures of an MPEG-2 GOP that come before its first picture-level
// quant matrix extension, while the GOP before ended with such matrices in
// force: those may still hold (the index keeps no sequence header repeated
// between the GOPs, which would end them), so the pictures are marked.
void PictureStore::markCarriedMatrices(Slot& slot, const Slot& other) {
  std::vector<PictureHeader>& pictures = slot.pictures;
  if (pictures.empty() || pictures.front().quantMatrices.present) return;
  const SequenceHeader* seq = pictures.front().sequence;
  if (!seq || !seq->mpeg2 || slot.gop->range.first == 0) return;
  const GOPHeader* before = index_.gops.lookup(slot.gop->range.first - 1);
  if (!before || before == slot.gop) return;
  auto endsWithMatrices = [](const std::vector<PictureHeader>& list) {
    return !list.empty() && (list.back().matricesInForce.present || list.back().matricesUnknown);
  };
  const bool carried = other.gop == before ? endsWithMatrices(other.pictures)
                                           : endsWithMatrices(readGopPictures(*before, reader_));
  if (!carried) return;
  for (PictureHeader& p : pictures) {
    if (p.quantMatrices.present) break;
    p.matricesUnknown = true;
  }
}

void PictureStore::readCoded(PictureHeader& picture) {
  if (picture.data || !reader_.seek(picture.pos)) return;
  reader_.skip(5);
  const size_t size = gatherPicture(reader_, bytes_);
  attachCodedPicture(picture, std::vector<uint8_t>(bytes_.begin(), bytes_.end()), size);
  if (bytes_.capacity() > (size_t(4) << 20)) std::vector<uint8_t>().swap(bytes_);
}

PictureHeader* PictureStore::read(PictureHeader* picture, PictureRead how) {
  if (picture && how == PictureRead::Macroblocks) readCoded(*picture);
  return picture;
}

PictureHeader* PictureStore::picture(int frame, PictureRead how) {
  const Slot& cur = slots_[size_t(current_)];
  Slot* slot = nullptr;
  if (contains(cur.gop, frame)) {
    slot = &slots_[size_t(current_)];
  } else if (contains(slots_[size_t(1 - current_)].gop, frame)) {
    current_ = 1 - current_;
    slot = &slots_[size_t(current_)];
  } else {
    slot = fill(index_.gops.lookup(frame));
  }
  if (!slot) return nullptr;
  // The first picture of the frame (its first field when fields).
  for (PictureHeader& p : slot->pictures)
    if (p.frame() == frame && !p.secondField) return read(&p, how);
  return nullptr;
}

PictureHeader* PictureStore::secondField(const PictureHeader& first, PictureRead how) {
  const int slot = slotOf(&first);
  if (slot < 0 || !first.firstField) return nullptr;
  std::vector<PictureHeader>& pictures = slots_[size_t(slot)].pictures;
  const size_t next = size_t(&first - pictures.data()) + 1;
  if (next >= pictures.size() || !pictures[next].secondField) return nullptr;
  return read(&pictures[next], how);
}

PictureHeader* PictureStore::gopPicture(const GOPHeader& gop, int i, PictureRead how) {
  Slot* slot = fill(&gop);
  if (!slot || i < 0 || i >= static_cast<int>(slot->pictures.size())) return nullptr;
  return read(&slot->pictures[size_t(i)], how);
}

}  // namespace cinelle
