/*
 * Classifies MPEG files and provides the demultiplexing reader that hands out one unit at a time
 * through a buffer. detectStreamType tries transport detection first and then scans for the first
 * pack (0xBA) or sequence header (0xB3) start code, rewinding the file afterwards.
 * DemuxRdBitStream keeps cur_ and end_ over a unit that begins at file offset fileOffset_; seek
 * and restartAt only record a pending move in moved_ and movedTo_, which the next refill honours.
 * For video-only files, VideoDemuxRdBitStream refills from raw blocks. For system streams it scans
 * a 256 KiB window, passing over packs and other packets, and copies the next 0xE0..0xEF packet's
 * payload.
 */
#include "Demux.h"

#include <algorithm>
#include <cstring>

#include "ErrorList.h"

namespace cinelle {

const char* streamTypeName(StreamType type) {
  switch (type) {
    case StreamType::System:
      return "a Systems stream";
    case StreamType::VideoOnly:
      return "a Video-Only stream";
    case StreamType::AudioOnly:
      return "an Audio-Only stream";
    case StreamType::Transport:
      return "a Transport stream";
    default:
      return "Unknown";
  }
}

std::string notMpegMessage(const std::string& name) {
  return "`" + name + "' is not an MPEG stream.";
}

StreamType detectStreamType(FILE* file) {
  if (!file) return StreamType::Unknown;
  int packetSize = 0;
  int64_t firstPacket = 0;
  const bool transport = detectTransport(file, packetSize, firstPacket);
  std::clearerr(file);
  std::rewind(file);
  // A transport stream is decided before any start-code scan.
  if (transport) return StreamType::Transport;
  uint8_t buf[65536];
  int zeros = 0;
  bool wantCode = false;  // a prefix ended the last piece: its code byte comes next
  StreamType type = StreamType::Unknown;
  // Only the first 0xBA or 0xB3 decides the type; other codes leave it Unknown and the scan goes
  // on. For example, 00 00 01 B5 … 00 00 01 B3 gives VideoOnly.
  auto classify = [&](uint8_t code) {
    if (code == 0xBA) type = StreamType::System;
    if (code == 0xB3) type = StreamType::VideoOnly;
  };
  while (type == StreamType::Unknown) {
    const size_t n = std::fread(buf, 1, sizeof buf, file);
    if (n == 0) break;
    const uint8_t* p = buf;
    const uint8_t* const e = buf + n;
    if (wantCode) {
      wantCode = false;
      classify(*p++);
    }
    while (type == StreamType::Unknown) {
      // zeros carries trailing zero bytes across reads, so a prefix split between two reads is
      // still found. The result is null when this piece has no prefix, e when the prefix ends
      // exactly at the piece end, and otherwise the code byte.
      const uint8_t* q = findStartCodePrefixAcross(p, e, zeros);
      if (!q) break;
      if (q == e) {
        wantCode = true;
        break;
      }
      classify(*q);
      p = q + 1;
    }
  }
  // Reading to the end set the EOF flag, which would otherwise persist for later readers of the
  // same FILE.
  std::clearerr(file);
  std::rewind(file);
  return type;
}

bool recogniseStream(FILE* file, const std::string& name, bool& isSystem) {
  switch (detectStreamType(file)) {
    case StreamType::System:
    // Transport streams are multiplexed too, so they count as system streams for callers.
    case StreamType::Transport:
      isSystem = true;
      return true;
    case StreamType::VideoOnly:
      isSystem = false;
      return true;
    default:
      pushFileError(notMpegMessage(name), name, "not an MPEG stream");
      return false;
  }
}

DemuxRdBitStream::DemuxRdBitStream(const std::string& name) : FileBitStream(name, "rb") {
  end_ = cur_ = start();
  if (!file_) return;
  TransportProgram program;
  // For a transport stream, probeTransport decides isMpeg_, and the program description is kept
  // only when it succeeds.
  if (detectTransport(file_, program.packetSize, program.firstPacket)) {
    isSystem_ = true;
    isMpeg_ = probeTransport(file_, name, program);
    if (isMpeg_) transport_ = std::move(program);
    return;
  }
  isMpeg_ = recogniseStream(file_, name, isSystem_);
}

void DemuxRdBitStream::reportDamage(int64_t offset, std::string message) {
  // An offset at or below the last one reported is ignored, so rereading a damaged region after a
  // backward seek does not repeat its error.
  if (!reportDamage_ || offset <= reportedUpTo_) return;
  reportedUpTo_ = offset;
  pushError("Transport stream `" + fileName() + "': " + std::move(message));
}

void DemuxRdBitStream::enterEndState() {
  eof_ = true;
  // With fileOffset_ -1 and an empty unit, tell() answers -1 in the end state.
  cur_ = end_ = start();
  len_ = 0;
  fileOffset_ = -1;
}

// cur_ - start() counts from the unit's first byte, so the sum is an absolute file offset.
int64_t DemuxRdBitStream::tell() { return fileOffset_ + (cur_ - start()); }

void DemuxRdBitStream::ungetc(int byte) {
  if (cur_ <= buffer_.data()) return;  // reserve exhausted: callers push back at most 4
  *--cur_ = static_cast<uint8_t>(byte);
  // Clearing eof_ lets a byte pushed back after the end be read again.
  eof_ = false;
}

bool DemuxRdBitStream::seek(StreamPos p) {
  // With the same base only the offset moves inside the loaded unit. A different base positions
  // the file and reloads, with movedToUnit_ telling refill that a unit begins there.
  if (p.base != fileOffset_) {
    if (!file_ || p.base < 0 || ::fseeko(file_, p.base, SEEK_SET) != 0) {
      CN_ERROR("DemuxRdBitStream::seek(" + std::to_string(p.base) + "," + std::to_string(p.offset) +
               ") out of range.  Cannot seek to file offset " + std::to_string(p.base));
      return false;
    }
    std::clearerr(file_);
    moved_ = true;
    movedTo_ = p.base;
    movedToUnit_ = true;
    refill();
  }
  // The offset must lie inside the loaded unit; an offset equal to len_ is refused.
  if (p.offset >= 0 && p.offset < len_) {
    cur_ = start() + p.offset;
    bitIndex_ = -1;
    return true;
  }
  CN_ERROR("DemuxRdBitStream::seek(" + std::to_string(p.base) + "," + std::to_string(p.offset) +
           ") out of range. buf_size is " + std::to_string(len_));
  return false;
}

void DemuxRdBitStream::restartAt(int64_t offset) {
  if (file_) {
    std::clearerr(file_);
    ::fseeko(file_, offset, SEEK_SET);
  }
  moved_ = true;
  movedTo_ = offset;
  movedToUnit_ = false;
  eof_ = false;
  cur_ = end_ = start();
  len_ = 0;
  fileOffset_ = -1;
  bitIndex_ = -1;
}

void DemuxRdBitStream::seekTo(int64_t offset) {
  // The offset is split into a kBlock-aligned base and the remainder within it.
  const int64_t base = offset / kBlock * kBlock;
  seek(StreamPos{base, static_cast<int32_t>(offset - base)});
}

void DemuxRdBitStream::skip(int n) {
  // Worked case: with 10 bytes left and n = 25, the 15 excess bytes are skipped in the next unit,
  // clamped at its end.
  if (cur_ + n < end_) {
    cur_ += n;
  } else {
    const long excess = (cur_ + n) - end_;
    refill();
    cur_ = std::min(cur_ + excess, end_);
  }
  bitIndex_ = -1;
}

int DemuxRdBitStream::nextStartCode() {
  bitIndex_ = -1;
  int zeros = 0;  // zero bytes at the end of the previous unit
  for (;;) {
    if (cur_ >= end_) {
      refill();
      if (eof_) return -1;
    }
    // zeros lets a prefix straddle two units. cur_ is moved to the code byte, which getc then
    // consumes.
    if (const uint8_t* q = findStartCodePrefixAcross(cur_, end_, zeros)) {
      cur_ = const_cast<uint8_t*>(q);
      const int code = getc();
      bitIndex_ = -1;
      return code;
    }
    // An exhausted unit forces the refill at the loop top.
    cur_ = end_;
  }
}

VideoDemuxRdBitStream::VideoDemuxRdBitStream(const std::string& name) : DemuxRdBitStream(name) {
  // Only system streams scan through the window; a transport stream starts at offset 0.
  if (isSystem_) window_.bytes.resize(1 << 18);
  if (transport_) startTransportAt(0, false);
}

void VideoDemuxRdBitStream::refill() {
  // Units without payload (an empty video packet) deliver nothing: go on
  // to the next one so that a delivered byte always lies inside the buffer.
  do {
    // The loop ends either at the end of data or on a unit with at least one deliverable byte.
    eof_ = false;
    if (transport_)
      refillTransport();
    else if (isSystem_)
      refillSystem();
    else
      refillVideoOnly();
  } while (!eof_ && cur_ >= end_);
}

void VideoDemuxRdBitStream::refillVideoOnly() {
  // Each unit is the next kBlock raw bytes, and fileOffset_ is the position they were read from.
  if (!file_ || std::feof(file_)) return enterEndState();
  const int64_t pos = ::ftello(file_);
  const size_t n = std::fread(start(), 1, kBlock, file_);
  if (n == 0) return enterEndState();
  fileOffset_ = pos;
  cur_ = start();
  len_ = static_cast<int>(n);
  end_ = start() + len_;
}

bool VideoDemuxRdBitStream::fillWindow() {
  if (!file_) return false;
  // The window continues where the last one ended; the file is repositioned only when its position
  // differs, as after windowReset.
  const long next = window_.base + static_cast<long>(window_.len);
  if (::ftello(file_) != next) {
    std::clearerr(file_);
    ::fseeko(file_, next, SEEK_SET);
  }
  window_.base = next;
  window_.pos = 0;
  window_.len = std::fread(window_.bytes.data(), 1, window_.bytes.size(), file_);
  return window_.len > 0;
}

void VideoDemuxRdBitStream::windowReset(long offset) {
  // A position inside the window needs no reading.
  if (offset >= window_.base && offset <= window_.base + static_cast<long>(window_.len)) {
    window_.pos = static_cast<size_t>(offset - window_.base);
    return;
  }
  window_.base = offset;
  // A zero length makes fillWindow start reading at this offset.
  window_.pos = window_.len = 0;
}

void VideoDemuxRdBitStream::windowSkip(long n) {
  // A skip beyond the window resets it to the absolute target, so the skipped bytes are never
  // read.
  if (window_.pos + n <= window_.len)
    window_.pos += n;
  else
    windowReset(windowTell() + n);
}

void VideoDemuxRdBitStream::refillSystem() {
  if (!file_) return enterEndState();
  if (moved_) {
    moved_ = false;
    windowReset(movedTo_);
  }
  for (;;) {
    // Find the next 00 00 01 and read the code byte after it.
    int zeros = 0;
    int c;
    for (;;) {
      if (window_.pos >= window_.len && !fillWindow()) return enterEndState();
      const uint8_t* const data = window_.bytes.data();
      const uint8_t* q = findStartCodePrefixAcross(data + window_.pos, data + window_.len, zeros);
      window_.pos = q ? static_cast<size_t>(q - data) : window_.len;
      if (q) break;
    }
    c = windowGet();
    if (c < 0) return enterEndState();
    // Codes below 0xB9 are video codes seen outside packet headers; they are ignored and the
    // search continues.
    if (c < 0xB9) continue;
    if (c >= 0xE0 && c <= 0xEF) return loadPacket();
    // The system header 0xBB and all other packets, for example audio, are passed over by their
    // 16-bit length. For example, length bytes 07 EC skip 2028 bytes.
    if (c == 0xBB || c >= 0xBC) {
      const int hi = windowGet();
      const int lo = windowGet();
      if (lo < 0) return enterEndState();
      windowSkip((hi << 8) | lo);
      continue;
    }
    if (c == 0xBA) {
      // MPEG-1: 8 bytes; MPEG-2 ('01' first): 10 bytes and the stuffing its
      // last 3 bits count.
      const int first = windowGet();
      if (first < 0) return enterEndState();
      // Of the 10 MPEG-2 bytes, first was read, 8 are skipped and the 10th is read for its
      // stuffing count. For MPEG-1, first plus 7 skipped makes 8.
      if ((first & 0xC0) == 0x40) {
        windowSkip(8);
        const int stuffing = windowGet();
        if (stuffing < 0) return enterEndState();
        windowSkip(stuffing & 7);
      } else {
        windowSkip(7);
      }
      continue;
    }
    return enterEndState();  // 0xB9: end of the stream
  }
}

// Returns the header bytes after the length field and leaves the window on the first payload byte.
// For example, FF FF 21 and four timestamp bytes give 2 stuffing bytes, 1, and 4, so 7.
int VideoDemuxRdBitStream::skipPacketHeader(int length) {
  int h = 0;
  int b;
  do {
    b = windowGet();
    ++h;
  } while (b == 0xFF && h < length);
  if ((b & 0xC0) == 0x80 && h + 2 <= length) {
    // MPEG-2: the flags byte and PES_header_data_length, whose bytes (time
    // stamps and every optional field) are passed over, within the packet.
    // (A packet too short for them keeps the MPEG-1 reading below: its
    // byte is damage, delivered as payload.)
    windowGet();
    const int dataLength = windowGet();
    // A -1 here means the data ended inside the header.
    if (dataLength < 0) return h;
    windowSkip(std::max(0, std::min(dataLength, length - h - 2)));
    return h + 2 + dataLength;
  }
  if ((b & 0xC0) == 0x40) {  // STD buffer field
    windowGet();
    b = windowGet();
    h += 2;
  }
  if ((b & 0xF0) == 0x20) {
    windowSkip(4);
    h += 4;
  } else if ((b & 0xF0) == 0x30) {
    windowSkip(9);
    h += 9;
  } else if (b != 0x0F) {
    // A byte matching no field is payload, so pos steps back onto it and it is not counted.
    if (b >= 0) --window_.pos;  // the first payload byte
    h -= 1;
  }
  return h;
}

void VideoDemuxRdBitStream::loadPacket() {
  // The packet's file offset is that of its start code, 4 bytes before the length field.
  fileOffset_ = windowTell() - 4;
  const int hi = windowGet();
  const int lo = windowGet();
  if (lo < 0) return enterEndState();
  const int length = (hi << 8) | lo;
  int h = skipPacketHeader(length);
  // The buffer mirrors the packet: 6 bytes for code and length, h header bytes, then the payload.
  // So when h is not clamped, tell() gives the payload's true file offset.
  h = std::min(h, kCapacity - 6);
  cur_ = start() + 6 + h;
  // At most the packet's payload is copied, cut to what fits after the header gap.
  int want = std::min(length - h, kCapacity - 6 - h);
  int got = 0;
  while (want > 0) {
    // The data ending mid-packet stops the copy, and got counts only the bytes copied.
    if (window_.pos >= window_.len && !fillWindow()) break;
    const int n = static_cast<int>(std::min<size_t>(want, window_.len - window_.pos));
    std::memcpy(cur_ + got, window_.bytes.data() + window_.pos, n);
    window_.pos += n;
    got += n;
    want -= n;
  }
  // len_ includes the 6-byte and header gap, so seek offsets are measured from the packet's start
  // code.
  len_ = got + h + 6;
  end_ = start() + len_;
}

}  // namespace cinelle
