#include "SystemCopier.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AudioFrames.h"
#include "StartCode.h"
#include "SystemRecords.h"

namespace cinelle {

void applyBytePatches(const std::vector<BytePatch>& patches, int64_t offset, uint8_t* data,
                      size_t n) {
  for (const auto& p : patches)
    if (p.offset >= offset && p.offset < offset + int64_t(n)) data[p.offset - offset] = p.value;
}

namespace {

// Writes a packet of the stream of info with the given payload and times.
void writePacket(WrBitStream& w, const PacketInfo& info, const uint8_t* payload, int n,
                 std::optional<PictureTimes> times) {
  PacketHeader h = info.header(n);
  if (times) h.setTimeStamps(times->pts, times->dts);
  h.writeHeader(w);
  w.write(payload, n);
}

}  // namespace

SystemCopier::SystemCopier(MpegRdBitStream& source, MuxWrBitStream* mux)
    : source_(source), mux_(mux), out_(mux ? &mux->plain() : nullptr), file_(source.handle()) {
  scratch_.resize(6 + 65535 + 16);
  window_.resize(size_t(1) << 20);
}

void SystemCopier::startClip(int64_t offset, int64_t t0, int64_t t1) {
  offset_ = offset;
  t0_ = t0;
  t1_ = t1;
  audioCursor_ = 0;
  previousKept_ = false;
  nextFrameTime_ = -1;
  spanStarted_ = false;
  patches_.clear();
}

// Reads through a window of the source read with pread, so that walking the
// units (a header, then the payload it announces) costs no seek.
bool SystemCopier::readAt(int64_t offset, uint8_t* buffer, size_t n) {
  filePos_ = offset;
  if (!file_ || offset < 0) return false;
  if (offset < windowStart_ || offset + int64_t(n) > windowStart_ + int64_t(windowLength_)) {
    if (n > window_.size()) {
      const ssize_t got = ::pread(::fileno(file_), buffer, n, offset);
      filePos_ = offset + std::max<ssize_t>(got, 0);
      return got == ssize_t(n);
    }
    const ssize_t got = ::pread(::fileno(file_), window_.data(), window_.size(), offset);
    windowStart_ = offset;
    windowLength_ = got > 0 ? size_t(got) : 0;
  }
  const size_t available =
      size_t(std::max<int64_t>(0, windowStart_ + int64_t(windowLength_) - offset));
  const size_t k = std::min(n, available);
  if (k) std::memcpy(buffer, window_.data() + (offset - windowStart_), k);
  filePos_ = offset + int64_t(k);
  return k == n;
}

bool SystemCopier::readPacket(int64_t base, PacketInfo& info) {
  uint8_t b[64];
  const int64_t avail = std::min<int64_t>(64, source_.size() - base);
  if (avail < 6 || !readAt(base, b, size_t(avail))) return false;
  info.base = base;
  return info.parse(b, int(avail));
}

std::optional<StreamPos> SystemCopier::back(StreamPos p, int n) {
  PacketInfo info;
  for (int guard = 0; guard < 64; ++guard) {
    if (!readPacket(p.base, info) || !info.isVideo()) return std::nullopt;
    if (p.offset - n >= info.payloadStart) return StreamPos{p.base, p.offset - n};
    n -= p.offset - info.payloadStart;
    PacketHeader h;
    const int64_t prev = source_.readPacketBefore(h, info.streamId, p.base - 1, 4096, 0);
    if (prev < 0) return std::nullopt;
    PacketInfo before;
    if (!readPacket(prev, before)) return std::nullopt;
    p = StreamPos{prev, before.total};
  }
  return std::nullopt;
}

std::optional<StreamPos> SystemCopier::forward(StreamPos p, int n) {
  PacketInfo info;
  for (int guard = 0; guard < 64; ++guard) {
    if (!readPacket(p.base, info) || !info.isVideo()) return std::nullopt;
    if (p.offset + n < info.total) return StreamPos{p.base, p.offset + n};
    n -= info.total - p.offset;
    const int64_t next = source_.findStartCode(info.streamId, info.end(), -1);
    if (next < 0) return std::nullopt;
    PacketInfo after;
    if (!readPacket(next, after)) return std::nullopt;
    p = StreamPos{next, after.payloadStart};
  }
  return std::nullopt;
}

int64_t SystemCopier::firstPictureStart(int64_t base) {
  PacketInfo info;
  if (!readPacket(base, info) || !info.isVideo()) return -1;
  std::vector<uint8_t> bytes(size_t(info.payloadLength) + 3, 0xFF);
  if (!readAt(int64_t(base) + info.payloadStart, bytes.data(), size_t(info.payloadLength)))
    return -1;
  // A start code may begin in this payload and end in the next one.
  if (auto next = forward(StreamPos{base, info.total - 1}, 1)) {
    PacketInfo after;
    if (readPacket(next->base, after)) {
      const int n = std::min(3, after.payloadLength);
      readAt(int64_t(next->base) + after.payloadStart, bytes.data() + info.payloadLength,
             size_t(n));
    }
  }
  // Prefixes that begin in the payload, their code byte perhaps in the next.
  const uint8_t* b = bytes.data();
  const uint8_t* const end = b + info.payloadLength + 2;
  for (const uint8_t* p = b; (p = findStartCodePrefix(p, end)) != nullptr; ++p)
    if (p[3] == StartCode::Picture) return int64_t(base) + info.payloadStart + (p - b);
  return -1;
}

std::optional<PictureTimes> SystemCopier::pictureTimes(StreamPos start) {
  PacketInfo info;
  if (!readPacket(start.base, info) || !info.hasPTS) return std::nullopt;
  if (firstPictureStart(start.base) != start.sum()) return std::nullopt;
  return PictureTimes{info.pts, info.hasDTS ? info.dts : info.pts};
}

std::optional<SystemCopier::PackInfo> SystemCopier::packBefore(int64_t pos, int range) {
  const int64_t p = source_.findPackBefore(pos, range, std::max<int64_t>(0, pos - range));
  uint8_t b[12];
  if (p < 0 || !readAt(p, b, 12) || (b[4] & 0xF0) != 0x20) return std::nullopt;
  return PackInfo{Timestamp::fromBytes(b + 4), ((b[9] & 0x7F) << 15) | (b[10] << 7) | (b[11] >> 1)};
}

// ---- walking the units of the source --------------------------------------

int64_t SystemCopier::nextUnit(int64_t from, int64_t limit, int* code) {
  if (from < 0 || from >= limit) return -1;
  uint8_t b[4];
  if (from + 4 <= source_.size() && readAt(from, b, 4) && b[0] == 0 && b[1] == 0 && b[2] == 1 &&
      b[3] >= StartCode::End) {
    *code = b[3];
    return from;
  }
  const int64_t p = source_.findPackOrPacket(from, -1, code);
  return p >= 0 && p < limit ? p : -1;
}

int SystemCopier::unitLength(int64_t at, int code) {
  if (code == StartCode::End) return 4;
  uint8_t b[14];
  if (code == StartCode::Pack) {
    if (!readAt(at, b, 12)) return 12;
    if ((b[4] & 0xC0) == 0x40) {  // an ISO 13818-1 pack: stuffing follows
      readAt(at, b, 14);
      return 14 + (b[13] & 7);
    }
    return 12;
  }
  if (!readAt(at, b, 6)) return 4;
  return 6 + ((b[4] << 8) | b[5]);
}

void SystemCopier::writePendingPack() {
  if (!pendingPack_) return;
  const int64_t scr = Timestamp::fromBytes(pendingPackBytes_ + 4) + offset_;
  Timestamp::toBytes(pendingPackBytes_ + 4, 0x2, mux_->monotonicScr(scr));
  out_->write(pendingPackBytes_, 12);
  pendingPack_ = false;
}

// Copies [from, to) of a video packet (offsets from its start) as a packet of
// its own. Its time stamps are kept when the piece holds the picture start
// they belong to: the first one beginning in the packet.
void SystemCopier::writeVideo(const PacketInfo& info, int from, int to, bool toMux,
                              std::optional<PictureTimes> ownTimes) {
  from = std::max(from, info.payloadStart);
  to = std::min(to, info.total);
  if (to <= from) return;
  const bool whole = from == info.payloadStart && to == info.total;
  bool keep = info.hasPTS;
  if (keep && !whole) {
    const int64_t first = firstPictureStart(info.base);
    keep = first >= int64_t(info.base) + from && first < int64_t(info.base) + to;
  }
  std::optional<PictureTimes> times;
  if (keep)
    times = PictureTimes{info.pts + offset_, (info.hasDTS ? info.dts : info.pts) + offset_};
  else
    times = ownTimes;
  if (times) {
    if (lastVideoDts_ && times->dts <= *lastVideoDts_)
      times->dts = std::min(times->pts, *lastVideoDts_ + 1);
    lastVideoDts_ = times->dts;
  }
  const int n = to - from;
  uint8_t* payload = scratch_.data();
  const int64_t at = int64_t(info.base) + from;
  const int got = readAt(at, payload, size_t(n)) ? n : int(std::max<int64_t>(0, filePos_ - at));
  if (got < n) shortRead_ = true;
  if (got <= 0) return;
  applyBytePatches(patches_, at, payload, size_t(got));
  if (toMux) {
    PacketHeader& h = mux_->packet();
    h.clearPTS();
    if (times) h.setTimeStamps(times->pts, times->dts);
    mux_->write(payload, got);
    mux_->flush();
    return;
  }
  writePendingPack();
  PacketInfo video = info;
  video.streamId = StartCode::FirstVideo;
  writePacket(*out_, video, payload, got, times);
}

// Writes the frames of an audio packet that belong to the clip. A frame is
// kept when its start lies in [t0 - d/2, t1 - d/2) (d: the frame duration);
// the bytes before the payload's first frame header continue the frame of
// the packet before and follow its choice. A first packet holding no frame
// header at all is kept whole.
void SystemCopier::writeAudio(const PacketInfo& info) {
  const int n = info.payloadLength;
  uint8_t* payload = scratch_.data();
  const int64_t at = int64_t(info.base) + info.payloadStart;
  const int got =
      n > 0 && readAt(at, payload, size_t(n)) ? n : int(std::max<int64_t>(0, filePos_ - at));
  const bool first = !spanStarted_;
  spanStarted_ = true;
  if (got < n) shortRead_ = true;
  if (got <= 0) return;
  const std::vector<size_t> chain = audioFrameChain(payload, size_t(got));

  std::vector<uint8_t>& kept = audioOut_;
  kept.clear();
  std::optional<int64_t> pts;
  if (chain.empty()) {
    if (!first && !previousKept_) return;
    kept.assign(payload, payload + got);
    if (info.hasPTS) pts = info.pts + offset_;
  } else {
    const double d = audioFrameTicks(payload + chain[0]);
    if (d > 0) frameTicks_ = d;
    const double half = frameTicks_ / 2;
    // Output times: from the clip's start, and not before the end of the
    // audio already written; up to the clip's end.
    double from = double(t0_ + offset_) - half;
    if (audioEnd_) from = std::max(from, *audioEnd_ - half);
    const double to = double(t1_ + offset_) - half;
    double t = info.hasPTS ? double(info.pts) : nextFrameTime_;
    if (previousKept_) kept.assign(payload, payload + chain[0]);
    bool keptLast = false;
    for (size_t i = 0; i < chain.size(); ++i) {
      const size_t begin = chain[i];
      const size_t end = i + 1 < chain.size() ? chain[i + 1] : size_t(got);
      bool keep = true;
      double out = 0;
      if (t >= 0) {
        out = t + double(offset_);
        keep = out >= from && out < to;
      }
      if (keep) {
        if (t >= 0) {
          if (!pts) pts = std::llround(out);
          audioEnd_ = out + frameTicks_;
        }
        kept.insert(kept.end(), payload + begin, payload + end);
      }
      keptLast = keep;
      if (t >= 0) t += frameTicks_;
    }
    nextFrameTime_ = t;
    previousKept_ = keptLast;
  }
  if (kept.empty()) return;
  writePendingPack();
  std::optional<PictureTimes> times;
  if (pts) times = PictureTimes{*pts, *pts};
  PacketInfo audio = info;
  audio.streamId = StartCode::FirstAudio;
  writePacket(*out_, audio, kept.data(), int(kept.size()), times);
}

void SystemCopier::copyRange(StreamPos A, StreamPos B, const AudioSpan& span, bool toMux,
                             std::optional<PictureTimes> firstTimes) {
  pendingPack_ = false;
  if (!mux_) return;
  int64_t walk = A.base;
  PacketInfo info;
  if (A.offset != 0) {
    if (!readPacket(A.base, info) || !info.isVideo()) return;
    const int to = B.base == A.base ? B.offset : info.total;
    if (toMux) {
      if (auto pack = packBefore(A.base, 1024)) mux_->pack().scr.value = pack->scr + offset_;
    } else {
      const int64_t p = source_.findPackBefore(A.base, 1024, std::max<int64_t>(0, A.base - 1024));
      if (p >= 0 && readAt(p, pendingPackBytes_, 12) && (pendingPackBytes_[4] & 0xF0) == 0x20)
        pendingPack_ = true;
    }
    writeVideo(info, A.offset, to, toMux, firstTimes);
    markCopied(A.base + 1);
    if (B.base == A.base) {
      pendingPack_ = false;
      return;
    }
    walk = info.end();
  } else if (A.base >= 12) {
    uint8_t b[12];
    if (readAt(A.base - 12, b, 12) && b[0] == 0 && b[1] == 0 && b[2] == 1 &&
        b[3] == StartCode::Pack)
      walk = A.base - 12;
  }
  int code = 0;
  for (int64_t u = nextUnit(walk, B.base, &code); u >= 0; u = nextUnit(u, B.base, &code)) {
    const int length = unitLength(u, code);
    if (code == StartCode::Pack) {
      if (length == 12 && readAt(u, pendingPackBytes_, 12)) pendingPack_ = true;
    } else if (code >= StartCode::FirstVideo && code <= StartCode::LastVideo) {
      if (readPacket(u, info)) writeVideo(info, info.payloadStart, info.total, false);
    } else if (code == StartCode::FirstAudio && u >= span.start && u < span.end &&
               u >= audioCursor_) {
      if (readPacket(u, info)) writeAudio(info);
    }
    u += std::max(length, 4);
    markCopied(u);
  }
  if (B.offset != 0 && B.base >= walk && readPacket(B.base, info) && info.isVideo())
    writeVideo(info, info.payloadStart, B.offset, false);
  markCopied(B.base);
  pendingPack_ = false;
}

void SystemCopier::copyAudio(int64_t from, int64_t to, const AudioSpan& span) {
  pendingPack_ = false;
  if (!mux_) return;
  from = std::max<int64_t>({from, audioCursor_, span.start});
  to = std::min(to, span.end);
  int code = 0;
  PacketInfo info;
  for (int64_t u = nextUnit(from, to, &code); u >= 0; u = nextUnit(u, to, &code)) {
    const int length = unitLength(u, code);
    if (code == StartCode::FirstAudio && readPacket(u, info)) writeAudio(info);
    u += std::max(length, 4);
  }
  markCopied(to);
}

AudioSpan SystemCopier::audioSpan(StreamPos startA, StreamPos endA) {
  // Audio may be multiplexed ahead of or behind the video of the same time:
  // look this far around the clip's video.
  constexpr int kReach = 1 << 20;
  AudioSpan span;
  const double half = frameTicks_ > 0 ? frameTicks_ / 2 : 1176;
  const int64_t low = std::max<int64_t>(0, startA.base - kReach);
  int64_t p = source_.findPack(low, -1);
  if (p < 0) p = low;
  int code = 0;
  int64_t firstAudio = -1, startAt = -1;
  PacketInfo info;
  int64_t u = nextUnit(p, source_.size(), &code);
  for (; u >= 0; u = nextUnit(u, source_.size(), &code)) {
    const int length = unitLength(u, code);
    if (code == StartCode::FirstAudio && readPacket(u, info)) {
      if (firstAudio < 0) firstAudio = u;
      if (info.hasPTS) {
        if (double(info.pts) <= double(t0_) - half)
          startAt = u;
        else if (u >= startA.base)
          break;
      }
    }
    if (u > startA.base + kReach) break;
    u += std::max(length, 4);
  }
  span.start = startAt >= 0 ? startAt : firstAudio;
  if (span.start < 0) return AudioSpan{};

  const int64_t endBase = endA.base;
  p = std::max<int64_t>(span.start, endBase - kReach);
  span.end = source_.size();
  for (u = nextUnit(p, source_.size(), &code); u >= 0; u = nextUnit(u, source_.size(), &code)) {
    const int length = unitLength(u, code);
    if (code == StartCode::FirstAudio && u > span.start && readPacket(u, info) && info.hasPTS &&
        double(info.pts) >= double(t1_) - half) {
      // Its frames come after the clip, but its first bytes may end the
      // clip's last frame.
      span.end = u + 1;
      break;
    }
    if (u > endBase + kReach) {
      span.end = u;
      break;
    }
    u += std::max(length, 4);
  }
  return span;
}

}  // namespace cinelle
