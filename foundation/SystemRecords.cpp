/*
 * Reads, writes and prints the system-layer records of MPEG-1 system streams and MPEG-2 program
 * streams. readAt seeks a bit reader to a record's start code and calls the subclass's readHeader.
 * readHeader consumes the code byte (a packet keeps it as its stream id) and tells the syntax
 * apart by the bits after it. PacketHeader keeps headerDataLength in step with the fields present,
 * so packetLength, which writeHeader writes, stays right as fields are added or removed.
 * PacketInfo reads the same packet fields straight from a byte array, and Timestamp converts
 * between five coded bytes and a 33-bit value for both paths.
 */
#include "SystemRecords.h"

#include <algorithm>
#include <ostream>

#include "ErrorList.h"

namespace cinelle {

// Printout names: -1 is the end of the data, 0x01 to 0xAF are slices, 0xC0 to 0xEF audio and video
// packets; codes outside -1..0xFF get the bad-code name.
const char* startCodeName(int code) {
  if (code == -1) return "EOF";
  if (code == 0x00) return "picture";
  if (code >= 0x01 && code <= 0xAF) return "slice";
  switch (code) {
    case 0xB0:
    case 0xB1:
    case 0xB6:
      return "reserved";
    case 0xB2:
      return "user data";
    case 0xB3:
      return "sequence";
    case 0xB4:
      return "sequence error";
    case 0xB5:
      return "extension start";
    case 0xB7:
      return "sequence end";
    case 0xB8:
      return "GOP";
    case 0xB9:
      return "iso-11172 end";
    case 0xBA:
      return "pack";
    case 0xBB:
      return "system header";
    case 0xBC:
      return "reserved packet";
    case 0xBD:
      return "private packet 1";
    case 0xBE:
      return "padding";
    case 0xBF:
      return "private packet 2";
    default:
      break;
  }
  if (code >= 0xC0 && code <= 0xDF) return "audio packet";
  if (code >= 0xE0 && code <= 0xEF) return "video packet";
  if (code >= 0xF0 && code <= 0xFF) return "reserved packet";
  return "** BAD CODE **";
}

void Header::readAt(RdBitStream& r, int64_t offset) {
  // An offset of -1 means no record: nothing is read and the record, valid flag included, stays as
  // it was.
  if (offset == -1) return;
  r.seekTo(offset);
  readHeader(r);
}

void Header::readAt(RdBitStream& r, StreamPos p) {
  if (p.isNone()) return;
  r.seek(p);
  readHeader(r);
}

namespace {
// The code byte the reader stands on.
void skipCodeByte(RdBitStream& r) {
  r.setBitIndex(-1);
  r.getc();
}
const char* flag(bool b) { return b ? "1" : "0"; }
}  // namespace

void Timestamp::read(RdBitStream& r) {
  uint8_t bytes[5];
  // The low nibble of the first coded byte lands in bytes[0] bits 3..0, where fromBytes takes bits
  // 32..30 from bits 3..1, so the prefix the caller read is not needed.
  bytes[0] = static_cast<uint8_t>(r.getBits(4));  // bits 32..30, then a marker
  const uint32_t word = r.getBits(32);
  // The other four coded bytes come from one 32-bit read, most significant byte first.
  for (int i = 0; i < 4; ++i) bytes[1 + i] = static_cast<uint8_t>(word >> (24 - 8 * i));
  value = fromBytes(bytes);
}

void Timestamp::write(WrBitStream& w, int prefix) const {
  uint8_t bytes[5];
  toBytes(bytes, prefix, value);
  for (uint8_t b : bytes) w.putBits(8, b);
}

int64_t Timestamp::fromBytes(const uint8_t* b) {
  // Joins 3+8+7+8+7 = 33 bits, dropping the prefix and the marker bits. Example: 21 00 05 BF 21
  // gives 65536 + 24448 + 16 = 90000.
  const uint64_t v = (uint64_t((b[0] >> 1) & 7) << 30) | (uint64_t(b[1]) << 22) |
                     (uint64_t(b[2] >> 1) << 15) | (uint64_t(b[3]) << 7) | uint64_t(b[4] >> 1);
  // Bit 32 set means negative: every bit above it becomes one, so 33 one bits read back as -1.
  return (v & (uint64_t{1} << 32)) ? static_cast<int64_t>(v | ~((uint64_t{1} << 33) - 1))
                                   : static_cast<int64_t>(v);
}

void Timestamp::toBytes(uint8_t* b, int prefix, int64_t value) {
  const uint64_t v = static_cast<uint64_t>(value);
  // The inverse of fromBytes, each marker bit set to 1 and value bits above 32 dropped: 90000 with
  // prefix 0x2 codes as 21 00 05 BF 21.
  b[0] = static_cast<uint8_t>((prefix << 4) | (((v >> 30) & 7) << 1) | 1);
  b[1] = static_cast<uint8_t>(v >> 22);
  b[2] = static_cast<uint8_t>((((v >> 15) & 0x7F) << 1) | 1);
  b[3] = static_cast<uint8_t>(v >> 7);
  b[4] = static_cast<uint8_t>(((v & 0x7F) << 1) | 1);
}

void PackHeader::readMpeg2(RdBitStream& r) {
  mpeg2 = true;
  // The SCR base comes as 3, 15 and 15 bits, each followed by a marker bit that is read and not
  // checked.
  uint64_t base = uint64_t(r.getBits(3)) << 30;
  r.getBit();
  base |= uint64_t(r.getBits(15)) << 15;
  r.getBit();
  base |= r.getBits(15);
  r.getBit();
  scr.value = (base & (uint64_t{1} << 32)) ? static_cast<int64_t>(base | ~((uint64_t{1} << 33) - 1))
                                           : static_cast<int64_t>(base);
  scrExtension = static_cast<int>(r.getBits(9));
  r.getBit();
  muxRate = static_cast<int>(r.getBits(22));
  // Two marker bits and five reserved bits; the stuffing length then ends the tenth byte after the
  // code byte, so stuffing is read as whole bytes.
  r.getBits(2);
  r.getBits(5);
  stuffingLength = static_cast<int>(r.getBits(3));
  for (int i = 0; i < stuffingLength; ++i) r.getc();
}

void PackHeader::readHeader(RdBitStream& r) {
  skipCodeByte(r);
  // Cleared first so an MPEG-1 pack read into a record that held an MPEG-2 one shows no stale
  // extension or stuffing.
  mpeg2 = false;
  scrExtension = stuffingLength = 0;
  // '01' here means MPEG-2; an MPEG-1 pack starts '0010'.
  if (r.getBits(2) == 0x1) {
    readMpeg2(r);
    valid = true;
    return;
  }
  // The rest of the '0010' prefix, since Timestamp::read expects all four bits consumed.
  r.getBits(2);
  scr.read(r);
  r.getBit();
  muxRate = static_cast<int>(r.getBits(22));
  r.getBit();
  valid = true;
}

void PackHeader::writeHeader(WrBitStream& w) const {
  // Always MPEG-1 syntax: prefix 0x2 before the SCR, marker bits around the mux rate.
  w.putStartCode(StartCode::Pack);
  scr.write(w, 0x2);
  w.putBit(1);
  w.putBits(22, static_cast<uint32_t>(muxRate));
  w.putBit(1);
}

void PackHeader::print(std::ostream& out) const {
  out << "Pack" << std::endl;
  if (!valid) return;
  out << "    SCR = " << static_cast<int32_t>(scr.value) << " ticks" << std::endl;
  if (mpeg2) out << "    SCR extension = " << scrExtension << " (27 MHz)" << std::endl;
  // One mux-rate unit is 50 bytes/s, 400 bits/s: the default 4640 prints as 1.856 Mb/s.
  out << "    mux rate = " << muxRate * 0.0004 << " Mb/s" << std::endl;
  if (mpeg2) out << "    pack stuffing = " << stuffingLength << " bytes" << std::endl;
}

PacketHeader::PacketHeader(int id, int payload)
    : streamId(id), headerDataLength(1), payloadLength(payload) {
  valid = true;
}

PacketHeader::PacketHeader(int id, int payload, int64_t ts)
    : streamId(id), headerDataLength(5), payloadLength(payload), hasPTS(true) {
  pts.value = ts;
  valid = true;
}

PacketHeader::PacketHeader(int id, int payload, int64_t ts, int64_t decodeTs)
    : streamId(id), headerDataLength(10), payloadLength(payload), hasPTS(true), hasDTS(true) {
  pts.value = ts;
  dts.value = decodeTs;
  valid = true;
}

void PacketHeader::setSTD(bool scale, int size) {
  // The STD field takes two bytes, added once however often it is set.
  if (!hasSTD) headerDataLength += 2;
  hasSTD = true;
  stdScale = scale;
  stdSize = size;
}

void PacketHeader::setPTS(int64_t ts) {
  if (!hasPTS) {
    // Replacing the 0x0F byte by a 5-byte PTS adds four bytes.
    if (!hasDTS) headerDataLength += 4;
    hasPTS = true;
  }
  pts.value = ts;
}

void PacketHeader::setDTS(int64_t ts) {
  // A DTS needs a PTS; without one the PTS gets the same value, so the length goes 1, then 5, then
  // 10.
  if (!hasPTS) setPTS(ts);
  if (!hasDTS) headerDataLength += 5;
  hasDTS = true;
  dts.value = ts;
}

void PacketHeader::setTimeStamps(int64_t ptsValue, int64_t dtsValue) {
  // Starts from the 0x0F form: PTS 100 with DTS 100 gives 5 bytes, with DTS 90 it gives 10.
  clearPTS();
  setPTS(ptsValue);
  if (dtsValue != ptsValue) setDTS(dtsValue);
}

void PacketHeader::clearPTS() {
  if (!hasPTS) return;
  // The DTS goes first so the four bytes come off the 5-byte PTS form: 10 becomes 5, then 1.
  clearDTS();
  headerDataLength -= 4;
  hasPTS = false;
}

void PacketHeader::clearDTS() {
  if (!hasDTS) return;
  headerDataLength -= 5;
  hasDTS = false;
}

void PacketHeader::readHeader(RdBitStream& r) {
  valid = false;
  r.setBitIndex(-1);
  streamId = r.getc();
  const int packetLength = static_cast<int>(r.getBits(16));
  int left = packetLength;
  stuffing = 0;
  hasSTD = hasPTS = hasDTS = mpeg2 = false;
  // These packets carry no header fields: all packet_length bytes are payload.
  if (streamId == StartCode::Private2 || streamId == StartCode::Padding) {
    headerDataLength = 0;
    payloadLength = packetLength;
    valid = true;
    return;
  }
  // Each leading 0xFF is stuffing counted against the packet length; the loop keeps one byte for
  // the fields.
  int b = r.getc();
  --left;
  while (b == 0xFF && left >= 1) {
    ++stuffing;
    b = r.getc();
    --left;
  }
  // The byte that ended the stuffing is pushed back and its count restored, so the field readers
  // below start on it.
  if (b >= 0) r.ungetc(b);
  ++left;
  // '10' in the top bits starts an MPEG-2 PES header; a negative left means its fields overran the
  // packet.
  if ((b & 0xC0) == 0x80) {
    if (!readMpeg2(r, left) || left < 0) return;
    headerDataLength = packetLength - left;
    payloadLength = left;
    valid = true;
    return;
  }
  if ((b & 0xC0) == 0x40) {
    r.skipBits(2);
    stdScale = r.getBit() != 0;
    stdSize = static_cast<int>(r.getBits(13));
    hasSTD = true;
    left -= 2;
  }
  // '0010' is a PTS, '0011' a PTS and DTS whose DTS has '0001'; otherwise the whole byte must be
  // 0x0F.
  const uint32_t t = r.getBits(4);
  if (t == 0x2) {
    pts.read(r);
    hasPTS = true;
    left -= 5;
  } else if (t == 0x3) {
    pts.read(r);
    hasPTS = true;
    if (r.getBits(4) != 0x1) return;
    dts.read(r);
    hasDTS = true;
    left -= 10;
  } else {
    if (((t << 4) | r.getBits(4)) != 0x0F) return;
    left -= 1;
  }
  if (left < 0) return;
  // Example: packet_length 100 with two stuffing bytes and a PTS leaves 93, so headerDataLength is
  // 7, stuffing included.
  headerDataLength = packetLength - left;
  payloadLength = left;
  valid = true;
}

bool PacketHeader::readMpeg2(RdBitStream& r, int& left) {
  mpeg2 = true;
  r.getBits(2);
  scramblingControl = static_cast<int>(r.getBits(2));
  priority = r.getBit();
  dataAlignment = r.getBit();
  copyright = r.getBit();
  original = r.getBit();
  const int ptsDts = static_cast<int>(r.getBits(2));
  escrFlag = r.getBit();
  esRateFlag = r.getBit();
  trickModeFlag = r.getBit();
  additionalCopyInfoFlag = r.getBit();
  crcFlag = r.getBit();
  extensionFlag = r.getBit();
  pesHeaderDataLength = static_cast<int>(r.getBits(8));
  // The three fixed bytes plus the optional fields; length 8 with a PTS leaves 3 bytes skipped
  // below.
  left -= 3 + pesHeaderDataLength;
  int fields = 0;  // bytes of the time stamps
  if (ptsDts == 0x2 || ptsDts == 0x3) {
    // Each stamp repeats its flag value as its 4-bit prefix; a mismatch marks the header damaged.
    if (r.getBits(4) != static_cast<uint32_t>(ptsDts)) return false;
    pts.read(r);
    hasPTS = true;
    fields = 5;
    if (ptsDts == 0x3) {
      if (r.getBits(4) != 0x1) return false;
      dts.read(r);
      hasDTS = true;
      fields = 10;
    }
  } else if (ptsDts == 0x1) {
    return false;  // forbidden
  }
  // Stamps longer than the declared header data are damage; what follows them inside it is skipped
  // byte by byte.
  if (fields > pesHeaderDataLength) return false;
  r.setBitIndex(-1);
  for (int i = fields; i < pesHeaderDataLength; ++i) r.getc();
  return true;
}

void PacketHeader::writeHeader(WrBitStream& w) const {
  w.putStartCode(streamId);
  w.putBits(16, static_cast<uint32_t>(packetLength() & 0xFFFF));
  for (int i = 0; i < stuffing; ++i) w.putBits(8, 0xFF);
  if (hasSTD) {
    w.putBits(2, 1);
    w.putBit(stdScale);
    w.putBits(13, static_cast<uint32_t>(stdSize));
  }
  if (!hasPTS) {
    // With no time stamp the single 0x0F byte is written, the one byte counted for it.
    w.putBits(8, 0x0F);
  } else if (!hasDTS) {
    pts.write(w, 0x2);
  } else {
    pts.write(w, 0x3);
    dts.write(w, 0x1);
  }
}

void PacketHeader::print(std::ostream& out) const {
  out << "Packet" << std::endl;
  if (!valid) return;
  out << "    id = 0x" << std::hex << streamId << std::dec << " (" << startCodeName(streamId) << ")"
      << std::endl;
  out << "    packet length = " << packetLength() << std::endl;
  if (hasSTD)
    out << "    STD buffer = " << stdSize * (stdScale ? 1024 : 128) << " bytes" << std::endl;
  if (hasPTS) out << "    PTS = " << static_cast<int32_t>(pts.value) << " ticks" << std::endl;
  if (hasDTS) out << "    DTS = " << static_cast<int32_t>(dts.value) << " ticks" << std::endl;
  if (!mpeg2) return;
  out << "    MPEG-2 header data length = " << pesHeaderDataLength << std::endl;
  out << "    scrambling = " << scramblingControl << " priority = " << flag(priority)
      << " alignment = " << flag(dataAlignment) << " copyright = " << flag(copyright)
      << " original = " << flag(original) << std::endl;
  out << "    ESCR = " << flag(escrFlag) << " ES rate = " << flag(esRateFlag)
      << " trick mode = " << flag(trickModeFlag) << " copy info = " << flag(additionalCopyInfoFlag)
      << " CRC = " << flag(crcFlag) << " extension = " << flag(extensionFlag) << std::endl;
}

bool PacketInfo::parse(const uint8_t* b, int avail) {
  // Needs the six bytes of prefix, id and length, and an id of 0xBC or above.
  if (avail < 6 || b[0] != 0 || b[1] != 0 || b[2] != 1 || b[3] < StartCode::FirstPacket)
    return false;
  streamId = b[3];
  total = 6 + ((b[4] << 8) | b[5]);
  hasSTD = hasPTS = hasDTS = false;
  if (streamId == StartCode::Padding || streamId == StartCode::Private2) {
    payloadStart = 6;
    payloadLength = total - 6;
    return true;
  }
  int i = 6;
  // Fields are read only within both the bytes at hand and the packet; at most 16 stuffing bytes
  // are passed over.
  const int limit = std::min(avail, total);
  mpeg2 = false;
  while (i < limit && b[i] == 0xFF && i - 6 < 16) ++i;
  if (i >= limit) return false;
  if ((b[i] & 0xC0) == 0x80) return parseMpeg2(b + i, limit - i, i);
  if ((b[i] & 0xC0) == 0x40) {
    // The STD field must leave a byte after it for the time-stamp nibble or 0x0F.
    if (i + 2 >= limit) return false;
    hasSTD = true;
    stdScale = (b[i] >> 5) & 1;
    stdSize = ((b[i] & 0x1F) << 8) | b[i + 1];
    i += 2;
  }
  const int t = b[i] >> 4;
  // A stamp cut off by limit fails the 0x0F test below; the DTS prefix is not checked. Example: 00
  // 00 01 E0 00 0E 21 00 05 BF 21 gives total 20, PTS 90000, payloadStart 11, payloadLength 9.
  if (t == 2 && i + 5 <= limit) {
    hasPTS = true;
    pts = Timestamp::fromBytes(b + i);
    i += 5;
  } else if (t == 3 && i + 10 <= limit) {
    hasPTS = hasDTS = true;
    pts = Timestamp::fromBytes(b + i);
    dts = Timestamp::fromBytes(b + i + 5);
    i += 10;
  } else if (b[i] == 0x0F) {
    i += 1;
  } else {
    return false;
  }
  payloadStart = i;
  payloadLength = total - i;
  return payloadLength >= 0;
}

bool PacketInfo::parseMpeg2(const uint8_t* h, int avail, int at) {
  if (avail < 3 || 3 + h[2] > avail) return false;
  mpeg2 = true;
  const int ptsDts = h[1] >> 6;
  // Stamps are taken only when the header data can hold them; otherwise the packet parses without
  // them.
  if (ptsDts >= 2 && h[2] >= 5) {
    hasPTS = true;
    pts = Timestamp::fromBytes(h + 3);
    if (ptsDts == 3 && h[2] >= 10) {
      hasDTS = true;
      dts = Timestamp::fromBytes(h + 8);
    }
  }
  // Payload follows the three fixed bytes and the optional part: at 6 with length 5 it starts at
  // 14.
  payloadStart = at + 3 + h[2];
  payloadLength = total - payloadStart;
  return payloadLength >= 0;
}

PacketHeader PacketInfo::header(int payload) const {
  PacketHeader h(streamId, payload);
  if (hasSTD) h.setSTD(stdScale, stdSize);
  return h;
}

SystemHeader::SystemHeader(int bound, int nAudio, int nVideo, const std::vector<int>& audioIds,
                           const std::vector<int>& videoIds)
    : headerLength(3 * (nAudio + nVideo + 2)),
      rateBound(bound),
      audioBound(nAudio),
      videoBound(nVideo) {
  for (int i = 0; i < nAudio && i < static_cast<int>(audioIds.size()); ++i)
    entries.push_back({audioIds[i], false, 32});
  for (int i = 0; i < nVideo && i < static_cast<int>(videoIds.size()); ++i)
    entries.push_back({videoIds[i], true, 46});
  valid = true;
}

void SystemHeader::readHeader(RdBitStream& r) {
  skipCodeByte(r);
  headerLength = static_cast<int>(r.getBits(16));
  r.getBit();
  rateBound = static_cast<int>(r.getBits(22));
  r.getBit();
  audioBound = static_cast<int>(r.getBits(6));
  fixed = r.getBit();
  csps = r.getBit();
  audioLock = r.getBit();
  videoLock = r.getBit();
  r.getBit();
  videoBound = static_cast<int>(r.getBits(5));
  // The reserved byte ends the six fixed bytes that headerLength - 6 leaves out.
  r.getc();
  entries.clear();
  int remaining = headerLength - 6;
  // Each entry is three bytes: id, '11', scale bit, 13-bit size; a length leaving a partial entry
  // drives remaining below zero.
  while (remaining > 0) {
    r.setBitIndex(-1);
    SystemStreamEntry e;
    e.streamId = r.getc();
    r.skipBits(2);
    e.scale = r.getBit() != 0;
    e.size = static_cast<int>(r.getBits(13));
    entries.push_back(e);
    remaining -= 3;
  }
  if (remaining < 0)
    CN_ERROR(std::string("SystemHeader::readHeader() -- ") + "system header corrupted.\n" +
             " Offset=" + std::to_string(r.tell()));
  valid = true;
}

void SystemHeader::writeHeader(WrBitStream& w) const {
  w.putStartCode(StartCode::SystemHeader);
  w.putBits(16, static_cast<uint32_t>(headerLength));
  w.putBit(1);
  w.putBits(22, static_cast<uint32_t>(rateBound));
  w.putBit(1);
  w.putBits(6, static_cast<uint32_t>(audioBound));
  w.putBit(fixed);
  w.putBit(csps);
  w.putBit(audioLock);
  w.putBit(videoLock);
  w.putBit(1);
  w.putBits(5, static_cast<uint32_t>(videoBound));
  w.putBits(8, 0xFF);
  for (const auto& e : entries) {
    w.putBits(8, static_cast<uint32_t>(e.streamId));
    w.putBits(2, 3);
    w.putBit(e.scale);
    w.putBits(13, static_cast<uint32_t>(e.size));
  }
}

void SystemHeader::print(std::ostream& out) const {
  out << "System Header" << std::endl;
  if (!valid) return;
  out << "    header length = " << headerLength << std::endl;
  out << "    rate_bound = " << rateBound * 0.0004 << " Mb/s" << std::endl;
  out << "    fixed flag = " << flag(fixed) << std::endl;
  out << "    CSPS flag = " << flag(csps) << std::endl;
  out << "    audio lock flag = " << flag(audioLock) << std::endl;
  out << "    video lock flag = " << flag(videoLock) << std::endl;
  for (const auto& e : entries) {
    // In a system header 0xB8 and 0xB9 mean every audio or every video stream, not the GOP and end
    // codes.
    const char* name = e.streamId == 0xB8   ? "all audio"
                       : e.streamId == 0xB9 ? "all video"
                                            : startCodeName(e.streamId);
    out << "    id = " << std::hex << e.streamId << std::dec << " (" << name << ")"
        << " buffer size = " << e.size * (e.scale ? 1024 : 128) << " bytes" << std::endl;
  }
}

}  // namespace cinelle
