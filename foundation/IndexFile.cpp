// The index file: the movie's size, then the sequence list and the GOP list,
// each a start code, its first and last frame, and per entry the last frame
// and the stream position (base, offset), all big-endian.
//
// Variant 1 (MPEG-1 movies): "IDX" 00, the size, then per list 00 00 01 B3
// (B8), first, last and the entries (last, base, offset), every field 32
// bits.
//
// Variant 2 (movies with an MPEG-2 sequence, and transport streams): "IDX"
// 02, 00 00 01 B9, the size (64 bits), then per list 00 00 01 B3 (B8),
// first, last, the number of entries (32 bits each) and the entries: last
// (32), base (64), offset (32). A variant-1 reader takes the 4 bytes for a file without head and
// then meets B9 where it needs the sequence list's code: it refuses the
// file, and its program builds the index anew.
#include "IndexFile.h"

#include <algorithm>

#include "ErrorList.h"
#include "FileInfo.h"
#include "GopPictures.h"
#include "IndexPlace.h"
#include "MovieIndex.h"
#include "SearchPath.h"
#include "StartCode.h"

namespace cinelle {
namespace {

int32_t readInt32(RdBitStream& r) {
  r.setBitIndex(-1);
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint32_t>(r.getc() & 0xFF);
  return static_cast<int32_t>(v);
}

void writeInt32(WrBitStream& w, int32_t v) { w.putBits(32, static_cast<uint32_t>(v)); }

int64_t readInt64(RdBitStream& r) {
  const uint64_t high = static_cast<uint32_t>(readInt32(r));
  const uint64_t low = static_cast<uint32_t>(readInt32(r));
  return static_cast<int64_t>((high << 32) | low);
}

void writeInt64(WrBitStream& w, int64_t v) {
  writeInt32(w, static_cast<int32_t>(static_cast<uint64_t>(v) >> 32));
  writeInt32(w, static_cast<int32_t>(static_cast<uint64_t>(v)));
}

constexpr uint32_t kMagic1 = 0x49445800;  // "IDX" 00
constexpr uint32_t kMagic2 = 0x49445802;  // "IDX" 02
// Frame numbers far beyond any movie's length only come from a damaged
// file; refusing them keeps all frame arithmetic in range.
constexpr int32_t kMaxFrame = 1 << 30;

}  // namespace

template <class T>
int Record<T>::loadEntries(RdBitStream& r, int sectionCode, const char* sectionMessage) {
  if (r.nextStartCode() != sectionCode) {
    CN_ERROR(std::string(sectionMessage) + "index file corrupted.\n" +
             " Offset=" + std::to_string(r.tell()));
    return -1;
  }
  const int32_t listFirst = readInt32(r);
  const int32_t listLast = readInt32(r);
  // A head cut short by the end of the file reads as an empty list
  // otherwise.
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
int Record<T>::loadEntries2(RdBitStream& r, int sectionCode, const char* sectionMessage) {
  const auto corrupted = [&](const char* head) {
    CN_ERROR(std::string(head) + "index file corrupted.\n" + " Offset=" + std::to_string(r.tell()));
    return -1;
  };
  if (static_cast<uint32_t>(readInt32(r)) != (0x100u | static_cast<uint32_t>(sectionCode)))
    return corrupted(sectionMessage);
  const int32_t listFirst = readInt32(r);
  const int32_t listLast = readInt32(r);
  const int32_t count = readInt32(r);
  if (r.eof() || listFirst < 0 || listFirst > kMaxFrame || listLast < listFirst - 1 ||
      listLast > kMaxFrame || count < 0 || count > listLast - listFirst + 1)
    return corrupted(sectionMessage);
  first = listFirst;
  last = listLast;
  entries.clear();
  int n = first - 1;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t entryLast = readInt32(r);
    const int64_t base = readInt64(r);
    const int32_t offset = readInt32(r);
    if (r.eof() || entryLast < n + 1 || entryLast > last || base < 0) break;
    entries.emplace_back(n + 1, entryLast, StreamPos{base, offset});
    n = entryLast;
  }
  if (n != last || static_cast<int32_t>(entries.size()) != count)
    return corrupted("Record::loadIndex() -- ");
  return 0;
}

template <class T>
void Record<T>::saveEntries2(WrBitStream& w, int sectionCode) const {
  w.putStartCode(sectionCode);
  writeInt32(w, first);
  writeInt32(w, last);
  writeInt32(w, static_cast<int32_t>(entries.size()));
  for (const auto& e : entries) {
    writeInt32(w, e.range.last);
    writeInt64(w, e.pos.base);
    writeInt32(w, e.pos.offset);
  }
}

template int Record<SequenceHeader>::loadEntries2(RdBitStream&, int, const char*);
template int Record<GOPHeader>::loadEntries2(RdBitStream&, int, const char*);
template void Record<SequenceHeader>::saveEntries2(WrBitStream&, int) const;
template void Record<GOPHeader>::saveEntries2(WrBitStream&, int) const;
template int Record<SequenceHeader>::loadEntries(RdBitStream&, int, const char*);
template int Record<GOPHeader>::loadEntries(RdBitStream&, int, const char*);
template void Record<SequenceHeader>::saveEntries(WrBitStream&, int) const;
template void Record<GOPHeader>::saveEntries(WrBitStream&, int) const;

bool MovieIndex::fitsIndexFile() {
  if (wantsVariant2()) return true;  // variant 2 holds 64-bit positions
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
  if (wantsVariant2()) {
    w.putBits(32, kMagic2);
    w.putStartCode(StartCode::End);
    writeInt64(w, size);
    sequences.saveEntries2(w, StartCode::Sequence);
    gops.saveEntries2(w, StartCode::GOP);
    return;
  }
  w.putBits(32, kMagic1);
  writeInt32(w, static_cast<int32_t>(size));
  sequences.saveEntries(w, StartCode::Sequence);
  gops.saveEntries(w, StartCode::GOP);
}

bool MovieIndex::wantsVariant2() { return stream_->transport() || isMpeg2(); }

bool MovieIndex::isMpeg2() {
  for (auto& e : sequences.entries) {
    sequences.readEntry(e);
    if (e.mpeg2) return true;
  }
  return false;
}

int MovieIndex::loadIndex(RdBitStream& r, bool variant1Only) {
  const int64_t movieSize = fileSize(movieName());
  int magic[4];
  for (int& b : magic) {
    r.setBitIndex(-1);
    b = r.getc();
  }
  const uint32_t head = (uint32_t(magic[0] & 0xFF) << 24) | (uint32_t(magic[1] & 0xFF) << 16) |
                        (uint32_t(magic[2] & 0xFF) << 8) | uint32_t(magic[3] & 0xFF);
  int variant = 1;
  if (head == kMagic2 && !variant1Only) {
    variant = 2;
    if (static_cast<uint32_t>(readInt32(r)) != 0x1B9u) {
      CN_ERROR(std::string("SequenceRecord::loadIndex() -- ") + "index file corrupted.\n" +
               " Offset=" + std::to_string(r.tell()));
      return -1;
    }
    const int64_t stored = readInt64(r);
    if (movieSize != -1 && stored != movieSize) {
      pushError("mpeg and idx files mismatched.");
      return -1;
    }
    sequences.loadEntries2(r, StartCode::Sequence, "SequenceRecord::loadIndex() -- ");
    if (!ErrorList::empty()) return -1;
    gops.loadEntries2(r, StartCode::GOP, "GOPRecord::loadIndex() -- ");
  } else {
    // No variant-1 file can hold the positions of a movie this large: one
    // that claims to is not its own.
    if (movieSize > kMaxIndexFilePosition) {
      pushError(tooLargeForIndexFile(movieName()));
      return -1;
    }
    if (head == kMagic1) {
      if (movieSize != -1 && readInt32(r) != movieSize) {
        pushError("mpeg and idx files mismatched.");
        return -1;
      }
    } else {
      for (int i = 3; i >= 0; --i)
        if (magic[i] >= 0) r.ungetc(magic[i]);
    }
    sequences.loadEntries(r, StartCode::Sequence, "SequenceRecord::loadIndex() -- ");
    if (!ErrorList::empty()) return -1;
    gops.loadEntries(r, StartCode::GOP, "GOPRecord::loadIndex() -- ");
  }
  if (ErrorList::empty()) {
    const std::string problem = mismatch(variant);
    if (!problem.empty()) {
      pushError("The index does not match the movie: " + problem + ".");
      clear();
      return -1;
    }
  }
  relink();
  return 0;
}

namespace {
// Whether the entry's position leads to its start code in the movie.
template <class T>
bool pointsAtCode(DemuxRdBitStream& stream, const T& entry, int code) {
  if (!stream.seek(entry.pos)) {
    ErrorList::popLast();  // the seek's reason: the mismatch is reported instead
    return false;
  }
  return stream.getc() == code;
}
}  // namespace

std::string MovieIndex::mismatch(int variant) {
  if (sequences.last > gops.last + 1)
    return "it counts " + std::to_string(sequences.last + 1) + " frames in GOPs of " +
           std::to_string(gops.last + 1);
  if (!sequences.entries.empty() &&
      (!pointsAtCode(*stream_, sequences.entries.front(), StartCode::Sequence) ||
       !pointsAtCode(*stream_, sequences.entries.back(), StartCode::Sequence)))
    return "a sequence entry does not lead to a sequence header";
  // An MPEG-2 movie's index is kept in variant 2 only: a variant-1 file was
  // made by a program that read its sequence headers as MPEG-1.
  const bool mpeg2 = isMpeg2();
  if (stream_->transport()) {
    if (variant == 1) return "it was made for a program stream, and this one is a transport stream";
  } else if (mpeg2 && variant == 1) {
    return "it was made for an MPEG-1 movie, and this one is MPEG-2";
  } else if (!mpeg2 && variant == 2) {
    return "it was made for an MPEG-2 movie, and this one is MPEG-1";
  }
  if (gops.entries.empty()) return "";
  if (!pointsAtCode(*stream_, gops.entries.front(), StartCode::GOP) ||
      !pointsAtCode(*stream_, gops.entries.back(), StartCode::GOP))
    return "a GOP entry does not lead to a GOP header";
  // The last GOP's pictures must end where the index says the movie ends.
  const GOPHeader& last = gops.entries.back();
  int lastFrame = last.range.first - 1;  // a GOP without pictures holds no frame
  for (const PictureHeader& p : readGopPictures(last, *stream_))
    lastFrame = std::max(lastFrame, p.frame());
  if (lastFrame != last.range.last)
    return "its last GOP ends at frame " + std::to_string(last.range.last) +
           ", the movie's pictures at frame " + std::to_string(lastFrame);
  return "";
}

std::string MovieIndex::openIndex(const std::string& registryPath, ProgressCallback callback,
                                  void* clientData, int freq) {
  indexFile_.clear();
  const std::string loadPath = indexLoadPath(movieName(), registryPath);
  std::string notice;
  if (!loadPath.empty()) {
    FileRdBitStream r(loadPath);
    // A load that leaves records behind is incomplete: build the index anew.
    if (ErrorList::empty() && loadIndex(r) == 0 && ErrorList::empty()) {
      indexFile_ = loadPath;
      return {};
    }
    notice = unusableIndexMessage(loadPath) + ErrorList::drain();
    if (notice.back() != '\n') notice += '\n';
    notice += "The index is built anew.\n";
  }
  genIndex(callback, clientData, freq);
  // The index stays in memory only; a movie without pictures has nothing
  // an index file would save.
  if (!fitsIndexFile() || nFrames() == 0) return notice;
  const std::string savePath = indexSavePath(movieName(), registryPath);
  if (savePath.empty() || overwritesInput(savePath, movieName())) return notice;
  FileWrBitStream w(savePath, "wb+");
  if (!w.isOpen()) return notice;
  saveIndex(w);
  if (w.commit()) indexFile_ = savePath;
  return notice;
}

std::string tooLargeForIndexFile(const std::string& movieName) {
  return "`" + movieName +
         "' is larger than 2 GiB: an index file cannot hold its positions, so none is kept.";
}

std::string unusableIndexMessage(const std::string& indexName) {
  return "The index file `" + indexName + "' cannot be used: ";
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

}  // namespace cinelle
