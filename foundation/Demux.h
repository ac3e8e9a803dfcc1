// Stream-type detection and the reader of the video elementary stream of a
// movie, whether it is a system stream (video packets; MPEG-1 system or
// MPEG-2 program stream, whose DVD private streams carry no video), a
// transport stream (the video PID's packets) or a video-only file (64 KiB
// blocks). Every buffered byte stays addressable by its file offset.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BitStream.h"
#include "StartCode.h"
#include "TransportStream.h"

namespace cinelle {

enum class StreamType { Unknown = 0, System = 1, VideoOnly = 2, AudioOnly = 3, Transport = 4 };
const char* streamTypeName(StreamType type);

// A transport stream is told by its packets' sync bytes (detectTransport).
// Otherwise scans from the start of the file for the first pack (system
// stream) or sequence header (video-only) start code; other codes are
// passed over. Leaves the file at offset 0. Unknown when none is found.
StreamType detectStreamType(FILE* file);

// "`NAME' is not an MPEG stream."
std::string notMpegMessage(const std::string& name);

// Recognises the open file as a system stream (isSystem true; transport
// streams too) or a video-only stream (false). Otherwise pushes the
// not-an-MPEG-stream error for name and returns false.
bool recogniseStream(FILE* file, const std::string& name, bool& isSystem);

class DemuxRdBitStream : public FileBitStream, public RdBitStream {
 public:
  static constexpr int kReserve = 16;
  static constexpr int kBlock = 65536;
  static constexpr int kCapacity = 6 + 65535;

  explicit DemuxRdBitStream(const std::string& name);
  virtual void refill() = 0;

  // Whether the video comes in packets: system, program or transport stream.
  bool isSystem() const { return isSystem_; }
  // The program of a transport stream, nullptr for other streams.
  const TransportProgram* transport() const { return transport_ ? &*transport_ : nullptr; }
  // Whether the file opened and was recognised as an MPEG stream.
  bool isMpeg() const { return isMpeg_; }
  // Whether damage of the multiplex (lost transport packets, lost sync, a
  // cut-short last packet) is pushed to the ErrorList as it is read: on
  // while the index is built, so that each is told once. Turning it on
  // forgets what was told.
  void setReportDamage(bool on) {
    reportDamage_ = on;
    reportedUpTo_ = -1;
  }
  // Position of the next byte to be read: (file offset of the unit, index).
  StreamPos position() const {
    return StreamPos{fileOffset_, static_cast<int32_t>(cur_ - start())};
  }

  int64_t tell() override;
  bool seek(StreamPos p) override;
  void seekTo(int64_t offset) override;
  void skip(int n) override;
  int getc() override {
    if (cur_ >= end_) refill();
    if (eof_) return -1;
    return *cur_++;
  }
  bool eof() override { return eof_; }
  void ungetc(int byte) override;
  int nextStartCode() override;
  // Back to the first byte of the video stream, nothing buffered.
  void rewind() { restartAt(0); }
  // Reads on from the first unit at or after the file offset (a multiple
  // of kBlock for a video-only stream), nothing buffered.
  void restartAt(int64_t offset);

  // Direct access to the bytes buffered from the current position on, for
  // parsers that scan a whole unit at a time.
  const uint8_t* current() const { return cur_; }
  const uint8_t* bufferEnd() const { return end_; }
  void advanceTo(const uint8_t* p) { cur_ = const_cast<uint8_t*>(p); }

 protected:
  uint8_t* start() { return buffer_.data() + kReserve; }
  const uint8_t* start() const { return buffer_.data() + kReserve; }
  void enterEndState();

  // Pushes a damage report about the byte at offset, once.
  void reportDamage(int64_t offset, std::string message);

  bool eof_ = false;
  bool isSystem_ = false;
  bool isMpeg_ = false;
  std::optional<TransportProgram> transport_;
  bool reportDamage_ = false;
  int64_t reportedUpTo_ = -1;
  // Set when seek or rewind moved the file: the next refill starts there.
  bool moved_ = false;
  long movedTo_ = 0;
  // The move was a seek to a position the reader gave: a unit of the video.
  bool movedToUnit_ = false;
  std::array<uint8_t, kReserve + kCapacity + 16> buffer_{};
  uint8_t* end_ = nullptr;
  uint8_t* cur_ = nullptr;
  int len_ = 0;
  int64_t fileOffset_ = -1;
};

class VideoDemuxRdBitStream : public DemuxRdBitStream {
 public:
  explicit VideoDemuxRdBitStream(const std::string& name);
  void refill() override;

 private:
  // The system layer is parsed from a read-ahead window over the file, so
  // that skipping audio and padding packets costs no system call.
  struct Window {
    std::vector<uint8_t> bytes;
    size_t pos = 0, len = 0;
    long base = 0;  // file offset of bytes[0]
  };
  // The reader's state in a transport stream: the program it follows
  // (which a new PAT or PMT may change) and the video PID's packets.
  struct TsState {
    int programNumber = -1;
    int pmtPid = -1;
    int videoPid = -1;
    int lastContinuity = -1;  // -1: none since the last move
    int pesSkip = 0;          // PES header bytes left to pass in the next packet
    bool inSync = false;      // the last packet had its sync byte
    int64_t adoptAt = -1;     // the video packet a seek went to: its PID is followed
    SectionAssembler pat, pmt;
    std::vector<uint8_t> lastPat, lastPmt;  // the sections in force
  };
  void refillVideoOnly();
  void refillSystem();
  void refillTransport();
  // Sets the transport state for reading from offset on; atVideo: the
  // packet there is one of the video (a seek), whatever its PID.
  void startTransportAt(int64_t offset, bool atVideo);
  // The video packet at offset (p its first byte) into the buffer; false
  // when it delivers no bytes.
  bool takeVideoPacket(const uint8_t* p, const TsPacketHeader& h, int64_t offset);
  // Where the packet's video bytes start (from p), passing a PES header.
  int videoPayloadStart(const uint8_t* p, const TsPacketHeader& h);
  // A PAT or PMT packet: a changed table may change the video PID.
  void takeTablePacket(const uint8_t* packet, const TsPacketHeader& h, int64_t offset);
  void takeProgramMap(int64_t offset);
  // After a packet without its sync byte: on to the next packet start that
  // has the packets after it in step. False at the end of the file.
  bool resyncTransport();
  // Whether n bytes from the window's position are in the window (reading
  // on from the file, the unread bytes kept).
  bool windowEnsure(size_t n);
  void loadPacket();
  // Passes over the header of the packet being loaded (MPEG-1 or MPEG-2
  // syntax, told apart per packet); returns its bytes after the length.
  int skipPacketHeader(int length);
  bool fillWindow();
  int windowGet() {
    if (window_.pos >= window_.len && !fillWindow()) return -1;
    return window_.bytes[window_.pos++];
  }
  void windowSkip(long n);
  long windowTell() const { return window_.base + static_cast<long>(window_.pos); }
  void windowReset(long offset);

  Window window_;
  TsState ts_;
};

}  // namespace cinelle
