// The video reader's transport-stream part: the packets of the video PID
// delivered whole into the buffer, the reading position on their first
// video byte, so that a position (packet offset, index in the packet)
// leads back to the same byte after a seek. PES headers are passed over;
// a changed PAT or PMT may move the video to another PID; lost packets,
// lost sync and a cut-short last packet are reported (reportDamage) and
// read past.
#include <algorithm>
#include <cstring>

#include "Demux.h"

namespace cinelle {

namespace {

std::string hex(int pid) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", pid);
  return text;
}

// Packets ahead whose sync bytes a resynchronisation checks.
constexpr int kResyncRun = 3;

}  // namespace

void VideoDemuxRdBitStream::startTransportAt(int64_t offset, bool atVideo) {
  const TransportProgram& t = *transport_;
  if (offset <= t.firstPacket) {
    ts_ = TsState{};
    ts_.programNumber = t.programNumber;
    ts_.pmtPid = t.pmtPid;
    ts_.videoPid = t.video.pid;
  }
  ts_.lastContinuity = -1;
  ts_.pesSkip = 0;
  ts_.inSync = false;
  ts_.adoptAt = atVideo ? offset : -1;
}

bool VideoDemuxRdBitStream::windowEnsure(size_t n) {
  if (window_.len - window_.pos >= n) return true;
  if (!file_) return false;
  const size_t keep = window_.len - window_.pos;
  std::memmove(window_.bytes.data(), window_.bytes.data() + window_.pos, keep);
  window_.base += static_cast<long>(window_.pos);
  window_.pos = 0;
  window_.len = keep;
  const long next = window_.base + static_cast<long>(keep);
  if (::ftello(file_) != next) {
    std::clearerr(file_);
    ::fseeko(file_, next, SEEK_SET);
  }
  window_.len += std::fread(window_.bytes.data() + keep, 1, window_.bytes.size() - keep, file_);
  return window_.len - window_.pos >= n;
}

bool VideoDemuxRdBitStream::resyncTransport() {
  const TransportProgram& t = *transport_;
  const size_t size = size_t(t.packetSize);
  const int64_t lost = windowTell();
  for (;;) {
    windowEnsure(size * kResyncRun);
    const uint8_t* b = window_.bytes.data() + window_.pos;
    const size_t avail = window_.len - window_.pos;
    if (avail < size) return false;
    for (size_t q = 1; q + size <= avail; ++q) {
      const int ahead = int(std::min<size_t>(kResyncRun, (avail - q) / size));
      if (!syncRun(b + q, t.packetSize, ahead)) continue;
      window_.pos += q;
      if (ts_.inSync)
        reportDamage(lost, "no packet sync byte at offset " + std::to_string(lost) +
                               "; reading on from the packet at offset " +
                               std::to_string(windowTell()) + ".");
      return true;
    }
    window_.pos += avail - size + 1;  // the last bytes may start a packet
  }
}

void VideoDemuxRdBitStream::refillTransport() {
  if (!file_) return enterEndState();
  const TransportProgram& t = *transport_;
  const size_t size = size_t(t.packetSize);
  if (moved_) {
    moved_ = false;
    windowReset(movedTo_);
    startTransportAt(movedTo_, movedToUnit_);
  }
  for (;;) {
    if (!windowEnsure(size)) {
      if (const size_t left = window_.len - window_.pos; left > 0) {
        reportDamage(windowTell(), "the last packet, at offset " + std::to_string(windowTell()) +
                                       ", is cut short (" + std::to_string(left) + " of " +
                                       std::to_string(size) + " bytes).");
        window_.pos = window_.len;
      }
      return enterEndState();
    }
    const uint8_t* p = window_.bytes.data() + window_.pos;
    if (p[t.prefix()] != kTsSync) {
      if (!resyncTransport()) return enterEndState();
      continue;
    }
    ts_.inSync = true;
    const int64_t offset = windowTell();
    TsPacketHeader h;
    h.parse(p + t.prefix());
    window_.pos += size;
    // The positions the reader gives are in video packets: a seek to one
    // under another program map than the one in force reads that map's PID.
    if (offset == ts_.adoptAt && h.pid != kPatPid && h.pid != ts_.pmtPid) ts_.videoPid = h.pid;
    ts_.adoptAt = -1;
    if (h.pid == ts_.videoPid) {
      if (takeVideoPacket(p, h, offset)) return;
    } else if (h.pid == kPatPid || h.pid == ts_.pmtPid) {
      takeTablePacket(p + t.prefix(), h, offset);
    }
  }
}

int VideoDemuxRdBitStream::videoPayloadStart(const uint8_t* p, const TsPacketHeader& h) {
  const int prefix = transport_->prefix();
  const int size = transport_->packetSize;
  int start = prefix + h.payloadStart;
  if (!h.unitStart) {
    const int n = std::min(ts_.pesSkip, size - start);
    ts_.pesSkip -= n;
    return start + n;
  }
  ts_.pesSkip = 0;
  const uint8_t* pes = p + start;
  const int avail = size - start;
  // Not a PES start: damage; its bytes go to the decoder, which passes
  // over what is no start code.
  if (avail < 9 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1) return start;
  if ((pes[6] & 0xC0) != 0x80) return start + 6;  // no MPEG-2 header: payload after the length
  const int header = 9 + pes[8];
  if (header > avail) {
    ts_.pesSkip = header - avail;
    return size;
  }
  return start + header;
}

bool VideoDemuxRdBitStream::takeVideoPacket(const uint8_t* p, const TsPacketHeader& h,
                                            int64_t offset) {
  const int size = transport_->packetSize;
  if (h.errorIndicator) {
    reportDamage(offset, "the packet at offset " + std::to_string(offset) +
                             " is marked as damaged; its video bytes are left out.");
    ts_.lastContinuity = -1;
    return false;
  }
  if (!h.hasPayload) return false;  // the counter counts payloads only
  if (ts_.lastContinuity >= 0 && !h.discontinuity) {
    const int lost = (h.continuity - ts_.lastContinuity - 1) & 15;
    const int at = transport_->prefix() + h.payloadStart;
    // A packet sent twice (allowed once) carries the same bytes again.
    if (lost == 15 && fileOffset_ >= 0 && std::memcmp(start() + at, p + at, size_t(size - at)) == 0)
      return false;
    if (lost != 0)
      reportDamage(offset, "video packets (PID " + hex(h.pid) + ") lost before offset " +
                               std::to_string(offset) + ": continuity counter " +
                               std::to_string(h.continuity) + " after " +
                               std::to_string(ts_.lastContinuity) + ".");
  }
  ts_.lastContinuity = h.continuity;
  const int from = videoPayloadStart(p, h);
  if (from >= size) return false;
  std::memcpy(start(), p, size_t(size));
  fileOffset_ = offset;
  cur_ = start() + from;
  len_ = size;
  end_ = start() + len_;
  return true;
}

void VideoDemuxRdBitStream::takeTablePacket(const uint8_t* packet, const TsPacketHeader& h,
                                            int64_t offset) {
  if (!h.hasPayload || h.errorIndicator || ts_.programNumber < 0) return;
  const uint8_t* payload = packet + h.payloadStart;
  const int length = kTsPacket - h.payloadStart;
  if (h.pid != kPatPid) {
    if (ts_.pmt.take(payload, length, h.unitStart) && ts_.pmt.section() != ts_.lastPmt)
      takeProgramMap(offset);
    return;
  }
  if (!ts_.pat.take(payload, length, h.unitStart) || ts_.pat.section() == ts_.lastPat) return;
  int version = 0;
  std::vector<std::pair<int, int>> programs;
  if (!parsePat(ts_.pat.section(), version, programs) || programs.empty()) return;
  ts_.lastPat = ts_.pat.section();
  // The same program if it is still there, else the first one.
  auto it = std::find_if(programs.begin(), programs.end(),
                         [&](const auto& e) { return e.first == ts_.programNumber; });
  if (it == programs.end()) it = programs.begin();
  if (it->first == ts_.programNumber && it->second == ts_.pmtPid) return;
  ts_.programNumber = it->first;
  ts_.pmtPid = it->second;
  ts_.pmt.reset();
  ts_.lastPmt.clear();
}

void VideoDemuxRdBitStream::takeProgramMap(int64_t offset) {
  TransportProgram program;
  int version = 0;
  if (!parsePmt(ts_.pmt.section(), ts_.programNumber, version, program)) return;
  ts_.lastPmt = ts_.pmt.section();
  if (program.video.pid < 0 || program.video.pid == ts_.videoPid) return;
  reportDamage(offset, "the program map changed at offset " + std::to_string(offset) +
                           ": the video is read from PID " + hex(program.video.pid) +
                           " instead of " + hex(ts_.videoPid) + ".");
  ts_.videoPid = program.video.pid;
  ts_.lastContinuity = -1;
  ts_.pesSkip = 0;
}

}  // namespace cinelle
