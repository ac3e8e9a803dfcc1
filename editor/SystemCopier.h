// Copying stretches of an ISO/IEC 11172-1 system stream or an ISO/IEC
// 13818-1 program stream into the editor's output: the video packets of a
// byte range with the packs around them, and the packets of one audio
// stream (MPEG audio, or AC-3 in DVD private stream 1) with the frames that
// belong to the clip, each with its time stamps moved onto the output's
// time line. Other packets (navigation, padding, other streams) are left
// out. A program stream is written as a program stream. Positions in the video stream
// are StreamPos values whose base is the file offset of the video packet
// holding the byte and whose offset counts from that packet's first byte.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "AudioFrames.h"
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

// The audio stream a copy keeps: its packet stream id, for private stream 1
// its substream byte and the bytes of the substream header before the
// audio frames.
struct AudioTrack {
  int streamId = 0xC0;
  int substream = -1;
  int headerBytes = 0;
  AudioCoding coding = AudioCoding::Mpeg;
};

// The first audio stream of a program stream whose frames the copier can
// select (MPEG audio or AC-3), looking at the first bytes of the source; the
// MPEG-1 default when there is none.
AudioTrack findAudioTrack(MpegRdBitStream& source);

class SystemCopier {
 public:
  // mux may be null when only the navigation helpers are used.
  SystemCopier(MpegRdBitStream& source, MuxWrBitStream* mux);

  // A program stream output (MPEG-2 packs and PES headers) and the audio
  // stream kept; by default an MPEG-1 system stream with stream 0xC0.
  void setProgramStream(const AudioTrack& audio) {
    programStream_ = true;
    audio_ = audio;
  }
  const AudioTrack& audioTrack() const { return audio_; }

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
  // The n bytes at offset in the read window (refilled as needed), valid up
  // to the next read; null when they cannot all be read.
  const uint8_t* viewAt(int64_t offset, size_t n);
  int64_t nextUnit(int64_t from, int64_t limit, int* code);
  int unitLength(int64_t at, int code);
  void writePack(int64_t at);
  void writeVideo(const PacketInfo& info, int from, int to, bool toMux,
                  std::optional<PictureTimes> ownTimes = std::nullopt);
  void writeAudio(const PacketInfo& info);
  // Writes the source pack waiting for the packet copied after it, if any,
  // with its clock moved onto the output's time line.
  void writePendingPack();
  // Notes the pack header at `at` as the one waiting for the next packet.
  void holdPack(int64_t at);
  // The MPEG-2 pack header that ends right where the packet at base begins,
  // or base.
  int64_t packAt(int64_t base);
  // Whether the unit at u is a packet of the kept audio stream (read into
  // info).
  bool isKeptAudio(int64_t u, int code, PacketInfo& info);
  bool startsPicture(const PacketInfo& info, int from, int to);
  std::vector<size_t> lpcmChain(const PacketInfo& info, const uint8_t* header, size_t n, double& t);
  // Writes one packet of the output with a payload and times.
  void writePacketOut(const PacketInfo& info, int streamId, const uint8_t* payload, int n,
                      std::optional<PictureTimes> times);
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
  int64_t pendingScr_ = 0;
  int pendingMuxRate_ = 0;
  bool programStream_ = false;
  AudioTrack audio_;
  std::vector<uint8_t> packetOut_;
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
  int64_t lpcmBytes_ = -1;  // LPCM bytes of the clip's audio so far, -1 before its first time
  double lpcmStart_ = 0;    // the time of its first byte
  bool shortRead_ = false;
};

}  // namespace cinelle
