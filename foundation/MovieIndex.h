// The movie index: the distinct sequence headers and all GOP headers of the
// video stream, each with the display-order frames it covers and the stream
// position of its start code. Its parts live in files of their own: the
// record lists (RecordList, GOPRecord), the picture headers of a GOP read on
// demand and the navigation between pictures (GopPictures), the scan of the
// stream (IndexScan.cpp) and the index file (IndexFile); the companion
// files' search path is in SearchPath. The index holds no pictures: the
// decoder keeps those (decoder/PictureStore.h).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "Demux.h"
#include "GOPRecord.h"
#include "IndexFile.h"
#include "IndexScan.h"
#include "ProgressCallback.h"
#include "VideoRecords.h"

namespace cinelle {

class MovieIndex {
 public:
  explicit MovieIndex(DemuxRdBitStream* stream);

  // Scans the stream from its start (IndexScan.cpp). The callback (may be null)
  // sees the frame number of pictures whose number is a multiple of
  // frequency; a non-zero result stops the scan. With threads > 1 a movie
  // of at least two scanPartBytes is scanned in parts on that many readers
  // at once (PartScan.cpp): the same index, messages and calls of the
  // callback, the callback's only once the first part is scanned.
  void genIndex(ProgressCallback callback, void* clientData, int frequency, int threads = 1);
  // The index file (IndexFile.cpp).
  // Whether the index file holds the movie's size and every position: an
  // MPEG-1 movie's file (variant 1) has 32-bit fields, otherwise pushes
  // tooLargeForIndexFile; an MPEG-2 movie's (variant 2) 64-bit ones.
  // saveIndex writes nothing when they do not fit.
  bool fitsIndexFile();
  // Writes variant 1 for an MPEG-1 movie, variant 2 for an MPEG-2 one and
  // for any transport stream.
  void saveIndex(WrBitStream& w);
  // Reads an index file of either variant; then checks it cheaply against
  // the movie (the entries at both ends lead to their start codes, the
  // variant fits the movie's kind, the last GOP's pictures end at the last
  // frame). A mismatch pushes "The index does not match the movie:
  // REASON." and leaves the index empty, -1. variant1Only reads as the
  // program's readers before variant 2 did (they refuse it).
  int loadIndex(RdBitStream& r, bool variant1Only = false);
  // Whether a sequence header of the movie is MPEG-2 (reads them).
  bool isMpeg2();
  // Whether the movie's index file is variant 2: MPEG-2 or a transport stream.
  bool wantsVariant2();
  // The program of a transport stream, nullptr for other streams.
  const TransportProgram* transport() const { return stream_->transport(); }
  // Loads the index file found along the load path, or builds the index and
  // saves it where the save path finds room. When an index file was found
  // but could not be used, the answer says why (the index was built anew);
  // otherwise it is empty.
  std::string openIndex(const std::string& registryPath, ProgressCallback callback,
                        void* clientData, int frequency);
  // The index file the last openIndex loaded or wrote ("" when none).
  const std::string& indexFile() const { return indexFile_; }
  // Empties both lists.
  void clear();

  void print(std::ostream& out);
  // The first warning that applies, or nullptr.
  const char* checkSequence();

  int nFrames() const { return sequences.last + 1; }
  // The sequence header in force at frame 0 gives the movie's parameters;
  // none while the index is empty.
  // The first sequence header, also of a movie without pictures.
  const SequenceHeader* firstSequence() {
    return sequences.entries.empty() ? nullptr : &sequences.entries.front();
  }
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
  // The smallest part of the file a reader of its own scans.
  int64_t scanPartBytes = int64_t(8) << 20;

 private:
  struct Progress {
    ProgressCallback callback;
    void* clientData;
    // The frame last reported: a frame is reported once, however many
    // pictures (damaged or empty) land on it.
    mutable int reported = -1;
  };
  // Scans on from the reader's position; false when the callback stopped it.
  bool scanOn(const Progress& progress);
  // Takes one code into the index; false when the callback stops the scan.
  bool applyCode(ScannedCode& code, const Progress& progress);
  // Whether pictures count: the stream had a sequence and a GOP header.
  bool picturesCounted() const { return !sequences.entries.empty() && !gops.entries.empty(); }
  // The scan in parts; false (and nothing scanned) when the movie is too
  // small for more than one part.
  bool scanInParts(int threads, const Progress& progress);
  // Why a loaded index does not fit the movie, or "".
  std::string mismatch(int variant);
  void relink();
  DemuxRdBitStream* stream_;
  std::string indexFile_;
};

}  // namespace cinelle
