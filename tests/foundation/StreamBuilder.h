// Builds small synthetic MPEG-1 streams: video-only streams from a list of
// headers and pictures, and system streams that carry them in packets.
#pragma once

#include <string>
#include <vector>

#include "SystemRecords.h"
#include "TestFiles.h"
#include "VideoRecords.h"

namespace cinelle::test {

class VideoBuilder {
 public:
  explicit VideoBuilder(int width = 352, int height = 240) : width_(width), height_(height) {}

  VideoBuilder& sequence(int bitRate = 2875, bool changedMatrix = false) {
    SequenceHeader s;
    s.horizontalSize = width_;
    s.verticalSize = height_;
    s.aspectCode = 1;
    s.rateCode = 4;
    s.bitRate = bitRate;
    s.vbvBufferSize = 20;
    if (changedMatrix) {
      s.loadIntra = true;
      for (int i = 0; i < 64; ++i) s.intraMatrix[i] = static_cast<uint8_t>(10 + i);
    }
    return emit(s);
  }
  VideoBuilder& size(int w, int h) {
    width_ = w;
    height_ = h;
    return *this;
  }
  VideoBuilder& gop(bool closed = false) {
    GOPHeader g;
    g.closed = closed;
    return emit(g);
  }
  // Pictures given as letters and temporal references, e.g. {{'I', 2}, {'B', 0}}.
  VideoBuilder& pictures(std::initializer_list<std::pair<char, int>> pics) {
    for (auto [letter, tr] : pics) {
      PictureHeader p;
      p.temporalReference = tr;
      p.type = letter == 'I' ? kIPicture : letter == 'P' ? kPPicture : kBPicture;
      p.forwardFCode = 1;
      p.backwardFCode = 1;
      emit(p);
      // One slice of filler that holds no start code.
      append(bytes_, {0x00, 0x00, 0x01, 0x01, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x80, 0x00});
    }
    return *this;
  }
  VideoBuilder& raw(std::initializer_list<int> values) {
    append(bytes_, values);
    return *this;
  }
  VideoBuilder& end() {
    append(bytes_, {0x00, 0x00, 0x01, 0xB7});
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  template <class T>
  VideoBuilder& emit(const T& record) {
    TempDir dir;
    {
      FileWrBitStream w(dir.file("rec"));
      record.writeHeader(w);
    }
    const Bytes b = readFile(dir.file("rec"));
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  int width_, height_;
  Bytes bytes_;
};

// Wraps an elementary stream into packs and video packets of at most
// `payload` bytes, with an audio and a padding packet between them.
inline Bytes systemStream(const Bytes& video, size_t payload = 1000) {
  Bytes out;
  auto put16 = [&](size_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  };
  for (size_t at = 0, n = 0; at < video.size(); at += payload, ++n) {
    append(out, {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x91});
    if (n == 0) append(out, {0x00, 0x00, 0x01, 0xBB, 0x00, 0x06, 0x80, 0x1B, 0x91, 0x04, 0xE1, 0xFF});
    // An audio packet whose payload looks like video start codes.
    append(out, {0x00, 0x00, 0x01, 0xC0, 0x00, 0x09, 0x0F, 0x00, 0x00, 0x01, 0xB3, 0x00, 0x00, 0x01, 0x00});
    const size_t len = std::min(payload, video.size() - at);
    append(out, {0x00, 0x00, 0x01, 0xE0});
    // Alternate header layouts: plain, stuffing + STD + PTS/DTS.
    if (n % 2 == 0) {
      put16(len + 1);
      out.push_back(0x0F);
    } else {
      put16(len + 15);
      append(out, {0xFF, 0xFF, 0xFF, 0x40, 0x2E, 0x31, 0x00, 0x01, 0x00, 0x01, 0x11, 0x00, 0x01, 0x00, 0x01});
    }
    out.insert(out.end(), video.begin() + static_cast<long>(at), video.begin() + static_cast<long>(at + len));
    append(out, {0x00, 0x00, 0x01, 0xBE, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFF});
  }
  append(out, {0x00, 0x00, 0x01, 0xB9});
  return out;
}

}  // namespace cinelle::test
