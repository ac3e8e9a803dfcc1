// The movie index: the distinct sequence headers and all GOP headers of the
// video stream, each with the display-order frames it covers and the stream
// position of its start code; pictures are parsed per GOP on demand into a
// two-GOP cache. Also the index file and its search path.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Demux.h"
#include "ProgressCallback.h"
#include "VideoRecords.h"

namespace cinelle {

// A list of index records in stream order with ascending, non-overlapping
// frame ranges. A deque keeps references to entries stable while appending.
template <class T>
class Record {
 public:
  // First entry whose last frame >= frame (read lazily), or nullptr.
  T* find(int frame);
  T* lookup(int frame);  // the same without reading the record
  T* next(const T* entry);
  T* prev(const T* entry);
  void readEntry(T& entry);
  void clear() { entries.clear(); }
  // Reads the list from an index file (after the section's start code).
  int loadEntries(RdBitStream& r, int sectionCode, const char* sectionMessage);
  void saveEntries(WrBitStream& w, int sectionCode) const;
  void print(std::ostream& out) const;

  DemuxRdBitStream* stream = nullptr;
  std::deque<T> entries;
  int first = 0;
  int last = -1;
};

class SequenceRecord : public Record<SequenceHeader> {};

// Hook through which the decoder library reads a picture's macroblock layer
// when the index finds a picture that must be decoded.
class PictureDecoder {
 public:
  virtual ~PictureDecoder() = default;
  // The reader stands just after the first four bytes of the picture header.
  virtual void decodeMacroblocks(PictureHeader& picture, DemuxRdBitStream& r) = 0;
};

// How much of a picture a lookup reads: its header only (enough to
// navigate), or its macroblock layer too, through the installed decoder.
enum class PictureRead { HeaderOnly, Macroblocks };

class GOPRecord : public Record<GOPHeader> {
 public:
  struct PictureCache {
    const GOPHeader* gop = nullptr;
    std::vector<PictureHeader> pictures;
  };

  GOPHeader* getGOP(int frame) { return find(frame); }
  GOPHeader* nextGOP(const GOPHeader* gop) { return next(gop); }
  GOPHeader* prevGOP(const GOPHeader* gop) { return prev(gop); }

  // Handles a picture start code met while scanning; returns its frame.
  int addPicture(StreamPos pos);

  PictureHeader* getPicture(int frame, PictureRead read);
  PictureHeader* gopPicture(const GOPHeader* gop, int i);
  PictureHeader* nextIFrame(int frame, PictureRead read);
  PictureHeader* prevIFrame(int frame, PictureRead read);
  PictureHeader* frameFromOffset(StreamPos target, int startFrame, PictureRead read);

  // Makes sure the pictures of the GOP holding frame are cached; returns the
  // cache, or nullptr when there is no such GOP.
  PictureCache* fillCache(int frame);
  PictureCache* fillCache(const GOPHeader* gop);
  // Reads the macroblock layer of a picture when that has not been done.
  void ensureDecoded(PictureHeader& picture);
  // True when one of the two caches holds the GOP of frame.
  bool isCached(int frame) const;
  // While a cache is held, fills go to the other cache only; a fill that
  // would need the held cache fails instead (deep reference chains of
  // damaged streams).
  void holdCache(const PictureHeader* picture, bool hold);
  void clearCaches();

  PictureDecoder* decoder() { return decoder_.get(); }
  void setDecoder(std::unique_ptr<PictureDecoder> decoder) { decoder_ = std::move(decoder); }

 private:
  int cacheOf(const PictureHeader* picture) const;
  std::array<PictureCache, 2> caches_;
  int current_ = 0;
  std::array<int, 2> holds_{0, 0};
  std::unique_ptr<PictureDecoder> decoder_;
};

class MovieIndex {
 public:
  explicit MovieIndex(DemuxRdBitStream* stream);

  // Scans the stream from its current position. The callback (may be null)
  // sees the frame number of pictures whose number is a multiple of
  // frequency; a non-zero result stops the scan.
  void genIndex(ProgressCallback callback, void* clientData, int frequency);
  // Whether the index file's 32-bit fields hold the movie's size and every
  // position; otherwise pushes tooLargeForIndexFile. saveIndex writes
  // nothing then.
  bool fitsIndexFile();
  void saveIndex(WrBitStream& w);
  // Reads an index file; then checks it cheaply against the movie (the
  // entries at both ends lead to their start codes, the last GOP's pictures
  // end at the last frame). A mismatch pushes "The index does not match the
  // movie: REASON." and leaves the index empty, -1.
  int loadIndex(RdBitStream& r);
  // Loads the index file found along the load path, or builds the index and
  // saves it where the save path finds room. When an index file was found
  // but could not be used, the answer says why (the index was built anew);
  // otherwise it is empty.
  std::string openIndex(const std::string& registryPath, ProgressCallback callback,
                        void* clientData, int frequency);
  // Empties both lists and the picture caches.
  void clear();

  void print(std::ostream& out);
  // The first warning that applies, or nullptr.
  const char* checkSequence();

  int nFrames() const { return sequences.last + 1; }
  // The sequence header in force at frame 0 gives the movie's parameters;
  // none while the index is empty.
  const SequenceHeader* firstSequence() { return sequences.find(0); }
  std::optional<int> width();
  std::optional<int> height();
  std::optional<double> frameRate();
  bool isSystemStream() const { return stream_->isSystem(); }

  // First frame and position of the start code's first byte.
  std::optional<std::pair<int, StreamPos>> gopOffset(int frame);
  std::optional<std::pair<int, StreamPos>> picOffset(int frame);

  DemuxRdBitStream* stream() { return stream_; }
  const std::string& movieName() const { return stream_->fileName(); }

  SequenceRecord sequences;
  GOPRecord gops;
  int frequency = 25;

 private:
  int handleCode(int code, StreamPos pos);
  // Why a loaded index does not fit the movie, or "".
  std::string mismatch();
  void relink();
  DemuxRdBitStream* stream_;
};

// Index file name of a movie: its name up to and including the last "." of
// its last path component, then "idx"; a name without such an extension
// (movie, x.d/movie, ./movie, .hidden) gets ".idx" appended, and so does an
// index file's own name, so that an index is never written over the movie.
std::string indexFileName(const std::string& movieName);
// The largest movie size or position an index file holds.
inline constexpr int64_t kMaxIndexFilePosition = INT32_MAX;
// "`MOVIE' is larger than 2 GiB: an index file cannot hold its positions,
// so none is kept."
std::string tooLargeForIndexFile(const std::string& movieName);
// "The index file `NAME' cannot be used: ", the head of the message that
// names an index file that failed to load.
std::string unusableIndexMessage(const std::string& indexName);
// Name up to and including its last ".", followed by ext; unchanged when
// the name holds no ".".
std::string replaceExt(const std::string& name, const std::string& ext);

// The search path for companion files: the data folder named by the
// settings value at registryPath, the name itself, its base name in the
// current folder, and the temporary folder. Empty when nothing opens.
std::string findLoadPath(const std::string& name, const std::string& registryPath);
std::string findSavePath(const std::string& name, const std::string& registryPath);

inline constexpr const char* kDataRegistryPath =
    "HKEY_LOCAL_MACHINE\\software\\Quenford\\CinellePro\\1\\DATA";
inline constexpr const char* kHomeRegistryPath =
    "HKEY_LOCAL_MACHINE\\software\\Quenford\\CinellePro\\1\\HOME";

}  // namespace cinelle
