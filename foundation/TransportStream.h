// MPEG transport streams (ISO/IEC 13818-1): 188-byte packets, or 192-byte
// ones with a 4-byte time-code prefix (.m2ts, .mts). Recognising the packet
// stride, the packet header with its adaptation field and PCR, the program
// tables (PAT, PMT) reassembled from their sections, and the program the
// movie is read from: the first one with MPEG-1 or MPEG-2 video, with its
// audio streams kept for the editor. The reader that delivers the video
// elementary stream is VideoDemuxRdBitStream (Demux.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cinelle {

inline constexpr int kTsPacket = 188;
inline constexpr int kTsSync = 0x47;
inline constexpr int kPatPid = 0;
inline constexpr int kNullPid = 0x1FFF;

// One elementary stream of a program.
struct TransportElementary {
  int pid = -1;
  int streamType = 0;  // 0: not announced by a PMT
  std::string codec;   // from the stream type and descriptors, "" when unknown
  bool isVideo() const;
  // "MPEG-1 video", "MPEG-2 video", "MPEG audio", "AC-3", "AAC", ...
  std::string codecName() const;
};

// The program a movie is read from.
struct TransportProgram {
  int packetSize = kTsPacket;  // 188, or 192 with the time-code prefix
  int64_t firstPacket = 0;     // file offset of the first packet (its prefix, if any)
  int programNumber = -1;      // -1: no program tables, the video found by its packets
  int pmtPid = -1;
  int pcrPid = -1;
  int64_t firstPcr = -1;  // 27 MHz units; -1: none seen near the start
  TransportElementary video;
  std::vector<TransportElementary> audio;
  // Streams of other or private types (.m2ts files may carry their video
  // as a private stream: the probe tells it by its packets).
  std::vector<TransportElementary> others;
  // Warnings about the tables, given when the movie is indexed.
  std::vector<std::string> notes;

  int prefix() const { return packetSize - kTsPacket; }
};

// The parsed header of one packet, p pointing at its sync byte.
struct TsPacketHeader {
  int pid = 0;
  bool errorIndicator = false;
  bool unitStart = false;
  int continuity = 0;
  bool hasPayload = false;
  bool discontinuity = false;  // the adaptation field's discontinuity_indicator
  int payloadStart = 4;        // from the sync byte; kTsPacket when no payload
  int64_t pcr = -1;            // 27 MHz units, -1: none in this packet

  void parse(const uint8_t* p);
};

// Whether count packets of the given size start at p (their sync bytes at
// the stride); the bytes [p, p + count * size) must be readable.
bool syncRun(const uint8_t* p, int size, int count);

// Looks for a run of packets in the first bytes of the file: sync bytes at
// a stride of 188 or 192, several in a row (all of them in a file of few
// packets). On success sets the packet size and the file offset of the
// first packet. Leaves the file position unspecified.
bool detectTransport(FILE* file, int& packetSize, int64_t& firstPacket);

// Reads the program tables from the start of the transport stream: the
// first program with MPEG-1 or MPEG-2 video (announced so, or a stream of
// another type whose packets carry a video PES). Without usable tables, the
// first stream whose packets carry a video PES is taken, with a note. False
// (and an error pushed) when the stream holds no video program.
bool probeTransport(FILE* file, const std::string& name, TransportProgram& program);

// Collects the sections of one PID's program table from its packets.
class SectionAssembler {
 public:
  // Takes a packet's payload; true when a whole section is ready (section()).
  // A section that ends in the packet where the next one starts is taken,
  // that next one left for its repetition (tables are sent again and again).
  bool take(const uint8_t* payload, int length, bool unitStart);
  const std::vector<uint8_t>& section() const { return section_; }
  void reset() { section_.clear(), collecting_ = false; }

 private:
  // Appends bytes; true when they complete the section.
  bool append(const uint8_t* bytes, int length);
  std::vector<uint8_t> section_;
  bool collecting_ = false;
};

// A program association section: its programs (number, PMT PID) in order,
// the NIT entry left out. False when the section is damaged.
bool parsePat(const std::vector<uint8_t>& section, int& version,
              std::vector<std::pair<int, int>>& programs);
// A program map section of the given program: the PCR PID, the first MPEG
// video stream, the audio streams and the others. False when damaged or
// another program's.
bool parsePmt(const std::vector<uint8_t>& section, int programNumber, int& version,
              TransportProgram& program);

}  // namespace cinelle
