#include "TransportStream.h"

#include <algorithm>
#include <map>
#include <optional>

#include "ErrorList.h"

namespace cinelle {

namespace {

// Packets in a row that make a file a transport stream.
constexpr int kSyncRunLength = 8;
// How far into the file the packets may start, and how much of the stream
// the program tables are looked for in.
constexpr int64_t kDetectBytes = 65536;
constexpr int64_t kProbeBytes = int64_t(8) << 20;

std::string hexPid(int pid) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", pid);
  return text;
}

// CRC-32 of MPEG-2 sections: over a section with its CRC the result is 0.
bool crcOk(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint32_t(p[i]) << 24;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
  }
  return crc == 0;
}

// A section's table id, length and CRC checked; its length without the CRC.
int checkedSection(const std::vector<uint8_t>& s, int tableId) {
  if (s.size() < 12 || s[0] != tableId || !(s[1] & 0x80)) return -1;
  const int length = 3 + (((s[1] & 0x0F) << 8) | s[2]);
  if (int(s.size()) < length || !crcOk(s.data(), size_t(length))) return -1;
  return length - 4;
}

// The codec an elementary stream of the PMT carries, "" when it is none we
// know; descriptors tell AC-3 in a private stream (type 6) apart.
std::string codecOf(int type, const uint8_t* d, int length) {
  switch (type) {
    case 0x01:
      return "MPEG-1 video";
    case 0x02:
      return "MPEG-2 video";
    case 0x03:
      return "MPEG-1 audio";
    case 0x04:
      return "MPEG-2 audio";
    case 0x0F:
      return "AAC";
    case 0x11:
      return "AAC (LATM)";
    case 0x81:
      return "AC-3";
    case 0x87:
      return "E-AC-3";
    default:
      break;
  }
  if (type != 0x06) return "";
  for (int i = 0; i + 2 <= length; i += 2 + d[i + 1]) {
    const int tag = d[i], n = d[i + 1];
    if (i + 2 + n > length) break;
    if (tag == 0x6A) return "AC-3";
    if (tag == 0x7A) return "E-AC-3";
    if (tag == 0x05 && n >= 4 && std::equal(d + i + 2, d + i + 6, "AC-3")) return "AC-3";
  }
  return "";
}

}  // namespace

bool TransportElementary::isVideo() const {
  return pid >= 0 && (streamType == 0x01 || streamType == 0x02 || streamType == 0);
}

std::string TransportElementary::codecName() const {
  if (streamType == 0) return "MPEG video";
  return codec.empty() ? "stream type " + std::to_string(streamType) : codec;
}

void TsPacketHeader::parse(const uint8_t* p) {
  errorIndicator = p[1] & 0x80;
  unitStart = p[1] & 0x40;
  pid = ((p[1] & 0x1F) << 8) | p[2];
  const int control = (p[3] >> 4) & 3;
  continuity = p[3] & 0x0F;
  payloadStart = 4;
  discontinuity = false;
  pcr = -1;
  if (control & 2) {
    const int length = p[4];
    payloadStart = 5 + length;
    if (length > 0) {
      discontinuity = p[5] & 0x80;
      if (length >= 7 && (p[5] & 0x10)) {
        const int64_t base =
            (int64_t(p[6]) << 25) | (p[7] << 17) | (p[8] << 9) | (p[9] << 1) | (p[10] >> 7);
        pcr = base * 300 + (((p[10] & 1) << 8) | p[11]);
      }
    }
  }
  hasPayload = (control & 1) && payloadStart < kTsPacket;
  if (!hasPayload) payloadStart = kTsPacket;
}

bool syncRun(const uint8_t* p, int size, int count) {
  const int prefix = size - kTsPacket;
  for (int k = 0; k < count; ++k)
    if (p[prefix + k * size] != kTsSync) return false;
  return true;
}

namespace {

// Whether count packets from p look like transport packets beyond their
// sync bytes: no reserved adaptation_field_control, and no header (counter
// included) three times in a row but null packets' (an elementary stream
// with a picture of flat rows repeats bytes at many strides).
bool plausibleRun(const uint8_t* p, int size, int count) {
  const uint8_t* h = p + (size - kTsPacket);
  for (int k = 0; k < count; ++k, h += size) {
    if ((h[3] & 0x30) == 0) return false;
    const int pid = ((h[1] & 0x1F) << 8) | h[2];
    if (k >= 2 && pid != kNullPid && std::equal(h, h + 4, h - size) &&
        std::equal(h, h + 4, h - 2 * size))
      return false;
  }
  return true;
}

}  // namespace

bool detectTransport(FILE* file, int& packetSize, int64_t& firstPacket) {
  std::vector<uint8_t> bytes(kDetectBytes + 192 * kSyncRunLength);
  std::rewind(file);
  const size_t n = std::fread(bytes.data(), 1, bytes.size(), file);
  for (size_t s = 0; s < n && s < size_t(kDetectBytes); ++s) {
    if (bytes[s] != kTsSync) continue;
    for (int size : {188, 192}) {
      const size_t prefix = size_t(size - kTsPacket);
      if (s < prefix) continue;
      const size_t start = s - prefix;
      // A short file: every packet it holds, at least three.
      const int count = int(std::min<size_t>(kSyncRunLength, (n - start) / size));
      if (count >= 3 && syncRun(bytes.data() + start, size, count) &&
          plausibleRun(bytes.data() + start, size, count)) {
        packetSize = size;
        firstPacket = int64_t(start);
        return true;
      }
    }
  }
  return false;
}

bool SectionAssembler::append(const uint8_t* bytes, int length) {
  section_.insert(section_.end(), bytes, bytes + length);
  if (section_.size() < 3) return false;
  const size_t total = 3 + (((section_[1] & 0x0F) << 8) | section_[2]);
  if (section_.size() < total) return false;
  section_.resize(total);
  collecting_ = false;
  return true;
}

bool SectionAssembler::take(const uint8_t* payload, int length, bool unitStart) {
  if (length <= 0) return false;
  if (!unitStart) return collecting_ && append(payload, length);
  const int pointer = payload[0];
  if (1 + pointer > length) {
    reset();
    return false;
  }
  if (collecting_ && pointer > 0 && append(payload + 1, pointer)) return true;
  section_.clear();
  collecting_ = true;
  return append(payload + 1 + pointer, length - 1 - pointer);
}

bool parsePat(const std::vector<uint8_t>& s, int& version,
              std::vector<std::pair<int, int>>& programs) {
  const int end = checkedSection(s, 0x00);
  if (end < 0) return false;
  version = (s[5] >> 1) & 0x1F;
  programs.clear();
  for (int i = 8; i + 4 <= end; i += 4) {
    const int number = (s[i] << 8) | s[i + 1];
    const int pid = ((s[i + 2] & 0x1F) << 8) | s[i + 3];
    if (number != 0) programs.emplace_back(number, pid);
  }
  return true;
}

bool parsePmt(const std::vector<uint8_t>& s, int programNumber, int& version,
              TransportProgram& program) {
  const int end = checkedSection(s, 0x02);
  if (end < 0 || ((s[3] << 8) | s[4]) != programNumber) return false;
  version = (s[5] >> 1) & 0x1F;
  program.pcrPid = ((s[8] & 0x1F) << 8) | s[9];
  program.video = TransportElementary{};
  program.audio.clear();
  program.others.clear();
  int i = 12 + (((s[10] & 0x0F) << 8) | s[11]);
  while (i + 5 <= end) {
    TransportElementary e;
    e.streamType = s[i];
    e.pid = ((s[i + 1] & 0x1F) << 8) | s[i + 2];
    const int infoLength = ((s[i + 3] & 0x0F) << 8) | s[i + 4];
    const int info = std::min(infoLength, end - (i + 5));
    e.codec = codecOf(e.streamType, s.data() + i + 5, info);
    if ((e.streamType == 0x01 || e.streamType == 0x02) && program.video.pid < 0)
      program.video = e;
    else if (!e.codec.empty() && !e.isVideo())
      program.audio.push_back(e);
    else
      program.others.push_back(e);
    i += 5 + infoLength;
  }
  return true;
}

namespace {

// What the probe has learnt of the stream's first packets.
struct Probe {
  SectionAssembler pat;
  bool havePat = false;
  std::vector<std::pair<int, int>> programs;  // from the PAT: (number, PMT PID)
  std::map<int, SectionAssembler> pmtParts;   // by PMT PID
  std::map<int, TransportProgram> maps;       // by program number, once read
  std::vector<int> videoPes;                  // PIDs whose packets carry a video PES
  std::map<int, int64_t> firstPcr;            // by PID

  // The first program with video once every program before it is known;
  // nullptr while undecided. atEnd: decides with what is known.
  std::optional<TransportProgram> choice(bool atEnd) const {
    for (const auto& [number, pid] : programs) {
      const auto it = maps.find(number);
      if (it == maps.end()) {
        if (!atEnd) return std::nullopt;
        continue;
      }
      if (it->second.video.pid >= 0) return it->second;
      // A stream of another type may be the video: its packets tell.
      for (const TransportElementary& e : it->second.others) {
        if (std::find(videoPes.begin(), videoPes.end(), e.pid) == videoPes.end()) continue;
        TransportProgram p = it->second;
        p.video = e;
        p.others.erase(std::find_if(p.others.begin(), p.others.end(),
                                    [&](const TransportElementary& o) { return o.pid == e.pid; }));
        return p;
      }
      if (!atEnd && !it->second.others.empty()) return std::nullopt;
    }
    return std::nullopt;
  }

  void take(const uint8_t* p);
};

void Probe::take(const uint8_t* p) {
  TsPacketHeader h;
  h.parse(p);
  if (h.pcr >= 0 && !firstPcr.count(h.pid)) firstPcr[h.pid] = h.pcr;
  if (!h.hasPayload || h.errorIndicator) return;
  const uint8_t* payload = p + h.payloadStart;
  const int length = kTsPacket - h.payloadStart;
  if (h.pid == kPatPid) {
    int version = 0;
    if (pat.take(payload, length, h.unitStart) && !havePat)
      havePat = parsePat(pat.section(), version, programs);
    return;
  }
  for (const auto& [number, pid] : programs) {
    if (pid != h.pid || maps.count(number)) continue;
    if (!pmtParts[pid].take(payload, length, h.unitStart)) return;
    TransportProgram program;
    int version = 0;
    if (parsePmt(pmtParts[pid].section(), number, version, program)) {
      program.programNumber = number;
      program.pmtPid = pid;
      maps[number] = program;
    }
    return;
  }
  if (h.unitStart && length >= 4 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1 &&
      (payload[3] & 0xF0) == 0xE0 &&
      std::find(videoPes.begin(), videoPes.end(), h.pid) == videoPes.end())
    videoPes.push_back(h.pid);
}

// Reads packets from the file's first packet on into the probe until it
// chose a program and saw its PCR, or kProbeBytes were read.
void readProbe(FILE* file, const TransportProgram& layout, Probe& probe) {
  const int size = layout.packetSize;
  std::vector<uint8_t> bytes(size_t(size) * 2048);
  ::fseeko(file, layout.firstPacket, SEEK_SET);
  int64_t read = 0;
  size_t have = 0;
  while (read < kProbeBytes) {
    const size_t n = std::fread(bytes.data() + have, 1, bytes.size() - have, file);
    if (n == 0) break;
    read += int64_t(n);
    have += n;
    size_t at = 0;
    while (at + size_t(size) <= have) {
      const uint8_t* p = bytes.data() + at;
      if (!syncRun(p, size, 1)) {  // lost: on to the next sync byte
        ++at;
        continue;
      }
      probe.take(p + layout.prefix());
      at += size_t(size);
    }
    have -= at;
    std::copy(bytes.begin() + long(at), bytes.begin() + long(at + have), bytes.begin());
    const auto chosen = probe.choice(false);
    if (chosen && (chosen->pcrPid == kNullPid || probe.firstPcr.count(chosen->pcrPid))) break;
  }
}

}  // namespace

bool probeTransport(FILE* file, const std::string& name, TransportProgram& program) {
  Probe probe;
  readProbe(file, program, probe);
  std::clearerr(file);
  std::rewind(file);
  if (const auto chosen = probe.choice(true)) {
    const int size = program.packetSize;
    const int64_t first = program.firstPacket;
    program = *chosen;
    program.packetSize = size;
    program.firstPacket = first;
    const auto pcr = probe.firstPcr.find(program.pcrPid);
    if (pcr != probe.firstPcr.end()) program.firstPcr = pcr->second;
    return true;
  }
  if (!probe.videoPes.empty()) {
    program.video.pid = probe.videoPes.front();
    std::string why = "no program tables";
    if (!probe.programs.empty() && probe.maps.empty())
      why = "a program table that points to no program map (PID " +
            hexPid(probe.programs.front().second) + ")";
    else if (!probe.maps.empty())
      why = "no program with MPEG video in its program map";
    program.notes.push_back("`" + name + "' is a transport stream with " + why +
                            ": the video of PID " + hexPid(program.video.pid) + " is read.");
    return true;
  }
  pushError("`" + name + "' is a transport stream without MPEG video" +
            (probe.havePat ? std::string(" in its programs.") : " (no program table found)."));
  return false;
}

}  // namespace cinelle
