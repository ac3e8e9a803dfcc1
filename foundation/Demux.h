// Stream-type detection and the reader of the video elementary stream of a
// movie, whether it is a system stream (video packets; MPEG-1 system or
// MPEG-2 program stream, whose DVD private streams carry no video) or a
// video-only file (64 KiB blocks). Every buffered byte stays addressable by its file offset.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "BitStream.h"
#include "StartCode.h"

namespace cinelle {

enum class StreamType { Unknown = 0, System = 1, VideoOnly = 2, AudioOnly = 3 };
const char* streamTypeName(StreamType type);

// Scans from the start of the file for the first pack (system stream) or
// sequence header (video-only) start code; other codes are passed over.
// Leaves the file at offset 0. Unknown when neither is found.
StreamType detectStreamType(FILE* file);

// "`NAME' is not an MPEG stream."
std::string notMpegMessage(const std::string& name);

// Recognises the open file as a system stream (isSystem true) or a
// video-only stream (false). Otherwise pushes the not-an-MPEG-stream error
// for name and returns false.
bool recogniseStream(FILE* file, const std::string& name, bool& isSystem);

class DemuxRdBitStream : public FileBitStream, public RdBitStream {
 public:
  static constexpr int kReserve = 16;
  static constexpr int kBlock = 65536;
  static constexpr int kCapacity = 6 + 65535;

  explicit DemuxRdBitStream(const std::string& name);
  virtual void refill() = 0;

  bool isSystem() const { return isSystem_; }
  // Whether the file opened and was recognised as an MPEG stream.
  bool isMpeg() const { return isMpeg_; }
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

  bool eof_ = false;
  bool isSystem_ = false;
  bool isMpeg_ = false;
  // Set when seek or rewind moved the file: the next refill starts there.
  bool moved_ = false;
  long movedTo_ = 0;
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
  void refillVideoOnly();
  void refillSystem();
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
};

}  // namespace cinelle
