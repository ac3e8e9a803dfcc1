#include "MovieIndex.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "ErrorList.h"
#include "MessageStream.h"
#include "Settings.h"

namespace cinelle {
namespace {

int32_t readInt32(RdBitStream& r) {
  r.setBitIndex(-1);
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint32_t>(r.getc() & 0xFF);
  return static_cast<int32_t>(v);
}

void writeInt32(WrBitStream& w, int32_t v) { w.putBits(32, static_cast<uint32_t>(v)); }

bool contains(const GOPHeader* gop, int frame) {
  return gop && frame >= gop->range.first && frame <= gop->range.last;
}

}  // namespace

// ---- Record ---------------------------------------------------------------

template <class T>
T* Record<T>::lookup(int frame) {
  auto it = std::lower_bound(entries.begin(), entries.end(), frame,
                             [](const T& e, int f) { return e.range.last < f; });
  return it == entries.end() ? nullptr : &*it;
}

template <class T>
void Record<T>::readEntry(T& entry) {
  if (entry.valid || !stream) return;
  const std::size_t before = ErrorList::count();
  stream->seek(entry.pos);
  if (ErrorList::count() != before) return;  // the position does not lead into the movie
  entry.readHeader(*stream);
}

template <class T>
T* Record<T>::find(int frame) {
  T* e = lookup(frame);
  if (e) readEntry(*e);
  return e;
}

template <class T>
T* Record<T>::next(const T* entry) {
  if (!entry) return nullptr;
  T* e = lookup(entry->range.last + 1);
  if (e == entry) return nullptr;
  if (e) readEntry(*e);
  return e;
}

template <class T>
T* Record<T>::prev(const T* entry) {
  if (!entry || entries.empty() || &entries.front() == entry) return nullptr;
  T* e = lookup(entry->range.first - 1);
  if (e == entry) return nullptr;
  if (e) readEntry(*e);
  return e;
}

template <class T>
int Record<T>::loadEntries(RdBitStream& r, int sectionCode, const char* sectionMessage) {
  if (r.nextStartCode() != sectionCode) {
    CN_ERROR(std::string(sectionMessage) + "index file corrupted.\n" +
             " Offset=" + std::to_string(r.tell()));
    return -1;
  }
  const int32_t listFirst = readInt32(r);
  const int32_t listLast = readInt32(r);
  // Frame numbers far beyond any movie's length only come from a damaged
  // file; refusing them keeps all frame arithmetic in range. A head cut
  // short by the end of the file reads as an empty list otherwise.
  constexpr int32_t kMaxFrame = 1 << 30;
  if (r.eof() || listFirst < 0 || listFirst > kMaxFrame || listLast < listFirst - 1 ||
      listLast > kMaxFrame) {
    CN_ERROR(std::string(sectionMessage) + "index file corrupted.\n" +
             " Offset=" + std::to_string(r.tell()));
    return -1;
  }
  first = listFirst;
  last = listLast;
  entries.clear();
  int n = first - 1;
  while (n < last && !r.eof()) {
    const int32_t entryLast = readInt32(r);
    const int32_t base = readInt32(r);
    const int32_t offset = readInt32(r);
    // An entry cut short by the end of the file, one that covers no frame
    // after the previous one, or one beyond the list's last frame ends the
    // list.
    if (r.eof() || entryLast < n + 1 || entryLast > last) break;
    entries.emplace_back(n + 1, entryLast, StreamPos{base, offset});
    n = entryLast;
  }
  if (n != last) {
    CN_ERROR(std::string("Record::loadIndex() -- ") + "index file corrupted.\n" +
             " Offset=" + std::to_string(r.tell()));
    return -1;
  }
  return 0;
}

template <class T>
void Record<T>::saveEntries(WrBitStream& w, int sectionCode) const {
  w.putStartCode(sectionCode);
  writeInt32(w, first);
  writeInt32(w, last);
  for (const auto& e : entries) {
    writeInt32(w, e.range.last);
    writeInt32(w, e.pos.base);
    writeInt32(w, e.pos.offset);
  }
}

template <class T>
void Record<T>::print(std::ostream& out) const {
  for (const auto& e : entries) e.print(out);
}

template class Record<SequenceHeader>;
template class Record<GOPHeader>;

// ---- GOPRecord --------------------------------------------------------------

int GOPRecord::addPicture(StreamPos) {
  stream->setBitIndex(-1);
  stream->getc();
  const int b0 = stream->getc();
  const int b1 = stream->getc();
  const int temporalReference = ((b0 & 0xFF) << 2) | ((b1 & 0xFF) >> 6);
  stream->setCurrentByte(b1);
  stream->setBitIndex(5);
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

  const std::size_t errors = ErrorList::count();
  stream->seek(gop->pos);
  if (ErrorList::count() != errors) return &cache;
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
  const std::size_t errors = ErrorList::count();
  stream->seek(picture.pos);
  if (ErrorList::count() != errors) return;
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

// ---- MovieIndex -------------------------------------------------------------

MovieIndex::MovieIndex(DemuxRdBitStream* stream) : stream_(stream) {
  sequences.stream = stream;
  gops.stream = stream;
}

void MovieIndex::genIndex(ProgressCallback callback, void* clientData, int freq) {
  ErrorList::clear();
  frequency = freq >= 1 ? freq : 1;
  // Always scan the whole stream into empty lists, also after a load that
  // failed part-way.
  clear();
  stream_->rewind();

  for (;;) {
    const int code = stream_->nextStartCode();
    if (code < 0) break;
    stream_->ungetc(code);
    const StreamPos pos = stream_->position();
    const int frame = handleCode(code, pos);
    if (callback && code == StartCode::Picture && frame % frequency == 0 &&
        callback(clientData, frame) != 0)
      break;
  }
  relink();
}

int MovieIndex::handleCode(int code, StreamPos pos) {
  if (code == StartCode::GOP) {
    gops.last += 1;
    GOPHeader& gop = gops.entries.emplace_back(gops.last, gops.last, pos);
    gop.sequence = sequences.entries.empty() ? nullptr : &sequences.entries.back();
    gop.readHeader(*stream_);
  } else if (code == StartCode::Sequence) {
    SequenceHeader h(sequences.last + 1, sequences.last + 1, pos);
    h.readAt(*stream_, pos);
    if (sequences.entries.empty() || !h.equals(sequences.entries.back())) {
      sequences.last = h.range.last;
      sequences.entries.push_back(std::move(h));
    }
  }
  if (code != StartCode::Picture) {
    if (!ErrorList::empty()) ErrorList::printAll(messageStream());
    return 0;
  }
  if (sequences.entries.empty() || gops.entries.empty()) return 0;
  const int frame = gops.addPicture(pos);
  if (sequences.last < gops.last) {
    sequences.entries.back().range.last = gops.last;
    sequences.last = gops.last;
  }
  return frame;
}

void MovieIndex::relink() {
  for (auto& gop : gops.entries) gop.sequence = sequences.find(gop.range.first);
}

bool MovieIndex::fitsIndexFile() {
  const int64_t size = fileSize(movieName());
  bool fits = size <= kMaxIndexFilePosition;
  for (const auto& e : sequences.entries) fits = fits && e.pos.base <= kMaxIndexFilePosition;
  for (const auto& e : gops.entries) fits = fits && e.pos.base <= kMaxIndexFilePosition;
  if (!fits) pushError(tooLargeForIndexFile(movieName()));
  return fits;
}

void MovieIndex::saveIndex(WrBitStream& w) {
  if (!fitsIndexFile()) return;
  const int64_t size = fileSize(movieName());
  w.putBits(32, 0x49445800);  // "IDX\0"
  writeInt32(w, static_cast<int32_t>(size));
  sequences.saveEntries(w, StartCode::Sequence);
  gops.saveEntries(w, StartCode::GOP);
}

int MovieIndex::loadIndex(RdBitStream& r) {
  const int64_t movieSize = fileSize(movieName());
  // No index file can hold its positions: one that claims to is not its own.
  if (movieSize > kMaxIndexFilePosition) {
    pushError(tooLargeForIndexFile(movieName()));
    return -1;
  }
  int magic[4];
  for (int& b : magic) {
    r.setBitIndex(-1);
    b = r.getc();
  }
  const bool hasHead = magic[0] == 0x49 && magic[1] == 0x44 && magic[2] == 0x58 && magic[3] == 0;
  if (hasHead) {
    if (movieSize != -1 && readInt32(r) != movieSize) {
      pushError("mpeg and idx files mismatched.");
      return -1;
    }
  } else {
    for (int i = 3; i >= 0; --i)
      if (magic[i] >= 0) r.ungetc(magic[i]);
  }
  gops.clearCaches();
  sequences.loadEntries(r, StartCode::Sequence, "SequenceRecord::loadIndex() -- ");
  if (!ErrorList::empty()) return -1;
  gops.loadEntries(r, StartCode::GOP, "GOPRecord::loadIndex() -- ");
  if (ErrorList::empty()) {
    const std::string problem = mismatch();
    if (!problem.empty()) {
      pushError("The index does not match the movie: " + problem + ".");
      clear();
      return -1;
    }
  }
  relink();
  return 0;
}

void MovieIndex::clear() {
  gops.clearCaches();
  sequences.clear();
  sequences.first = 0;
  sequences.last = -1;
  gops.clear();
  gops.first = 0;
  gops.last = -1;
}

namespace {
// Whether the entry's position leads to its start code in the movie.
template <class T>
bool pointsAtCode(DemuxRdBitStream& stream, const T& entry, int code) {
  const std::size_t errors = ErrorList::count();
  stream.seek(entry.pos);
  if (ErrorList::count() != errors) {
    while (ErrorList::count() > errors) ErrorList::popLast();
    return false;
  }
  return stream.getc() == code;
}
}  // namespace

std::string MovieIndex::mismatch() {
  if (sequences.last > gops.last + 1)
    return "it counts " + std::to_string(sequences.last + 1) + " frames in GOPs of " +
           std::to_string(gops.last + 1);
  if (!sequences.entries.empty() &&
      (!pointsAtCode(*stream_, sequences.entries.front(), StartCode::Sequence) ||
       !pointsAtCode(*stream_, sequences.entries.back(), StartCode::Sequence)))
    return "a sequence entry does not lead to a sequence header";
  if (gops.entries.empty()) return "";
  if (!pointsAtCode(*stream_, gops.entries.front(), StartCode::GOP) ||
      !pointsAtCode(*stream_, gops.entries.back(), StartCode::GOP))
    return "a GOP entry does not lead to a GOP header";
  // The last GOP's pictures must end where the index says the movie ends.
  const GOPHeader& last = gops.entries.back();
  const GOPRecord::PictureCache* cache = gops.fillCache(&last);
  int lastFrame = last.range.first;
  if (cache)
    for (const auto& p : cache->pictures)
      lastFrame = std::max(lastFrame, last.range.first + p.temporalReference);
  gops.clearCaches();
  if (lastFrame != last.range.last)
    return "its last GOP ends at frame " + std::to_string(last.range.last) +
           ", the movie's pictures at frame " + std::to_string(lastFrame);
  return "";
}

std::string MovieIndex::openIndex(const std::string& registryPath, ProgressCallback callback,
                                  void* clientData, int freq) {
  const std::string idxName = indexFileName(movieName());
  const std::string loadPath = findLoadPath(idxName, registryPath);
  std::string notice;
  if (!loadPath.empty()) {
    FileRdBitStream r(loadPath);
    // A load that leaves records behind is incomplete: build the index anew.
    if (ErrorList::empty() && loadIndex(r) == 0 && ErrorList::empty()) return {};
    notice = unusableIndexMessage(loadPath) + ErrorList::drain();
    if (notice.back() != '\n') notice += '\n';
    notice += "The index is built anew.\n";
  }
  genIndex(callback, clientData, freq);
  if (!fitsIndexFile()) return notice;  // the index stays in memory only
  const std::size_t errors = ErrorList::count();
  const std::string savePath = findSavePath(idxName, registryPath);
  if (savePath.empty() || isSameFile(savePath, movieName())) return notice;
  FileWrBitStream w(savePath, "wb+");
  if (ErrorList::count() != errors) return notice;
  saveIndex(w);
  w.commit();
  return notice;
}

std::string tooLargeForIndexFile(const std::string& movieName) {
  return "`" + movieName +
         "' is larger than 2 GiB: an index file cannot hold its positions, so none is kept.";
}

std::string unusableIndexMessage(const std::string& indexName) {
  return "The index file `" + indexName + "' cannot be used: ";
}

void MovieIndex::print(std::ostream& out) {
  out << "Sequence" << std::endl;
  sequences.print(out);
  out << std::endl;
  out << "GOP" << std::endl;
  gops.print(out);
  out << std::endl;
}

const char* MovieIndex::checkSequence() {
  auto& list = sequences.entries;
  if (list.size() < 2) return nullptr;
  for (auto& e : list) sequences.readEntry(e);
  const SequenceHeader& first = list.front();
  auto differs = [&](auto field) {
    return std::any_of(list.begin() + 1, list.end(),
                       [&](const SequenceHeader& s) { return field(s) != field(first); });
  };
  if (differs([](const SequenceHeader& s) { return s.codedWidth; }) ||
      differs([](const SequenceHeader& s) { return s.codedHeight; }))
    return "This video contains sections with different width and height. It may cause the "
           "player to crash.";
  if (differs([](const SequenceHeader& s) { return s.pictureRate(); }))
    return "This video contains sections with different picture rates. It may cause the player "
           "to crash.";
  if (differs([](const SequenceHeader& s) { return s.bitRate * 400; }))
    return "This video contains sections with different bit rates. It may cause the player to "
           "crash.";
  return nullptr;
}

std::optional<int> MovieIndex::width() {
  const SequenceHeader* s = firstSequence();
  return s ? std::optional<int>(s->codedWidth) : std::nullopt;
}

std::optional<int> MovieIndex::height() {
  const SequenceHeader* s = firstSequence();
  return s ? std::optional<int>(s->codedHeight) : std::nullopt;
}

std::optional<double> MovieIndex::frameRate() {
  const SequenceHeader* s = firstSequence();
  return s ? std::optional<double>(s->pictureRate()) : std::nullopt;
}

std::optional<std::pair<int, StreamPos>> MovieIndex::gopOffset(int frame) {
  const GOPHeader* gop = gops.getGOP(frame);
  if (!gop) return std::nullopt;
  return std::make_pair(gop->range.first, StreamPos{gop->pos.base, gop->pos.offset - 3});
}

std::optional<std::pair<int, StreamPos>> MovieIndex::picOffset(int frame) {
  const PictureHeader* p = gops.getPicture(frame, PictureRead::Macroblocks);
  if (!p) return std::nullopt;
  return std::make_pair(p->frame(), StreamPos{p->pos.base, p->pos.offset - 3});
}

// ---- File names and the search path ----------------------------------------

namespace {
std::string baseName(const std::string& name) {
  const auto sep = name.find_last_of("/\\");
  return sep == std::string::npos ? name : name.substr(sep + 1);
}
}  // namespace

std::string replaceExt(const std::string& name, const std::string& ext) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return name;
  return name.substr(0, dot + 1) + ext;
}

std::string indexFileName(const std::string& movieName) {
  // Only a dot inside the file's own name, after its first character, starts
  // an extension: x.d/movie and ./movie have none.
  const std::string base = baseName(movieName);
  const auto dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) return movieName + ".idx";
  std::string idx = movieName.substr(0, movieName.size() - base.size() + dot + 1) + "idx";
  if (idx == movieName) idx = movieName + ".idx";
  return idx;
}

namespace {

std::vector<std::string> candidates(const std::string& name, const std::string& registryPath) {
  std::vector<std::string> list;
  const std::string base = baseName(name);
  std::string path = registryPath;
  std::replace(path.begin(), path.end(), '/', '\\');
  if (auto data = readRegistryValue(path)) list.push_back(*data + "/" + base);
  list.push_back(name);
  list.push_back(base);
  list.push_back(tempFolder() + "/" + base);
  return list;
}

}  // namespace

std::string findLoadPath(const std::string& name, const std::string& registryPath) {
  for (const auto& c : candidates(name, registryPath)) {
    if (c.empty()) continue;
    if (FILE* f = std::fopen(c.c_str(), "rb")) {
      // A folder opens for reading too, but holds no file to load.
      struct stat st {};
      const bool folder = ::fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
      std::fclose(f);
      if (!folder) return c;
    }
  }
  return {};
}

std::string findSavePath(const std::string& name, const std::string& registryPath) {
  for (const auto& c : candidates(name, registryPath)) {
    if (c.empty()) continue;
    struct stat st {};
    const bool existed = ::stat(c.c_str(), &st) == 0;
    FILE* f = std::fopen(c.c_str(), "ab");
    if (!f) continue;
    std::fclose(f);
    // Remove only the empty file this probe created.
    if (!existed && ::stat(c.c_str(), &st) == 0 && st.st_size == 0) std::remove(c.c_str());
    return c;
  }
  return {};
}

}  // namespace cinelle
