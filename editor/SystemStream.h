// Access to ISO/IEC 11172-1 system streams for the editor: a reader that
// finds packs and packets forwards from an offset or backwards from one, and
// a writer that wraps a video elementary stream into packs and packets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BitStream.h"
#include "SystemRecords.h"

namespace cinelle {

// Plain reader over a movie file that knows whether it is a system stream.
// Every navigation call returns -1 at once on a video-only file; a found
// offset is that of the first 0x00 of the start code, and the reader is left
// positioned there.
class MpegRdBitStream : public FileRdBitStream {
 public:
  explicit MpegRdBitStream(const std::string& name);

  bool isSystem() const { return isSystem_; }
  int64_t size() const { return size_; }

  // The first start code at or after `from` whose code byte matches and
  // whose four bytes end at or before limit (-1: no limit).
  int64_t findPack(int64_t from, int64_t limit);
  int64_t findPacket(int64_t from, int64_t limit);  // codes 0xBC..0xFF
  int64_t findStartCode(int code, int64_t from, int64_t limit);
  // A pack or a packet; *code receives which (when not null).
  int64_t findPackOrPacket(int64_t from, int64_t limit, int* code = nullptr);

  // The last pack (or pack or packet) beginning at or before pos, searched
  // backwards in windows of step bytes, never below lowerBound.
  int64_t findPackBefore(int64_t pos, int step, int64_t lowerBound);
  int64_t findPackOrPacketBefore(int64_t pos, int step, int64_t lowerBound);

  // The packet (any packet code, or the given one) that contains pos, or
  // else the last such packet before pos; its header is read into packet
  // and the reader left on its start code. -1 when there is none or its
  // header is invalid.
  int64_t readPacketBefore(PacketHeader& packet, int64_t pos, int step, int64_t lowerBound);
  int64_t readPacketBefore(PacketHeader& packet, int code, int64_t pos, int step,
                           int64_t lowerBound);

 private:
  enum class Match { Pack, Packet, PackOrPacket, Code };
  int64_t findForward(Match match, int code, int64_t from, int64_t limit, int* found);
  int64_t findBackward(Match match, int code, int64_t pos, int step, int64_t lowerBound);
  int64_t readPacketBefore(PacketHeader& packet, Match match, int code, int64_t pos, int step,
                           int64_t lowerBound);

  bool isSystem_ = false;
  int64_t size_ = 0;
  std::vector<uint8_t> window_;
};

// Writer of a system stream carrying one video stream (0xE0): an ISO/IEC
// 11172-1 system stream, or with setProgramStream() an ISO/IEC 13818-1
// program stream (MPEG-2 packs and PES headers). What is
// written through its bit-stream interface is the video elementary stream:
// it is collected into a packet payload and written as a pack and a packet
// whenever the payload is full or flush() runs. Units of other kinds (audio
// packets, copied packs) go directly to the file through plain().
// Destruction ends the video with a sequence end code and the stream with
// the ISO 11172 end code.
class MuxWrBitStream : public FileWrBitStream {
 public:
  MuxWrBitStream(const std::string& name, int muxRate, int packetSize, int stdBufferSize);
  ~MuxWrBitStream() override;
  void discard() override;

  // Writes nothing; tell() answers the file offset the buffered bytes will
  // end at, getc() has nothing to read.
  int64_t tell() override;
  bool seek(StreamPos) override { return false; }
  void seekTo(int64_t) override {}
  void skip(int) override {}
  void putc(int byte) override;
  int getc() override { return -1; }
  int write(const uint8_t* buffer, int n) override;
  void flush() override;

  // The pack written before each packet and the header of the packet being
  // assembled; the caller sets their clocks before the data they belong to
  // is flushed.
  PackHeader& pack() { return pack_; }
  PacketHeader& packet() { return packet_; }
  WrBitStream& plain() { return *plain_; }
  // Packs and packets in MPEG-2 program-stream syntax from now on.
  void setProgramStream(bool on) { programStream_ = on; }
  bool programStream() const { return programStream_; }
  int bufferedBytes() const { return static_cast<int>(fill_); }
  // Packets written so far.
  long packetCount() const { return packets_; }
  // Pack clocks never go backwards: every pack written here, and every pack
  // a caller writes through plain() after raising its clock with
  // monotonicScr(), gets at least the clock of the pack before it.
  int64_t monotonicScr(int64_t scr);

 private:
  void append(const uint8_t* data, size_t n);
  // Writes the pack and the packet of the buffered payload, if any.
  void writePacket();

  static constexpr size_t kIoBufferSize = size_t(1) << 18;
  std::unique_ptr<char[]> ioBuffer_;
  PackHeader pack_;
  PacketHeader packet_;
  std::vector<uint8_t> buffer_;
  size_t fill_ = 0;
  std::unique_ptr<FileWrBitStream> plain_;  // on the same stream, not owned
  long packets_ = 0;
  int64_t lastScr_ = INT64_MIN;
  bool programStream_ = false;
};

}  // namespace cinelle
