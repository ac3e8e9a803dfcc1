#include "SystemCopier.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AudioFrames.h"
#include "Mpeg2Syntax.h"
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

AudioTrack findAudioTrack(MpegRdBitStream& source) {
  constexpr int64_t kLook = int64_t(4) << 20;
  const int64_t limit = std::min(source.size(), kLook);
  int code = 0;
  uint8_t b[64];
  for (int64_t u = source.findPacket(0, limit); u >= 0; u = source.findPacket(u + 4, limit)) {
    code = 0;
    const int64_t avail = std::min<int64_t>(64, source.size() - u);
    source.seekTo(u);
    if (avail < 6 || std::fread(b, 1, size_t(avail), source.handle()) != size_t(avail)) break;
    PacketInfo info;
    if (!info.parse(b, int(avail))) continue;
    code = info.streamId;
    if (code >= StartCode::FirstAudio && code <= StartCode::LastAudio)
      return AudioTrack{code, -1, 0, AudioCoding::Mpeg};
    if (code == StartCode::Private1 && info.payloadStart < avail && info.payloadLength > 4) {
      const int sub = b[info.payloadStart];
      if (sub >= 0x80 && sub <= 0x87) return AudioTrack{code, sub, 4, AudioCoding::Ac3};
      if (sub >= 0xA0 && sub <= 0xA7 && info.payloadLength > 7)
        return AudioTrack{code, sub, 7, AudioCoding::Lpcm};
    }
  }
  return AudioTrack{};
}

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
  lpcmBytes_ = -1;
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

const uint8_t* SystemCopier::viewAt(int64_t offset, size_t n) {
  if (!file_ || offset < 0 || n > window_.size()) return nullptr;
  if (offset < windowStart_ || offset + int64_t(n) > windowStart_ + int64_t(windowLength_)) {
    const ssize_t got = ::pread(::fileno(file_), window_.data(), window_.size(), offset);
    windowStart_ = offset;
    windowLength_ = got > 0 ? size_t(got) : 0;
    if (n > windowLength_) return nullptr;
  }
  filePos_ = offset + int64_t(n);
  return window_.data() + (offset - windowStart_);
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
  uint8_t b[kMpeg2PackBytes];
  PackInfo pack;
  if (p < 0 || !readAt(p, b, programStream_ ? kMpeg2PackBytes : 12)) return std::nullopt;
  if (!programStream_ && (b[4] & 0xF0) != 0x20) return std::nullopt;
  if (programStream_ && (b[4] & 0xC0) != 0x40) return std::nullopt;
  if (!readPack(b, pack.scr, pack.muxRate)) return std::nullopt;
  return pack;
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

void SystemCopier::holdPack(int64_t at) {
  uint8_t b[kMpeg2PackBytes];
  if (readAt(at, b, kMpeg2PackBytes) && (b[4] & 0xC0) == 0x40 &&
      readPack(b, pendingScr_, pendingMuxRate_))
    pendingPack_ = true;
}

bool SystemCopier::isKeptAudio(int64_t u, int code, PacketInfo& info) {
  if (code != audio_.streamId || !readPacket(u, info)) return false;
  if (audio_.substream < 0) return true;
  uint8_t sub = 0;
  return info.payloadLength > audio_.headerBytes && readAt(u + info.payloadStart, &sub, 1) &&
         sub == audio_.substream;
}

void SystemCopier::writePacketOut(const PacketInfo& info, int streamId, const uint8_t* payload,
                                  int n, std::optional<PictureTimes> times) {
  if (!programStream_) {
    PacketInfo packet = info;
    packet.streamId = streamId;
    writePacket(*out_, packet, payload, n, times);
    return;
  }
  uint8_t h[32];
  std::optional<int64_t> pts, dts;
  if (times) {
    pts = times->pts;
    dts = times->dts;
  }
  out_->write(h, pesHeaderBytes(h, streamId, n, pts, dts));
  out_->write(payload, n);
}

void SystemCopier::writePendingPack() {
  if (!pendingPack_) return;
  if (programStream_) {
    uint8_t b[kMpeg2PackBytes];
    packBytes(b, mux_->monotonicScr(pendingScr_ + offset_), pendingMuxRate_);
    out_->write(b, kMpeg2PackBytes);
    pendingPack_ = false;
    return;
  }
  const int64_t scr = Timestamp::fromBytes(pendingPackBytes_ + 4) + offset_;
  Timestamp::toBytes(pendingPackBytes_ + 4, 0x2, mux_->monotonicScr(scr));
  out_->write(pendingPackBytes_, 12);
  pendingPack_ = false;
}

// Whether a picture start code begins in [from, to) of a video packet (its
// code byte within the packet).
bool SystemCopier::startsPicture(const PacketInfo& info, int from, int to) {
  const int end = std::min(to + 3, info.total);
  if (end - from < 4) return false;
  std::vector<uint8_t> bytes(size_t(end - from));
  if (!readAt(int64_t(info.base) + from, bytes.data(), bytes.size())) return false;
  const uint8_t* b = bytes.data();
  for (const uint8_t* p = b; (p = findStartCodePrefix(p, b + bytes.size() - 1)) != nullptr; ++p)
    if (p - b < to - from && p[3] == StartCode::Picture) return true;
  return false;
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
  if (times && programStream_) {
    // Times go with a picture that starts in the piece (a run may hold no
    // more than a GOP header), and a decoding time never lies before the
    // output's start (the source's may, for B pictures that are left out).
    if (!keep && !startsPicture(info, from, to))
      times.reset();
    else if (times->dts < 0)
      times->dts = std::min<int64_t>(times->pts, 0);
  }
  if (times) {
    if (lastVideoDts_ && times->dts <= *lastVideoDts_)
      times->dts = std::min(times->pts, *lastVideoDts_ + 1);
    lastVideoDts_ = times->dts;
  }
  const int n = to - from;
  const int64_t at = int64_t(info.base) + from;
  // Unpatched bytes are written straight from the read window.
  const bool patched = std::any_of(patches_.begin(), patches_.end(), [&](const BytePatch& p) {
    return p.offset >= at && p.offset < at + n;
  });
  const uint8_t* payload = patched ? nullptr : viewAt(at, size_t(n));
  int got = n;
  if (!payload) {
    uint8_t* copy = scratch_.data();
    got = readAt(at, copy, size_t(n)) ? n : int(std::max<int64_t>(0, filePos_ - at));
    if (got < n) shortRead_ = true;
    if (got <= 0) return;
    applyBytePatches(patches_, at, copy, size_t(got));
    payload = copy;
  }
  if (toMux) {
    PacketHeader& h = mux_->packet();
    h.clearPTS();
    if (times) h.setTimeStamps(times->pts, times->dts);
    mux_->write(payload, got);
    mux_->flush();
    return;
  }
  writePendingPack();
  writePacketOut(info, StartCode::FirstVideo, payload, got, times);
}

int64_t SystemCopier::packAt(int64_t base) {
  uint8_t b[kMpeg2PackBytes];
  for (int stuffing = 0; stuffing < 8; ++stuffing) {
    const int64_t at = base - kMpeg2PackBytes - stuffing;
    if (at >= 0 && readAt(at, b, kMpeg2PackBytes) && b[0] == 0 && b[1] == 0 && b[2] == 1 &&
        b[3] == StartCode::Pack && (b[4] & 0xC0) == 0x40 && (b[13] & 7) == stuffing)
      return at;
  }
  return base;
}

// LPCM is timed by its bytes from the first time stamp of the clip's audio
// on (the time stamps of some muxers' LPCM drift from the samples they
// carry): frames of 1/600 s counted from there, and the time of the first
// one beginning in this payload.
std::vector<size_t> SystemCopier::lpcmChain(const PacketInfo& info, const uint8_t* header, size_t n,
                                            double& t) {
  std::vector<size_t> chain;
  const int length = lpcmFrameLength(header);
  if (length <= 0) return chain;
  if (lpcmBytes_ < 0) {
    const int pointer = (header[2] << 8) | header[3];
    if (!info.hasPTS || pointer < 4) return chain;  // no time yet: kept whole if first
    lpcmBytes_ = 0;
    lpcmStart_ = double(info.pts) - (pointer - 4) * kLpcmFrameTicks / length;
  }
  const size_t first = size_t((length - lpcmBytes_ % length) % length);
  for (size_t i = first; i < n; i += size_t(length)) chain.push_back(i);
  t = lpcmStart_ + double(lpcmBytes_ + int64_t(first)) * kLpcmFrameTicks / length;
  lpcmBytes_ += int64_t(n);
  return chain;
}

// Writes the frames of an audio packet that belong to the clip. A frame is
// kept when its start lies in [t0 - d/2, t1 - d/2) (d: the frame duration);
// the bytes before the payload's first frame header continue the frame of
// the packet before and follow its choice. A first packet holding no frame
// header at all is kept whole. A private stream's substream header is
// written anew for the frames kept.
void SystemCopier::writeAudio(const PacketInfo& info) {
  const int n = info.payloadLength;
  uint8_t* payload = scratch_.data();
  const int64_t at = int64_t(info.base) + info.payloadStart;
  const int got =
      n > 0 && readAt(at, payload, size_t(n)) ? n : int(std::max<int64_t>(0, filePos_ - at));
  const bool first = !spanStarted_;
  spanStarted_ = true;
  if (got < n) shortRead_ = true;
  const int skip = audio_.headerBytes;
  if (got <= skip) return;
  const uint8_t* data = payload + skip;
  const size_t size = size_t(got - skip);
  double t = info.hasPTS ? double(info.pts) : nextFrameTime_;  // of the chain's first frame
  const std::vector<size_t> chain = audio_.coding == AudioCoding::Lpcm
                                        ? lpcmChain(info, payload, size, t)
                                        : audioFrameChain(data, size, audio_.coding);

  std::vector<uint8_t>& kept = audioOut_;
  kept.assign(payload, payload + skip);
  std::optional<int64_t> pts;
  int framesKept = 0;
  size_t firstKept = 0;
  if (chain.empty()) {
    if (!first && !previousKept_) return;
    kept.insert(kept.end(), data, data + size);
    if (info.hasPTS) pts = info.pts + offset_;
  } else {
    if (audio_.coding != AudioCoding::Ac3 || size - chain[0] >= 5) {
      const double d = frameTicks(data + chain[0], audio_.coding);
      if (d > 0) frameTicks_ = d;
    }
    const double half = frameTicks_ / 2;
    // Output times: from the clip's start, and not before the end of the
    // audio already written; up to the clip's end.
    double from = double(t0_ + offset_) - half;
    if (audioEnd_) from = std::max(from, *audioEnd_ - half);
    const double to = double(t1_ + offset_) - half;
    if (previousKept_) kept.insert(kept.end(), data, data + chain[0]);
    bool keptLast = false;
    for (size_t i = 0; i < chain.size(); ++i) {
      const size_t begin = chain[i];
      const size_t end = i + 1 < chain.size() ? chain[i + 1] : size;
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
        if (framesKept++ == 0) firstKept = kept.size() - size_t(skip);
        kept.insert(kept.end(), data + begin, data + end);
      }
      keptLast = keep;
      if (t >= 0) t += frameTicks_;
    }
    nextFrameTime_ = t;
    previousKept_ = keptLast;
  }
  if (kept.size() <= size_t(skip)) return;
  if (skip >= 4) {
    // Frames beginning in the packet and where the first one begins
    // (counted from the byte after this header, from 1).
    kept[1] = uint8_t(std::min(framesKept, 255));
    const size_t pointer = framesKept ? firstKept + size_t(skip) - 3 : 0;
    kept[2] = uint8_t(pointer >> 8);
    kept[3] = uint8_t(pointer);
  }
  writePendingPack();
  std::optional<PictureTimes> times;
  if (pts) times = PictureTimes{*pts, *pts};
  const int outId =
      audio_.streamId == StartCode::Private1 ? audio_.streamId : StartCode::FirstAudio;
  writePacketOut(info, outId, kept.data(), int(kept.size()), times);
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
      if (programStream_) {
        if (p >= 0) holdPack(p);
      } else if (p >= 0 && readAt(p, pendingPackBytes_, 12) &&
                 (pendingPackBytes_[4] & 0xF0) == 0x20) {
        pendingPack_ = true;
      }
    }
    writeVideo(info, A.offset, to, toMux, firstTimes);
    markCopied(A.base + 1);
    if (B.base == A.base) {
      pendingPack_ = false;
      return;
    }
    walk = info.end();
  } else if (programStream_) {
    walk = packAt(A.base);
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
      if (programStream_)
        holdPack(u);
      else if (length == 12 && readAt(u, pendingPackBytes_, 12))
        pendingPack_ = true;
    } else if (code >= StartCode::FirstVideo && code <= StartCode::LastVideo) {
      if (readPacket(u, info)) writeVideo(info, info.payloadStart, info.total, false);
    } else if (u >= span.start && u < span.end && u >= audioCursor_ && isKeptAudio(u, code, info)) {
      writeAudio(info);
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
    if (isKeptAudio(u, code, info)) writeAudio(info);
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
    if (isKeptAudio(u, code, info)) {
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
    if (u > span.start && isKeptAudio(u, code, info) && info.hasPTS &&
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
