// System-layer records (pack header, system header, packet header) of
// ISO/IEC 11172-1 system streams and ISO/IEC 13818-1 program streams, with
// their 33-bit clock values, the common Header base of every syntax record,
// and the start-code names used in printouts. Which syntax a pack or packet
// uses is told apart per record; the writers write MPEG-1 syntax.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "BitStream.h"

namespace cinelle {

namespace StartCode {
inline constexpr int Picture = 0x00;
inline constexpr int FirstSlice = 0x01;
inline constexpr int LastSlice = 0xAF;
inline constexpr int Reserved0 = 0xB0;
inline constexpr int Reserved1 = 0xB1;
inline constexpr int UserData = 0xB2;
inline constexpr int Sequence = 0xB3;
inline constexpr int SequenceError = 0xB4;
inline constexpr int Extension = 0xB5;
inline constexpr int Reserved6 = 0xB6;
inline constexpr int SequenceEnd = 0xB7;
inline constexpr int GOP = 0xB8;
inline constexpr int End = 0xB9;
inline constexpr int Pack = 0xBA;
inline constexpr int SystemHeader = 0xBB;
inline constexpr int FirstPacket = 0xBC;
inline constexpr int Private1 = 0xBD;
inline constexpr int Padding = 0xBE;
inline constexpr int Private2 = 0xBF;
inline constexpr int FirstAudio = 0xC0;
inline constexpr int LastAudio = 0xDF;
inline constexpr int FirstVideo = 0xE0;
inline constexpr int LastVideo = 0xEF;
inline constexpr int FirstReserved = 0xF0;
inline constexpr int LastReserved = 0xFF;
}  // namespace StartCode

const char* startCodeName(int code);

// Base of every syntax record. Records are read from a reader standing on
// the code byte of their start code.
class Header {
 public:
  virtual ~Header() = default;
  virtual void readAt(RdBitStream& r, int64_t offset);
  virtual void readAt(RdBitStream& r, StreamPos p);
  virtual void readHeader(RdBitStream& r) = 0;
  virtual void print(std::ostream& out) const = 0;

  bool valid = false;
};

// A 33-bit 90 kHz clock value, sign-extended from bit 32.
struct Timestamp {
  int64_t value = 0;
  // Reads after the caller consumed the 4-bit prefix of the first byte.
  void read(RdBitStream& r);
  void write(WrBitStream& w, int prefix) const;

  // The five coded bytes (prefix, 33 bits and their marker bits), as they
  // stand in a pack or packet header; the prefix is ignored on reading.
  static int64_t fromBytes(const uint8_t* bytes);
  static void toBytes(uint8_t* bytes, int prefix, int64_t value);
};

class PackHeader : public Header {
 public:
  PackHeader() { valid = true; }
  void readHeader(RdBitStream& r) override;
  void print(std::ostream& out) const override;
  void writeHeader(WrBitStream& w) const;

  Timestamp scr;
  int muxRate = 4640;  // units of 50 bytes/s
  // MPEG-2 pack ('01' after the code byte): the SCR's 27 MHz extension and
  // the stuffing bytes after the 10-byte header.
  bool mpeg2 = false;
  int scrExtension = 0;
  int stuffingLength = 0;

 private:
  void readMpeg2(RdBitStream& r);
};

class PacketHeader : public Header {
 public:
  PacketHeader() = default;
  PacketHeader(int id, int payload);
  PacketHeader(int id, int payload, int64_t pts);
  PacketHeader(int id, int payload, int64_t pts, int64_t dts);
  void readHeader(RdBitStream& r) override;
  void print(std::ostream& out) const override;
  void writeHeader(WrBitStream& w) const;

  void setSTD(bool scale, int size);
  void setPTS(int64_t ts);
  void setDTS(int64_t ts);
  // Replaces the time stamps: a PTS, and a DTS when it differs from it.
  void setTimeStamps(int64_t pts, int64_t dts);
  void clearPTS();
  void clearDTS();
  int packetLength() const { return headerDataLength + payloadLength; }

  int streamId = 0;
  bool stdScale = false;
  int stdSize = 0;
  Timestamp pts;
  Timestamp dts;
  int headerDataLength = 0;
  int payloadLength = 0;
  int stuffing = 0;
  bool hasSTD = false;
  bool hasPTS = false;
  bool hasDTS = false;

  // MPEG-2 PES header ('10' first): its flags and PES_header_data_length;
  // the optional fields after the time stamps are passed over.
  bool mpeg2 = false;
  int scramblingControl = 0;
  bool priority = false, dataAlignment = false, copyright = false, original = false;
  bool escrFlag = false, esRateFlag = false, trickModeFlag = false;
  bool additionalCopyInfoFlag = false, crcFlag = false, extensionFlag = false;
  int pesHeaderDataLength = 0;

 private:
  // Reads the MPEG-2 header after the length; left: the bytes the packet
  // has left. False when the header is damaged.
  bool readMpeg2(RdBitStream& r, int& left);
};

// The header of one packet read straight from its bytes, with where its
// payload lies: for copying packets without a bit reader.
struct PacketInfo {
  int64_t base = -1;  // file offset of its start code
  int streamId = 0;
  int payloadStart = 0;  // from base
  int payloadLength = 0;
  int total = 0;  // 6 + packet_length
  bool hasSTD = false, stdScale = false;
  int stdSize = 0;
  bool hasPTS = false, hasDTS = false;
  int64_t pts = 0, dts = 0;
  bool mpeg2 = false;  // MPEG-2 PES header syntax

  int64_t end() const { return base + total; }
  bool isVideo() const {
    return streamId >= StartCode::FirstVideo && streamId <= StartCode::LastVideo;
  }
  // Parses the packet whose first bytes (avail of them) are at bytes; false
  // when they hold no whole packet header. base is left to the caller.
  bool parse(const uint8_t* bytes, int avail);
  // A header for a packet of this stream with the given payload: the STD
  // buffer field kept, no stuffing and no time stamps.
  PacketHeader header(int payload) const;

 private:
  // The MPEG-2 header h (avail bytes) that starts at byte `at`.
  bool parseMpeg2(const uint8_t* h, int avail, int at);
};

struct SystemStreamEntry {
  int streamId = 0;
  bool scale = false;
  int size = 0;
};

class SystemHeader : public Header {
 public:
  SystemHeader() = default;
  SystemHeader(int rateBound, int nAudio, int nVideo, const std::vector<int>& audioIds,
               const std::vector<int>& videoIds);
  void readHeader(RdBitStream& r) override;
  void print(std::ostream& out) const override;
  void writeHeader(WrBitStream& w) const;

  int headerLength = 0;
  int rateBound = 0;
  bool fixed = false, csps = false, audioLock = false, videoLock = false;
  int audioBound = 0;
  int videoBound = 0;
  std::vector<SystemStreamEntry> entries;
};

}  // namespace cinelle
