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
    default:
      return "Unknown";
  }
}

std::string notMpegMessage(const std::string& name) {
  return "`" + name + "' is not an MPEG stream.";
}

StreamType detectStreamType(FILE* file) {
  if (!file) return StreamType::Unknown;
  std::rewind(file);
  uint8_t buf[65536];
  int zeros = 0;
  bool wantCode = false;
  StreamType type = StreamType::Unknown;
  for (;;) {
    const size_t n = std::fread(buf, 1, sizeof buf, file);
    if (n == 0) break;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t b = buf[i];
      if (wantCode) {
        wantCode = false;
        zeros = 0;
        if (b == 0xBA) type = StreamType::System;
        if (b == 0xB3) type = StreamType::VideoOnly;
        if (type != StreamType::Unknown) break;
        continue;
      }
      if (b == 0x00) {
        ++zeros;
      } else {
        wantCode = b == 0x01 && zeros >= 2;
        zeros = 0;
      }
    }
    if (type != StreamType::Unknown) break;
  }
  std::clearerr(file);
  std::rewind(file);
  return type;
}

DemuxRdBitStream::DemuxRdBitStream(const std::string& name) : FileBitStream(name, "rb") {
  end_ = cur_ = start();
  if (!file_) return;
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
  switch (detectStreamType(file_)) {
    case StreamType::System:
      isSystem_ = true;
      break;
    case StreamType::VideoOnly:
      isSystem_ = false;
      break;
    default:
      pushError(notMpegMessage(name));
  }
}

void DemuxRdBitStream::enterEndState() {
  eof_ = true;
  cur_ = end_ = start();
  len_ = 0;
  fileOffset_ = -1;
}

int DemuxRdBitStream::tell() { return fileOffset_ + static_cast<int>(cur_ - start()); }

void DemuxRdBitStream::ungetc(int byte) {
  if (cur_ <= buffer_.data()) return;  // reserve exhausted: callers push back at most 4
  *--cur_ = static_cast<uint8_t>(byte);
  eof_ = false;
}

void DemuxRdBitStream::seek(StreamPos p) {
  if (p.base != fileOffset_) {
    if (!file_ || p.base < 0 || std::fseek(file_, p.base, SEEK_SET) != 0) {
      CN_ERROR("DemuxRdBitStream::seek(" + std::to_string(p.base) + "," +
               std::to_string(p.offset) + ") out of range.  Cannot seek to file offset " +
               std::to_string(p.base));
      return;
    }
    std::clearerr(file_);
    refill();
  }
  if (p.offset >= 0 && p.offset < len_) {
    cur_ = start() + p.offset;
    bitIndex_ = -1;
  } else {
    CN_ERROR("DemuxRdBitStream::seek(" + std::to_string(p.base) + "," + std::to_string(p.offset) +
             ") out of range. buf_size is " + std::to_string(len_));
  }
}

void DemuxRdBitStream::rewind() {
  if (file_) {
    std::clearerr(file_);
    std::fseek(file_, 0, SEEK_SET);
  }
  eof_ = false;
  cur_ = end_ = start();
  len_ = 0;
  fileOffset_ = -1;
  bitIndex_ = -1;
}

void DemuxRdBitStream::seekTo(int offset) {
  const int base = offset / kBlock * kBlock;
  seek(StreamPos{base, offset - base});
}

void DemuxRdBitStream::skip(int n) {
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
  int zeros = 0;  // zero bytes immediately before the scan position
  for (;;) {
    if (cur_ >= end_) {
      refill();
      if (eof_) return -1;
    }
    const uint8_t* p = cur_;
    const uint8_t* const e = end_;
    while (p < e) {
      const uint8_t* q = static_cast<const uint8_t*>(std::memchr(p, 0x01, e - p));
      if (!q) {
        // Count the zeros that end this stretch; they may start a prefix.
        const uint8_t* z = e;
        while (z > p && z[-1] == 0) --z;
        zeros = (z == p) ? zeros + static_cast<int>(e - p) : static_cast<int>(e - z);
        p = e;
        break;
      }
      const uint8_t* z = q;
      while (z > p && z[-1] == 0 && q - z < 2) --z;
      const int before = static_cast<int>(q - z) + (z == p ? zeros : 0);
      if (before >= 2) {
        cur_ = const_cast<uint8_t*>(q + 1);
        const int code = getc();
        bitIndex_ = -1;
        return code;
      }
      zeros = 0;
      p = q + 1;
    }
    cur_ = const_cast<uint8_t*>(e);
  }
}

void VideoDemuxRdBitStream::refill() {
  // Units without payload (an empty video packet) deliver nothing: go on
  // to the next one so that a delivered byte always lies inside the buffer.
  do {
    eof_ = false;
    if (isSystem_)
      refillSystem();
    else
      refillVideoOnly();
  } while (!eof_ && cur_ >= end_);
}

void VideoDemuxRdBitStream::refillVideoOnly() {
  if (!file_ || std::feof(file_)) return enterEndState();
  const long pos = std::ftell(file_);
  const size_t n = std::fread(start(), 1, kBlock, file_);
  if (n == 0) return enterEndState();
  fileOffset_ = static_cast<int>(pos);
  cur_ = start();
  len_ = static_cast<int>(n);
  end_ = start() + len_;
}

void VideoDemuxRdBitStream::refillSystem() {
  if (!file_) return enterEndState();
  FILE* f = file_;
  for (;;) {
    // Find the next 00 00 01 and read the code byte after it.
    int zeros = 0;
    int c;
    for (;;) {
      c = getc_unlocked(f);
      if (c < 0) return enterEndState();
      if (c == 0x00) {
        ++zeros;
      } else if (c == 0x01 && zeros >= 2) {
        break;
      } else {
        zeros = 0;
      }
    }
    c = getc_unlocked(f);
    if (c < 0) return enterEndState();
    if (c < 0xB9) continue;
    if (c >= 0xE0 && c <= 0xEF) return loadPacket();
    if (c == 0xBB || c >= 0xBC) {
      const int hi = getc_unlocked(f);
      const int lo = getc_unlocked(f);
      if (lo < 0) return enterEndState();
      std::fseek(f, (hi << 8) | lo, SEEK_CUR);
      continue;
    }
    if (c == 0xBA) {
      std::fseek(f, 8, SEEK_CUR);
      continue;
    }
    return enterEndState();  // 0xB9: end of the stream
  }
}

void VideoDemuxRdBitStream::loadPacket() {
  FILE* f = file_;
  fileOffset_ = static_cast<int>(std::ftell(f) - 4);
  const int hi = getc_unlocked(f);
  const int lo = getc_unlocked(f);
  if (lo < 0) return enterEndState();
  const int length = (hi << 8) | lo;
  int h = 0;
  int b;
  do {
    b = getc_unlocked(f);
    ++h;
  } while (b == 0xFF && h < length);
  if ((b & 0xC0) == 0x40) {  // STD buffer field
    getc_unlocked(f);
    b = getc_unlocked(f);
    h += 2;
  }
  if ((b & 0xF0) == 0x20) {
    std::fseek(f, 4, SEEK_CUR);
    h += 4;
  } else if ((b & 0xF0) == 0x30) {
    std::fseek(f, 9, SEEK_CUR);
    h += 9;
  } else if (b != 0x0F) {
    if (b >= 0) std::ungetc(b, f);
    h -= 1;
  }
  h = std::min(h, kCapacity - 6);
  cur_ = start() + 6 + h;
  const int want = std::min(length - h, kCapacity - 6 - h);
  const size_t n = want > 0 ? std::fread(cur_, 1, want, f) : 0;
  len_ = static_cast<int>(n) + h + 6;
  end_ = start() + len_;
}

}  // namespace cinelle
