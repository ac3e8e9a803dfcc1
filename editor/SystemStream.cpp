/*
 * Reads MPEG system and program streams by scanning for start codes, and writes a multiplexed
 * output made of packs and packets. Every search in MpegRdBitStream is built on the forward scan,
 * which reads the file in blocks and matches a 00 00 01 prefix followed by a wanted code byte.
 * Backward searches and the lookup of the packet before a position step back through windows and
 * then walk forwards from the match. A successful search leaves the file at the match.
 * MuxWrBitStream gathers payload in a buffer and writes a pack header, a packet header and the
 * payload whenever the buffer fills or is flushed.
 */
#include "SystemStream.h"

#include <algorithm>
#include <cstring>

#include "Demux.h"
#include "ErrorList.h"
#include "Mpeg2Syntax.h"

namespace cinelle {

// ---- MpegRdBitStream --------------------------------------------------------

MpegRdBitStream::MpegRdBitStream(const std::string& name) : FileRdBitStream(name) {
  // Without a file, size_ and isSystem_ keep their defaults and every search returns -1.
  if (!file_) return;
  recogniseStream(file_, name, isSystem_);
  // size_ is the file length; the read position is put back to 0 afterwards.
  if (::fseeko(file_, 0, SEEK_END) == 0) size_ = ::ftello(file_);
  seekTo(0);
}

int64_t MpegRdBitStream::findPack(int64_t from, int64_t limit) {
  return findForward(Match::Pack, 0, from, limit, nullptr);
}

int64_t MpegRdBitStream::findPacket(int64_t from, int64_t limit) {
  return findForward(Match::Packet, 0, from, limit, nullptr);
}

int64_t MpegRdBitStream::findStartCode(int code, int64_t from, int64_t limit) {
  return findForward(Match::Code, code, from, limit, nullptr);
}

int64_t MpegRdBitStream::findPackOrPacket(int64_t from, int64_t limit, int* code) {
  return findForward(Match::PackOrPacket, 0, from, limit, code);
}

// Scans the file in blocks for 00 00 01 followed by a matching code byte,
// checking every byte position (so a code whose prefix overlaps the end of
// another code is still found).
int64_t MpegRdBitStream::findForward(Match match, int code, int64_t from, int64_t limit,
                                     int* found) {
  if (!isSystem_ || !file_ || from < 0) return -1;
  // A limit of -1 means the whole file; any other limit is clipped to the file size.
  const int64_t end = limit == -1 ? size_ : std::min<int64_t>(size_, limit);
  constexpr int kBlock = 1 << 15;
  window_.resize(kBlock + 3);
  int64_t pos = from;
  while (pos + 4 <= end) {
    // Each read takes three bytes more than the step. For example, with 32771 bytes read, the next
    // block starts 32768 bytes on, so a code crossing a block edge is seen whole.
    const int64_t n = std::min<int64_t>(kBlock + 3, end - pos);
    seekTo(pos);
    const long got = static_cast<long>(std::fread(window_.data(), 1, n, file_));
    // Fewer than four bytes cannot hold a prefix and its code byte.
    if (got < 4) break;
    const uint8_t* b = window_.data();
    // A prefix whose code byte is also in the window.
    for (const uint8_t* p = b; (p = findStartCodePrefix(p, b + got - 1)) != nullptr; ++p) {
      const int c = p[3];
      const bool ok = match == Match::Pack           ? c == StartCode::Pack
                      : match == Match::Packet       ? c >= StartCode::FirstPacket
                      : match == Match::PackOrPacket ? (c == StartCode::Pack || c >= StartCode::FirstPacket)
                                                     : c == code;
      if (ok) {
        const int64_t q = pos + (p - b);
        if (found) *found = c;
        // The file is left at the 00 00 01 of the match, ready for a header read there.
        seekTo(q);
        return q;
      }
    }
    // A short read means the file or the limit has been reached.
    if (got < n) break;
    pos += got - 3;  // the next block repeats the last three bytes
  }
  // On failure the file is left at the last block's start, clamped to [from, size_].
  seekTo(std::min<int64_t>(std::max<int64_t>(pos, from), size_));
  return -1;
}

// Windows [start, limit) move back by step, overlapping the previous one by
// four bytes; in the first window that holds a match, matches are followed
// forwards up to the last one beginning at or before pos.
int64_t MpegRdBitStream::findBackward(Match match, int code, int64_t pos, int step,
                                      int64_t lowerBound) {
  if (!isSystem_ || !file_ || pos < lowerBound || step < 1) return -1;
  lowerBound = std::max<int64_t>(lowerBound, 0);
  int64_t start = std::max<int64_t>(pos - step, lowerBound);
  // The extra four bytes let a code beginning exactly at pos be found.
  int64_t limit = pos + 4;
  int64_t p = findForward(match, code, start, limit, nullptr);
  while (p == -1) {
    if (start <= lowerBound) return -1;
    start = std::max<int64_t>(start - step, lowerBound);
    // The new window ends four bytes past the previous window's start, so a code at the seam is
    // not missed.
    limit -= step;
    p = findForward(match, code, start, limit, nullptr);
  }
  // The forward scan finds the first match in the window, so this walks on to the last one at or
  // before pos. For example, with pos 1000 and matches at 600 and 900, it ends at 900.
  while (p + 1 <= pos) {
    const int64_t q = findForward(match, code, p + 1, pos + 4, nullptr);
    if (q == -1 || q > pos) break;
    p = q;
  }
  seekTo(p);
  return p;
}

int64_t MpegRdBitStream::findPackBefore(int64_t pos, int step, int64_t lowerBound) {
  return findBackward(Match::Pack, 0, pos, step, lowerBound);
}

int64_t MpegRdBitStream::findPackOrPacketBefore(int64_t pos, int step, int64_t lowerBound) {
  return findBackward(Match::PackOrPacket, 0, pos, step, lowerBound);
}

int64_t MpegRdBitStream::readPacketBefore(PacketHeader& packet, int64_t pos, int step,
                                          int64_t lowerBound) {
  return readPacketBefore(packet, Match::Packet, 0, pos, step, lowerBound);
}

int64_t MpegRdBitStream::readPacketBefore(PacketHeader& packet, int code, int64_t pos, int step,
                                          int64_t lowerBound) {
  return readPacketBefore(packet, Match::Code, code, pos, step, lowerBound);
}

int64_t MpegRdBitStream::readPacketBefore(PacketHeader& packet, Match match, int code, int64_t pos,
                                          int step, int64_t lowerBound) {
  int64_t p = findBackward(match, code, pos, step, lowerBound);
  if (p == -1) return -1;
  for (;;) {
    // The header read begins past the three prefix bytes.
    seekTo(p + 3);
    packet.readHeader(*this);
    // An unreadable header anywhere on the walk gives -1, even after earlier good packets.
    if (!packet.valid) return -1;
    // The 6 bytes are the prefix, the stream id and the two length bytes.
    const int64_t end = p + 6 + packet.packetLength();
    // The walk stops at the packet that reaches past pos, so the result holds pos or is the last
    // packet before it.
    if (end > pos) break;
    // The next search starts at the packet's end, so prefix-like bytes inside its payload are
    // skipped.
    const int64_t q = findForward(match, code, end, pos + 4, nullptr);
    if (q == -1 || q > pos) break;
    p = q;
  }
  seekTo(p);
  return p;
}

// ---- MuxWrBitStream -------------------------------------------------------

MuxWrBitStream::MuxWrBitStream(const std::string& name, int muxRate, int packetSize,
                               int stdBufferSize)
    : FileWrBitStream(name, "wb+"), packet_(StartCode::FirstVideo, packetSize - 18) {
  // Packets are written a few bytes at a time: a large buffer keeps the
  // system calls few. (stdio only takes a size with a buffer of our own.)
  if (file_) {
    ioBuffer_ = std::make_unique<char[]>(kIoBufferSize);
    std::setvbuf(file_, ioBuffer_.get(), _IOFBF, kIoBufferSize);
  }
  pack_.scr.value = 0;
  pack_.muxRate = muxRate;
  packet_.setSTD(true, stdBufferSize);
  // This is the payload room of each packet, at least one byte.
  buffer_.resize(static_cast<size_t>(std::max(packetSize - 18, 1)));
  // plain_ writes straight to the same file and carries the headers and full payloads outside the
  // packet buffer.
  plain_ = std::make_unique<FileWrBitStream>(file_);
}

MuxWrBitStream::~MuxWrBitStream() {
  if (file_) {
    // Pending bits and the sequence end code go into the last packet's payload. The end code after
    // flush() stands outside any packet.
    emitPartial();
    putStartCode(StartCode::SequenceEnd);
    flush();
    static const uint8_t kEnd[4] = {0x00, 0x00, 0x01, StartCode::End};
    plain_->write(kEnd, 4);
  }
  plain_.reset();
  commit();  // while the stdio buffer still exists
}

void MuxWrBitStream::discard() {
  plain_.reset();  // it writes through the file about to be closed
  FileWrBitStream::discard();
}

int64_t MuxWrBitStream::tell() {
  // Buffered payload is counted as written; headers still to come are not.
  return file_ ? ::ftello(file_) + static_cast<int64_t>(fill_) : -1;
}

void MuxWrBitStream::append(const uint8_t* data, size_t n) {
  while (n > 0) {
    const size_t room = buffer_.size() - fill_;
    const size_t k = std::min(room, n);
    std::memcpy(buffer_.data() + fill_, data, k);
    fill_ += k;
    data += k;
    n -= k;
    if (fill_ == buffer_.size()) {
      // Bytes still held by plain_ reach the file before this packet's headers.
      plain_->flush();
      writePacket();
    }
  }
}

void MuxWrBitStream::putc(int byte) {
  const uint8_t b = static_cast<uint8_t>(byte);
  append(&b, 1);
}

int MuxWrBitStream::write(const uint8_t* data, int n) {
  if (n <= 0) return 0;
  // A partially written byte is placed ahead of the new bytes.
  emitPartial();
  append(data, static_cast<size_t>(n));
  return n;
}

int64_t MuxWrBitStream::monotonicScr(int64_t scr) {
  // The clock never goes back or below zero. For example, a request for 8000 after 9000 gives
  // 9000.
  if (scr < lastScr_) scr = lastScr_;
  if (scr < 0) scr = 0;
  lastScr_ = scr;
  return scr;
}

void MuxWrBitStream::flush() {
  if (!file_) return;
  plain_->flush();
  emitPartial();  // a partial byte goes into the payload, zero-padded
  writePacket();
  std::fflush(file_);
}

void MuxWrBitStream::writePacket() {
  // With an empty buffer nothing is written, so flushing twice adds no empty packet.
  if (fill_ == 0) return;
  pack_.scr.value = monotonicScr(pack_.scr.value);
  if (programStream_) {
    uint8_t b[kMpeg2PackBytes + 19];
    packBytes(b, pack_.scr.value, pack_.muxRate);
    std::optional<int64_t> pts, dts;
    if (packet_.hasPTS) pts = packet_.pts.value;
    if (packet_.hasDTS) dts = packet_.dts.value;
    // The PES header gets the payload length and only the time stamps set on packet_.
    const int n = pesHeaderBytes(b + kMpeg2PackBytes, StartCode::FirstVideo, int(fill_), pts, dts);
    plain_->write(b, kMpeg2PackBytes + n);
  } else {
    pack_.writeHeader(*plain_);
    packet_.payloadLength = static_cast<int>(fill_);
    packet_.writeHeader(*plain_);
  }
  plain_->write(buffer_.data(), static_cast<int>(fill_));
  fill_ = 0;
  ++packets_;
  // The written header is replaced by a new one for the next packet.
  packet_ = PacketHeader(StartCode::FirstVideo, 0);
}

}  // namespace cinelle
