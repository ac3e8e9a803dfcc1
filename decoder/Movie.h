// One open movie: its reader, its index and the frame decoder that reads
// through both, owned together. The index and the decoder read through the
// reader, so it outlives them.
//
//   Movie movie;
//   if (!movie.open(path, IndexPolicy::UseFile)) ...  // reasons on the ErrorList
//   const YUVFrame* f = movie.decoder().frame(n);
//
// A thread of its own decodes with a reader and a FrameDecoder of its own
// over the same index (ParallelFrames.cpp).
//
// A closed movie has no index; every accessor but isOpen() and path()
// needs an open one.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Decoder.h"
#include "Demux.h"
#include "FileInfo.h"
#include "MovieIndex.h"
#include "ProgressCallback.h"

namespace cinelle {

// How a movie opened gets its index.
enum class IndexPolicy {
  // The index file found along the search path is loaded; when there is
  // none, or it does not match the movie, the index is built and saved
  // where the search path finds room.
  UseFile,
  // The index is built; no index file is read or written.
  IgnoreFile,
  // The index stays empty: the caller builds or loads it (MovieIndex's
  // genIndex and loadIndex).
  Empty,
};

// Progress of the scan that builds an index (see MovieIndex::genIndex).
struct ScanProgress {
  ProgressCallback callback = nullptr;
  void* clientData = nullptr;
  int frequency = 25;
  // Readers scanning parts of a large movie at once (IndexPolicy::IgnoreFile).
  int threads = 1;
};

class Movie {
 public:
  Movie() = default;
  // Moving releases the target's movie first.
  Movie(Movie&& other) noexcept;
  Movie& operator=(Movie&& other) noexcept;
  Movie(const Movie&) = delete;
  Movie& operator=(const Movie&) = delete;
  ~Movie() { close(); }

  // Closes any movie open before, then opens the one at path and gives it an
  // index as the policy says. False when the file cannot be read as an MPEG
  // movie: the reasons are on the ErrorList and the movie stays closed.
  // Records the scan leaves there are warnings about the stream; a true
  // result means the movie is open.
  bool open(const std::string& path, IndexPolicy policy, const ScanProgress& progress = {});
  void close();

  bool isOpen() const { return index_ != nullptr; }
  const std::string& path() const { return path_; }
  // The file opened, by device and inode: still this movie after the
  // working folder changed or the file was renamed (nullopt when closed).
  const std::optional<FileIdentity>& identity() const { return identity_; }
  // True when name leads to the open movie's file.
  bool isFileOf(const std::string& name) const { return isFile(name, identity_); }
  // The size of the file when it was opened, and whether it still has at
  // least those bytes (a source cut short while it is read is refused).
  int64_t openedSize() const { return openedSize_; }
  bool keptItsSize();
  MovieIndex& index() { return *index_; }
  const MovieIndex& index() const { return *index_; }
  VideoDemuxRdBitStream& stream() { return *stream_; }
  GOPRecord& gops() { return index_->gops; }
  FrameDecoder& decoder() { return *decoder_; }
  int nFrames() const { return index_->nFrames(); }
  // Why the index file found could not be used (the index was built anew),
  // or "" (IndexPolicy::UseFile only).
  const std::string& indexNotice() const { return indexNotice_; }

 private:
  bool openStream(const std::string& path);

  std::string path_;
  std::optional<FileIdentity> identity_;
  int64_t openedSize_ = 0;
  std::unique_ptr<VideoDemuxRdBitStream> stream_;
  std::unique_ptr<MovieIndex> index_;      // reads through stream_
  std::unique_ptr<FrameDecoder> decoder_;  // reads through index_ and stream_: released first
  std::string indexNotice_;
};

}  // namespace cinelle
