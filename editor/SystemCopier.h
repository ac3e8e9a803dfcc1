// Copying stretches of an ISO/IEC 11172-1 source into the editor's output:
// the video packets of a byte range with the packs around them, and the
// audio packets (stream 0xC0) that belong to the clip, each with its time
// stamps moved onto the output's time line. Positions in the video stream
// are StreamPos values whose base is the file offset of the video packet
// holding the byte and whose offset counts from that packet's first byte.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "BitStream.h"
#include "SystemRecords.h"
#include "SystemStream.h"

namespace cinelle {

// A byte of the source replaced while it is copied (temporal references).
struct BytePatch {
  int64_t offset = 0;  // file offset
  uint8_t value = 0;
};

// Applies the patches that fall into the n bytes at data, which hold the
// source from file offset `offset` on.
void applyBytePatches(const std::vector<BytePatch>& patches, int64_t offset, uint8_t* data,
                      size_t n);

// The audio packets that may hold frames of a clip: those beginning in
// [start, end) (file offsets); empty when start >= end.
struct AudioSpan {
  int64_t start = 0;
  int64_t end = 0;
};

// Presentation and decoding time of a picture in the source.
struct PictureTimes {
  int64_t pts = 0;
  int64_t dts = 0;
};

// The last output decoding time of video written, and the output time at
// which the audio written so far ends: video decoding times keep increasing
// from clip to clip, and each clip's audio continues where the last one's
// ended, so that the audio stays as long as the video within half a frame
// however many clips are joined.
struct OutputTimeLine {
  std::optional<int64_t> videoDts;
  std::optional<double> audioEnd;
};

class SystemCopier {
 public:
  // mux may be null when only the navigation helpers are used.
  SystemCopier(MpegRdBitStream& source, MuxWrBitStream* mux);

  // Per clip: the output time minus the source time, and the source times
  // of the clip's first frame and of the frame after its last one; audio
  // frames are kept when they start within [t0, t1), shifted back by half a
  // frame so that the kept audio lasts as long as the video within a frame.
  void startClip(int64_t offset, int64_t t0, int64_t t1);
  // Temporal-reference bytes to rewrite while copying (sorted by offset).
  void setPatches(std::vector<BytePatch> patches) { patches_ = std::move(patches); }

  // ---- the video byte chain
  bool readPacket(int64_t base, PacketInfo& info);
  // The position n bytes before / after p in the video stream, following
  // the chain of video packets; nullopt when it leaves the stream.
  std::optional<StreamPos> back(StreamPos p, int n);
  std::optional<StreamPos> forward(StreamPos p, int n);
  // File offset of the first picture start code (its first byte) that
  // begins in the payload of the video packet at base, or -1.
  int64_t firstPictureStart(int64_t base);
  // The time stamps of the packet holding a picture start, when they
  // belong to that picture (it is the first picture beginning there).
  std::optional<PictureTimes> pictureTimes(StreamPos start);
  // The pack header nearest before a file offset (searching back at most
  // range bytes).
  struct PackInfo {
    int64_t scr = 0;
    int muxRate = 0;
  };
  std::optional<PackInfo> packBefore(int64_t pos, int range);

  // ---- copying
  AudioSpan audioSpan(StreamPos startA, StreamPos endA);
  // Copies the video stream from A up to B with the packs, and the audio
  // packets of span met on the way. When toMux is set, the first piece (A
  // to the end of its packet) is added to the mux's pending payload, so
  // that headers already there share its packet and time stamps. When the
  // first piece's source packet carries the time stamps of an earlier
  // picture, the piece gets firstTimes (output times of the picture at A).
  void copyRange(StreamPos A, StreamPos B, const AudioSpan& span, bool toMux,
                 std::optional<PictureTimes> firstTimes = std::nullopt);
  // Copies the audio packets of span that begin in [from, to) and have not
  // been handled yet.
  void copyAudio(int64_t from, int64_t to, const AudioSpan& span);

  // The output time line, carried from clip to clip.
  OutputTimeLine timeLine() const { return {lastVideoDts_, audioEnd_}; }
  void setTimeLine(const OutputTimeLine& t) {
    lastVideoDts_ = t.videoDts;
    audioEnd_ = t.audioEnd;
  }
  void noteVideoDts(int64_t dts) { lastVideoDts_ = dts; }
  int64_t offset() const { return offset_; }
  // True once a payload to copy could not be read whole (the source is
  // shorter than its index says).
  bool shortRead() const { return shortRead_; }

 private:
  bool readAt(int64_t offset, uint8_t* buffer, size_t n);
  int64_t nextUnit(int64_t from, int64_t limit, int* code);
  int unitLength(int64_t at, int code);
  void writePack(int64_t at);
  void writeVideo(const PacketInfo& info, int from, int to, bool toMux,
                  std::optional<PictureTimes> ownTimes = std::nullopt);
  void writeAudio(const PacketInfo& info);
  // Writes the source pack waiting for the packet copied after it, if any,
  // with its clock moved onto the output's time line.
  void writePendingPack();
  void markCopied(int64_t upTo) {
    if (upTo > audioCursor_) audioCursor_ = upTo;
  }

  MpegRdBitStream& source_;
  MuxWrBitStream* mux_;
  WrBitStream* out_;
  FILE* file_;
  int64_t filePos_ = -1;  // the end of the last read
  std::vector<uint8_t> window_;
  int64_t windowStart_ = 0;
  size_t windowLength_ = 0;
  std::vector<uint8_t> scratch_;
  std::vector<uint8_t> audioOut_;
  // A pack of the source waiting for the next packet copied after it.
  bool pendingPack_ = false;
  uint8_t pendingPackBytes_[12] = {};
  std::vector<BytePatch> patches_;
  int64_t offset_ = 0;
  int64_t t0_ = 0, t1_ = 0;
  int64_t audioCursor_ = 0;
  std::optional<int64_t> lastVideoDts_;
  // Audio frame selection, carried from packet to packet.
  bool previousKept_ = false;
  double nextFrameTime_ = -1;  // source time of the frame after the last header seen
  double frameTicks_ = 0;
  std::optional<double> audioEnd_;
  bool spanStarted_ = false;
  bool shortRead_ = false;
};

}  // namespace cinelle
