/*
 * Opens a movie file as an MPEG reader and records its identity and size, then builds the index
 * and the frame decoder over that reader. open() calls openStream() and then fills the index as
 * the policy says. close() releases the decoder, the index and the reader, in that order.
 */
#include "Movie.h"

#include <utility>

#include "Decoder.h"
#include "ErrorList.h"
#include "Settings.h"

namespace cinelle {

Movie::Movie(Movie&& other) noexcept { *this = std::move(other); }

Movie& Movie::operator=(Movie&& other) noexcept {
  // Without this check, close() would release the very movie about to be moved in.
  if (this == &other) return *this;
  close();
  path_ = std::move(other.path_);
  // Exchanging leaves the source's identity empty, so the moved-from movie no longer answers
  // isFileOf().
  identity_ = std::exchange(other.identity_, std::nullopt);
  openedSize_ = other.openedSize_;
  stream_ = std::move(other.stream_);
  index_ = std::move(other.index_);
  decoder_ = std::move(other.decoder_);
  indexNotice_ = std::move(other.indexNotice_);
  return *this;
}

// False when closed; a file that has grown since opening still passes.
bool Movie::keptItsSize() { return stream_ && openFileSize(stream_->handle()) >= openedSize_; }

void Movie::close() {
  // The decoder reads through the index and the stream, so it goes first.
  decoder_.reset();
  index_.reset();
  stream_.reset();
  identity_.reset();
  indexNotice_.clear();
}

bool Movie::openStream(const std::string& path) {
  close();
  path_ = path;
  auto stream = std::make_unique<VideoDemuxRdBitStream>(path);
  if (!stream->isMpeg()) {
    // Opening pushes the reason (no such file, a folder, not MPEG).
    if (ErrorList::empty()) pushFileError(notMpegMessage(path), path, "not an MPEG stream");
    return false;
  }
  identity_ = fileIdentity(stream->handle());
  openedSize_ = openFileSize(stream->handle());
  stream_ = std::move(stream);
  index_ = std::make_unique<MovieIndex>(stream_.get());
  decoder_ = std::make_unique<FrameDecoder>(*index_, *stream_);
  return true;
}

bool Movie::open(const std::string& path, IndexPolicy policy, const ScanProgress& progress) {
  if (!openStream(path)) return false;
  switch (policy) {
    case IndexPolicy::UseFile:
      // The notice stays empty unless an index file was found but could not be used.
      indexNotice_ = index_->openIndex(kDataRegistryPath, progress.callback, progress.clientData,
                                       progress.frequency);
      break;
    case IndexPolicy::IgnoreFile:
      index_->genIndex(progress.callback, progress.clientData, progress.frequency,
                       progress.threads);
      break;
    case IndexPolicy::Empty:
      break;
  }
  return true;
}

}  // namespace cinelle
