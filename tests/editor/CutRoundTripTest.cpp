// Cuts of the corpus (MPEG-1, and MPEG-2 elementary and program streams)
// decoded by ffmpeg and compared with the source: frame counts, every
// frame's luminance, bit-exact copies, audio duration, time stamps and the
// stream's structure; joins the editor refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Demux.h"
#include "EditRecorder.h"
#include "ErrorList.h"
#include "MovieIndex.h"

namespace cinelle {
namespace {

using Bytes = std::vector<uint8_t>;

// CINELLE_CORPUS_DIR from the environment overrides the folder built into the test.
std::string corpus(const std::string& name) {
  const char* dir = std::getenv("CINELLE_CORPUS_DIR");
  return std::string(dir ? dir : CINELLE_CORPUS_DIR) + "/" + name;
}

std::string capture(const std::string& command, bool stderrToo = false) {
  std::string out;
  // Error output is either discarded or merged into the result. When popen fails, an empty string
  // comes back.
  FILE* p = ::popen((command + (stderrToo ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  if (!p) return out;
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  ::pclose(p);
  return out;
}

std::string quote(const std::string& s) { return "'" + s + "'"; }

struct Size {
  int width = 0, height = 0;
};
// width and height stay 0 when ffprobe prints nothing that parses as "W,H".
Size videoSize(const std::string& file) {
  Size s;
  std::sscanf(
      capture(
          "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " +
          quote(file))
          .c_str(),
      "%d,%d", &s.width, &s.height);
  return s;
}

// Every decoded frame's luminance, in output order.
std::vector<Bytes> lumaFrames(const std::string& file, Size size) {
  // Passthrough keeps ffmpeg from dropping or duplicating frames to fit a rate, so output index k
  // lines up with the k-th decoded frame. gray keeps only the luminance, one byte a pixel.
  const std::string raw = capture("ffmpeg -v error -i " + quote(file) +
                                  " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt gray -");
  const size_t n = size_t(size.width) * size.height;
  std::vector<Bytes> frames;
  // Splits the raw bytes into frames of width × height bytes. A zero size yields no frames, and a
  // partial frame at the end is dropped.
  for (size_t i = 0; n && i + n <= raw.size(); i += n)
    frames.emplace_back(raw.begin() + long(i), raw.begin() + long(i + n));
  return frames;
}

// Assumes a and b have the same length. Equal frames give INFINITY, which the round-trip test uses
// as its bit-exact check. A squared error of 1 per pixel gives 10·log10(65025) ≈ 48.1 dB.
double psnr(const Bytes& a, const Bytes& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  if (sum == 0) return INFINITY;
  return 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

std::map<std::string, std::vector<Bytes>>& decodedSources() {
  // Decoded source frames are kept for the whole process, keyed by file name, so a source shared
  // by several cases is decoded once. The size passed on the first call for a file is the one
  // used.
  static std::map<std::string, std::vector<Bytes>> cache;
  return cache;
}
const std::vector<Bytes>& sourceFrames(const std::string& file, Size size) {
  auto& cache = decodedSources();
  auto it = cache.find(file);
  if (it == cache.end()) it = cache.emplace(file, lumaFrames(file, size)).first;
  return it->second;
}

struct Source {
  Movie movie;
  MovieIndex* index = nullptr;
  // Clearing ErrorList before and after opening keeps messages from opening out of the checks of
  // later cuts.
  explicit Source(const std::string& file) {
    ErrorList::clear();
    movie.open(file, IndexPolicy::IgnoreFile);
    index = &movie.index();
    ErrorList::clear();
  }
  int type(int frame) {
    const PictureHeader* p = movie.decoder().pictures().picture(frame, PictureRead::HeaderOnly);
    // 0 stands for a picture whose header could not be read.
    return p ? p->type : 0;
  }
  // The I picture of in's GOP shown first at or after in, or -1.
  int iPictureFrom(int in) {
    const GOPHeader* gop = index->gops.getGOP(in);
    int best = -1;
    for (int i = 0;; ++i) {
      const PictureHeader* p =
          movie.decoder().pictures().gopPicture(*gop, i, PictureRead::HeaderOnly);
      if (!p) break;
      if (p->type == kIPicture && p->frame() >= in && (best < 0 || p->frame() < best))
        best = p->frame();
    }
    return best;
  }
  // The first frame the editor re-encodes no more at the head of a clip: that
  // I picture (the B pictures shown before it are re-encoded), else the next
  // GOP's first frame (its leading B pictures are copied).
  int headEnd(int in) {
    if (int i = iPictureFrom(in); i >= 0) return i;
    const GOPHeader* next = index->gops.nextGOP(index->gops.getGOP(in));
    // INT32_MAX when in's GOP is the last, so every frame from in on counts as head.
    return next ? next->range.first : INT32_MAX;
  }
  // The first frame copied exactly: that I picture, else the next GOP's.
  int copyStart(int in) {
    // This differs from headEnd only when in is after its GOP's I. The head then ends at the next
    // GOP's first frame, but exact copying starts at that GOP's I. The leading B pictures between
    // them are neither re-encoded nor checked bit for bit.
    if (int i = iPictureFrom(in); i >= 0) return i;
    const GOPHeader* next = index->gops.nextGOP(index->gops.getGOP(in));
    if (!next) return INT32_MAX;
    for (int i = 0;; ++i) {
      const PictureHeader* p =
          movie.decoder().pictures().gopPicture(*next, i, PictureRead::HeaderOnly);
      if (!p) return INT32_MAX;
      if (p->type == kIPicture) return p->frame();
    }
  }
  // The first I picture of in's GOP in display order.
  int firstIOfGop(int in) {
    const GOPHeader* gop = index->gops.getGOP(in);
    for (int f = gop->range.first; f <= gop->range.last; ++f)
      if (type(f) == kIPicture) return f;
    return in;
  }
  // The last reference picture displayed at or before out.
  int lastReference(int out) {
    for (int f = out; f >= 0; --f)
      if (type(f) == kIPicture || type(f) == kPPicture) return f;
    return -1;
  }
};

// The time stamps and structure of a system stream, as written in the file.
struct SystemReport {
  bool startsWithPackAndSystemHeader = false;
  bool endsWithEndCodes = false;
  // Each vector holds times in file order. videoDecodeTimes has an entry for every video packet
  // with a PTS, falling back to the PTS when there is no DTS.
  std::vector<int64_t> videoDecodeTimes, videoPresentationTimes, audioTimes, clocks;
};
// Reads a 33-bit time stamp from five bytes: 3 bits, 8, 7, 8 and 7 bits, skipping the marker bits.
int64_t timeAt(const Bytes& b, size_t i) {
  return (int64_t((b[i] >> 1) & 7) << 30) | (int64_t(b[i + 1]) << 22) |
         (int64_t(b[i + 2] >> 1) << 15) | (int64_t(b[i + 3]) << 7) | int64_t(b[i + 4] >> 1);
}
SystemReport readSystem(const std::string& file) {
  Bytes b;
  if (FILE* f = std::fopen(file.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(uint8_t(c));
    std::fclose(f);
  }
  SystemReport r;
  // If the pack's first byte after its start code has top bits 01, the pack is MPEG-2 and takes 14
  // bytes. Otherwise it is MPEG-1 and takes 12.
  const size_t pack = b.size() > 4 && (b[4] & 0xC0) == 0x40 ? 14 : 12;  // MPEG-2 or MPEG-1
  // The system header (00 00 01 BB) must follow the first pack immediately.
  r.startsWithPackAndSystemHeader = b.size() > pack + 4 && b[3] == 0xBA && b[pack] == 0 &&
                                    b[pack + 1] == 0 && b[pack + 2] == 1 && b[pack + 3] == 0xBB;
  size_t pos = 0;
  size_t lastVideoEnd = 0;
  // Walks the file packet by packet and stops at the first position that is not a start code.
  while (pos + 4 <= b.size() && b[pos] == 0 && b[pos + 1] == 0 && b[pos + 2] == 1) {
    const int code = b[pos + 3];
    if (code == 0xB9) {
      // Requires the end code to be the file's last four bytes and the last video packet to end in
      // the sequence end code (01 B7).
      r.endsWithEndCodes = pos + 4 == b.size() && lastVideoEnd >= 4 &&
                           b[lastVideoEnd - 1] == 0xB7 && b[lastVideoEnd - 2] == 1;
      break;
    }
    if (code == 0xBA) {
      if ((b[pos + 4] & 0xC0) == 0x40) {
        // The MPEG-2 clock base has its 33 bits split around marker bits. The clock's extension is
        // not read.
        const uint64_t v = (uint64_t((b[pos + 4] >> 3) & 7) << 30) |
                           (uint64_t(b[pos + 4] & 3) << 28) | (uint64_t(b[pos + 5]) << 20) |
                           (uint64_t(b[pos + 6] >> 3) << 15) | (uint64_t(b[pos + 6] & 3) << 13) |
                           (uint64_t(b[pos + 7]) << 5) | uint64_t(b[pos + 8] >> 3);
        r.clocks.push_back(int64_t(v));
        // The low three bits of the pack's fourteenth byte count the stuffing bytes that follow
        // the header.
        pos += 14 + (b[pos + 13] & 7);
      } else {
        r.clocks.push_back(timeAt(b, pos + 4));
        pos += 12;
      }
      continue;
    }
    // The two bytes after the start code give the packet length after them.
    const size_t end = pos + 6 + ((size_t(b[pos + 4]) << 8) | b[pos + 5]);
    // Stream codes C0 to DF are audio, E0 to EF are video, and BD is private stream 1, which is
    // counted as audio here. Other packets are skipped.
    if ((code >= 0xC0 && code <= 0xEF) || code == 0xBD) {
      size_t i = pos + 6;
      bool pts = false, dts = false;
      // In an MPEG-2 PES header, the top two bits of the second flag byte are 10 for a PTS alone
      // and 11 for a PTS and a DTS. Skipping the flags and the header length leaves i on the PTS.
      if ((b[i] & 0xC0) == 0x80) {  // MPEG-2 PES header
        pts = (b[i + 1] >> 6) >= 2;
        dts = (b[i + 1] >> 6) == 3;
        i += 3;
      } else {
        while (b[i] == 0xFF) ++i;
        if ((b[i] & 0xC0) == 0x40) i += 2;
        pts = (b[i] >> 4) == 2 || (b[i] >> 4) == 3;
        dts = (b[i] >> 4) == 3;
      }
      if (code >= 0xE0) {
        lastVideoEnd = end;
        if (pts) r.videoPresentationTimes.push_back(timeAt(b, i));
        // A packet without a DTS is decoded at its PTS, so its PTS is recorded as its decoding
        // time.
        if (pts) r.videoDecodeTimes.push_back(timeAt(b, dts ? i + 5 : i));
      } else if (pts) {
        r.audioTimes.push_back(timeAt(b, i));
      }
    }
    pos = end;
  }
  return r;
}

// With strictly false, equal neighbours are allowed. That is how pack clocks are checked.
bool increasing(const std::vector<int64_t>& v, bool strictly) {
  for (size_t i = 1; i < v.size(); ++i)
    if (strictly ? v[i] <= v[i - 1] : v[i] < v[i - 1]) return false;
  return true;
}

// The video packets' times as ffprobe reads them; it derives a decoding time
// for a packet that carries only a presentation time, as players do.
struct ProbedPacket {
  int64_t pts = 0, dts = 0;
};
std::vector<ProbedPacket> probedVideoPackets(const std::string& file) {
  std::vector<ProbedPacket> packets;
  const std::string text =
      capture("ffprobe -v error -select_streams v:0 -show_entries packet=pts,dts -of csv=p=0 " +
              quote(file));
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    long long pts = 0, dts = 0;
    // Lines whose times do not both parse as numbers are skipped.
    if (std::sscanf(text.substr(begin, end - begin).c_str(), "%lld,%lld", &pts, &dts) == 2)
      packets.push_back(ProbedPacket{pts, dts});
    begin = end + 1;
  }
  return packets;
}

// The duration of the first audio packet's frames, in seconds.
double audioFrameSeconds(const std::string& file) {
  double d = 0;
  // %+#1 makes ffprobe read only the first audio packet.
  std::sscanf(capture("ffprobe -v error -select_streams a:0 -read_intervals %+#1 -show_entries "
                      "packet=duration_time -of csv=p=0 " +
                      quote(file))
                  .c_str(),
              "%lf", &d);
  return d;
}

// The distinct interlacing flags of a movie's frames ("interlaced,top field first"), as
// ffprobe reads them from the picture coding extensions.
std::set<std::string> fieldFlags(const std::string& file) {
  // A set, so only which combinations occur matters, not their order or counts.
  std::set<std::string> flags;
  const std::string text = capture(
      "ffprobe -v error -select_streams v:0 -show_entries frame=interlaced_frame,top_field_first "
      "-of csv=p=0 " +
      quote(file));
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    if (end > begin) flags.insert(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return flags;
}

double audioSeconds(const std::string& file) {
  const std::string pcm =
      capture("ffmpeg -v error -i " + quote(file) + " -map 0:a:0 -ac 1 -ar 44100 -f s16le -");
  return double(pcm.size()) / 2 / 44100;
}

double frameRate(const std::string& file) {
  int num = 0, den = 1;
  std::sscanf(
      capture(
          "ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 " +
          quote(file))
          .c_str(),
      "%d/%d", &num, &den);
  // r_frame_rate comes as "num/den", for example 25/1 for 25 frames per second.
  return den ? double(num) / den : 0;
}

struct Clip {
  const char* source;
  int in, out;
};
struct Case {
  const char* what;
  std::vector<Clip> clips;
  bool gopAccurate = false;
};

class CutRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(CutRoundTrip, DecodesToTheSourceFrames) {
  const Case& c = GetParam();
  // The process id keeps concurrent runs from writing to the same output.
  const std::string output = ::testing::TempDir() + "cut_" + std::to_string(::getpid()) + ".mpg";
  std::remove(output.c_str());
  std::map<std::string, std::unique_ptr<Source>> sources;
  bool system = false, mpeg2 = false;
  std::vector<std::vector<int>> reencoded;  // per clip
  {
    EditRecorder recorder(output);
    recorder.setGopAccurate(c.gopAccurate);
    for (const Clip& clip : c.clips) {
      auto& s = sources[clip.source];
      // One Source per file name, reused by later clips of the same file.
      if (!s) s = std::make_unique<Source>(corpus(clip.source));
      // system and mpeg2 end up describing the last clip's source. The checks below apply them to
      // the whole output.
      system = s->movie.stream().isSystem();
      mpeg2 = s->index->isMpeg2();
      ErrorList::clear();
      ASSERT_EQ(recorder.cut(s->movie, clip.in, clip.out), 0) << ErrorList::drain();
      // Read after each cut, so entry ci lists the frames re-encoded for clip ci.
      reencoded.push_back(recorder.reencodedFrames());
    }
  }
  // Decodes the whole output to the null muxer. Any message from ffmpeg fails the test.
  EXPECT_EQ(capture("ffmpeg -v error -i " + quote(output) + " -f null -", true), "")
      << "ffmpeg reports errors";

  // The first clip's size is used to split every decoded frame.
  const Size size = videoSize(corpus(c.clips[0].source));
  const auto out = lumaFrames(output, size);
  size_t k = 0;
  int expected = 0;
  double reencodedPsnr = 0;
  int reencodedCount = 0;
  for (size_t ci = 0; ci < c.clips.size(); ++ci) {
    const Clip& clip = c.clips[ci];
    Source& s = *sources[clip.source];
    const auto& in = sourceFrames(corpus(clip.source), size);
    int first = clip.in, last = clip.out;
    if (c.gopAccurate) {
      first = s.firstIOfGop(first);
      while (last < s.index->nFrames() - 1 && s.type(last) == kBPicture) ++last;
    }
    // exactFrom to exactTo is the part of the clip expected to decode bit for bit like the source.
    const int exactFrom = s.copyStart(first), exactTo = s.lastReference(last);
    expected += last - first + 1;
    // The frames before the copy and after its last reference picture are
    // re-encoded, no others.
    const int headTo = s.headEnd(first);
    std::vector<int> outside;
    for (int f = first; f <= last; ++f)
      if (!c.gopAccurate && (f < headTo || f > exactTo)) outside.push_back(f);
    std::vector<int> written = reencoded[ci];
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, outside) << "re-encoded frames of clip " << ci;
    // Walks the output frames in step with the clip's source frames. A short output stops the
    // walk, and the frame-count check below reports it.
    for (int f = first; f <= last && k < out.size(); ++f, ++k) {
      ASSERT_LT(size_t(f), in.size());
      const double p = psnr(out[k], in[size_t(f)]);
      EXPECT_GE(p, 32.0) << "output frame " << k << " = source frame " << f << " of "
                         << clip.source;
      if (std::binary_search(written.begin(), written.end(), f)) {
        // Capped at 99 dB so a re-encoded frame that came out identical (infinite PSNR) keeps the
        // mean finite.
        reencodedPsnr += std::min(p, 99.0);
        ++reencodedCount;
      }
      // Every frame in the exact range, or every frame in GOP-accurate mode, must be identical to
      // the source.
      if (c.gopAccurate || (f >= exactFrom && f <= exactTo)) {
        EXPECT_TRUE(std::isinf(p))
            << "copied frame " << f << " of " << clip.source << ": " << p << " dB";
      }
    }
  }
  EXPECT_EQ(int(out.size()), expected) << "frame count";
  // MPEG-2 clip ends are re-encoded to at least 38 dB on the mean (the MPEG-1
  // encoder keeps its output as it always was).
  if (mpeg2 && reencodedCount > 0) {
    EXPECT_GE(reencodedPsnr / reencodedCount, 38.0) << "mean Y PSNR of the re-encoded frames";
  }
  // Re-encoded MPEG-2 frames keep their source's interlacing and field order.
  if (mpeg2) {
    EXPECT_EQ(fieldFlags(output), fieldFlags(corpus(c.clips[0].source)));
  }

  if (system) {
    const SystemReport r = readSystem(output);
    EXPECT_TRUE(r.startsWithPackAndSystemHeader);
    EXPECT_TRUE(r.endsWithEndCodes);
    EXPECT_TRUE(increasing(r.videoDecodeTimes, true)) << "video decoding times";
    const auto probed = probedVideoPackets(output);
    EXPECT_FALSE(probed.empty());
    for (size_t i = 0; i < probed.size(); ++i) {
      // ffprobe derives a DTS for packets that carry only a PTS, so this checks the order a player
      // sees.
      EXPECT_LE(probed[i].dts, probed[i].pts)
          << "video packet " << i << " decoded after it is shown";
      if (i > 0) {
        EXPECT_GT(probed[i].dts, probed[i - 1].dts)
            << "video packets " << i - 1 << " and " << i << " as ffprobe reads them";
      }
    }
    EXPECT_TRUE(increasing(r.audioTimes, true)) << "audio times";
    EXPECT_TRUE(increasing(r.clocks, false)) << "pack clocks";
    auto presentation = r.videoPresentationTimes;
    std::sort(presentation.begin(), presentation.end());
    // After sorting, a strict increase means no two video packets share a presentation time.
    EXPECT_TRUE(increasing(presentation, true)) << "two pictures share a presentation time";
    // The expected video duration is frames divided by rate, for example 100 frames at 25 frames
    // per second give 4 s. The decoded audio may differ from it by one audio frame plus 1 ms.
    const double video = expected / frameRate(output);
    const double frame = audioFrameSeconds(output);
    EXPECT_GT(frame, 0) << "no audio";
    EXPECT_NEAR(audioSeconds(output), video, frame + 1e-3) << "audio duration";
  }
  std::remove(output.c_str());
}

const Case kCases[] = {
    {"open GOP, I with leading B pictures to I", {{"sys_240_b2_open_g12.mpg", 12, 24}}},
    {"P to P", {{"sys_240_b2_open_g12.mpg", 15, 42}}},
    {"one B picture", {{"sys_240_b2_open_g12.mpg", 13, 13}}},
    {"leading B picture to B", {{"sys_240_b2_open_g12.mpg", 10, 29}}},
    {"leading B pictures two frames before an I", {{"sys_240_b2_open_g12.mpg", 22, 60}}},
    {"leading B pictures only", {{"sys_240_b2_open_g12.mpg", 22, 23}}},
    {"leading B picture to the B after its I", {{"sys_240_b2_open_g12.mpg", 23, 25}}},
    {"leading B pictures at 25 frames per second", {{"vcd_mplex.mpg", 15, 40}}},
    {"B pictures before a closed GOP", {{"sys_288_b2_closed_g15.mpg", 9, 39}}},
    {"movie start", {{"sys_240_b2_open_g12.mpg", 0, 5}}},
    {"movie end", {{"sys_240_b2_open_g12.mpg", 100, 119}}},
    {"whole movie", {{"sys_240_b2_open_g12.mpg", 0, 119}}},
    {"no B pictures", {{"sys_288_b0_g15.mpg", 7, 40}}},
    {"no B pictures, last frame", {{"sys_288_b0_g15.mpg", 99, 99}}},
    {"closed GOPs", {{"sys_288_b2_closed_g15.mpg", 1, 50}}},
    {"VCD", {{"vcd_mplex.mpg", 3, 44}}},
    {"mplex", {{"sys_mplex_300f_g12.mpg", 11, 150}}},
    {"size not a multiple of 16", {{"sys_200x150_b2_g12.mpg", 3, 70}}},
    {"loaded matrices", {{"sys_qmatrix_b2_g12.mpg", 5, 80}}},
    {"video-only, B pictures", {{"es_240_b2_open_g12.m1v", 13, 47}}},
    {"video-only, closed, no B", {{"es_288_b0_closed_g15.m1v", 1, 60}}},
    {"video-only, mpeg2enc", {{"es_mpeg2enc.m1v", 5, 40}}},
    {"video-only, 360x270", {{"es_360x270_b2_g15.m1v", 4, 60}}},
    {"three clips of one file",
     {{"sys_240_b2_open_g12.mpg", 10, 50},
      {"sys_240_b2_open_g12.mpg", 3, 30},
      {"sys_240_b2_open_g12.mpg", 100, 119}}},
    {"ffmpeg and mjpegtools files",
     {{"sys_288_b2_closed_g15.mpg", 10, 50},
      {"vcd_mplex.mpg", 3, 30},
      {"sys_288_b2_closed_g15.mpg", 60, 61}}},
    {"joins starting on leading B pictures",
     {{"sys_240_b2_open_g12.mpg", 22, 40},
      {"sys_240_b2_open_g12.mpg", 10, 30},
      {"sys_240_b2_open_g12.mpg", 46, 47}}},
    {"video-only, leading B picture", {{"es_240_b2_open_g12.m1v", 22, 40}}},
    {"video-only joins", {{"es_240_b2_open_g12.m1v", 3, 20}, {"es_240_b2_open_g12.m1v", 50, 70}}},
    {"GOP-accurate",
     {{"sys_240_b2_open_g12.mpg", 13, 47}, {"sys_240_b2_open_g12.mpg", 60, 70}},
     true},
    {"GOP-accurate, video-only", {{"es_240_b2_open_g12.m1v", 25, 50}}, true},
};

// gtest names may hold only letters, digits and underscores, so every other character of the
// description becomes an underscore.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (char ch : std::string(info.param.what))
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CutRoundTrip, ::testing::ValuesIn(kCases), caseName);

// MPEG-2: ffmpeg's streams have open GOPs of 12 with two B pictures, the
// mjpegtools ones (DVD, SVCD) closed GOPs; the program streams carry mp2,
// AC-3 or LPCM audio.
const Case kMpeg2Cases[] = {
    {"progressive, leading B pictures to B", {{"mpeg2/m2_352x288_prog.m2v", 5, 30}}},
    {"interlaced, top field first", {{"mpeg2/m2_720x576_tff.m2v", 7, 40}}},
    {"interlaced, bottom field first", {{"mpeg2/m2_352x576_bff.m2v", 13, 26}}},
    {"interlaced, alternate scan", {{"mpeg2/m2_altscan.m2v", 4, 35}}},
    {"one B picture", {{"mpeg2/m2_720x576_tff.m2v", 17, 17}}},
    {"display extension, 600x450", {{"mpeg2/m2_600x450.m2v", 3, 44}}},
    {"1280x720", {{"mpeg2/m2_1280x720.m2v", 2, 20}}},
    {"joins of streams with other coding tools",
     {{"mpeg2/m2_352x288_prog.m2v", 3, 20},
      {"mpeg2/m2_intravlc.m2v", 20, 35},
      {"mpeg2/m2_dc10.m2v", 40, 49},
      {"mpeg2/m2_nonlinear.m2v", 0, 13}}},
    {"program stream, mp2", {{"mpeg2/m2_ps_mp2.vob", 5, 60}}},
    {"program stream, whole movie", {{"mpeg2/m2_ps_mp2.vob", 0, 74}}},
    {"program stream, movie end", {{"mpeg2/m2_ps_mp2.vob", 50, 74}}},
    {"program stream, AC-3, interlaced", {{"mpeg2/m2_ps_ac3.vob", 5, 30}}},
    {"program stream, LPCM", {{"mpeg2/m2_ps_lpcm.vob", 7, 38}}},
    {"program stream joins, LPCM",
     {{"mpeg2/m2_ps_lpcm.vob", 2, 13}, {"mpeg2/m2_ps_lpcm.vob", 30, 49}}},
    {"program stream joins, AC-3",
     {{"mpeg2/m2_ps_ac3.vob", 5, 30},
      {"mpeg2/m2_ps_ac3.vob", 40, 47},
      {"mpeg2/m2_ps_ac3.vob", 0, 3}}},
    {"DVD, mjpegtools", {{"mpeg2/m2_dvd_mplex.vob", 3, 45}}},
    {"SVCD, mjpegtools", {{"mpeg2/m2_svcd_mplex.mpg", 10, 40}}},
    {"GOP-accurate program stream",
     {{"mpeg2/m2_ps_mp2.vob", 13, 47}, {"mpeg2/m2_ps_mp2.vob", 60, 70}},
     true},
    {"GOP-accurate, video-only", {{"mpeg2/m2_720x576_tff.m2v", 25, 40}}, true},
};

INSTANTIATE_TEST_SUITE_P(Mpeg2, CutRoundTrip, ::testing::ValuesIn(kMpeg2Cases), caseName);

// Clips the editor refuses to add: the refusal names why, and the job fails
// whole (no output, even with clips before them).
TEST(CutRefusals, NameWhatCannotBeJoined) {
  const std::string dir = ::testing::TempDir() + "refusals_" + std::to_string(::getpid());
  capture("mkdir -p " + quote(dir));
  const std::string ntsc = dir + "/ntsc.m2v";  // 29.97 frames per second
  // Generates half a second at 30000/1001 frames per second with a GOP of 6, giving a rate that
  // differs from the corpus file it is joined to.
  capture(
      "ffmpeg -v error -f lavfi -i testsrc2=size=352x288:rate=30000/1001 -t 0.5 "
      "-c:v mpeg2video -g 6 -f mpeg2video -y " +
      quote(ntsc));
  struct Refusal {
    const char* what;
    std::string first, second;
    const char* message;
  };
  // An empty first means the second file is refused as the very first clip of the job.
  const Refusal cases[] = {
      {"MPEG-1, then MPEG-2", corpus("sys_240_b2_open_g12.mpg"), corpus("mpeg2/m2_ps_mp2.vob"),
       kJoinMpeg1Mpeg2Refusal},
      {"MPEG-2, then MPEG-1", corpus("mpeg2/m2_352x288_prog.m2v"),
       corpus("es_288_b0_closed_g15.m1v"), kJoinMpeg1Mpeg2Refusal},
      {"other size", corpus("mpeg2/m2_352x288_prog.m2v"), corpus("mpeg2/m2_600x450.m2v"),
       kJoinMpeg2SizeRefusal},
      {"other frame rate", corpus("mpeg2/m2_352x288_prog.m2v"), ntsc, kJoinMpeg2RateRefusal},
      {"4:2:2 after 4:2:0", corpus("mpeg2/m2_352x288_prog.m2v"), corpus("mpeg2/m2_422.m2v"),
       kCutMpeg2ChromaRefusal},
      {"4:2:2", "", corpus("mpeg2/m2_422.m2v"), kCutMpeg2ChromaRefusal},
      {"field pictures", "", corpus("mpeg2/m2_fields_352x288_tff.m2v"), kCutMpeg2FieldsRefusal},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string output = dir + "/out.mpg";
    std::remove(output.c_str());
    {
      EditRecorder recorder(output);
      std::unique_ptr<Source> first;
      if (!c.first.empty()) {
        first = std::make_unique<Source>(c.first);
        // The first clip, frames 0 to 5, must be accepted before the second is tried.
        ASSERT_EQ(recorder.cut(first->movie, 0, 5), 0) << ErrorList::drain();
      }
      Source second(c.second);
      ErrorList::clear();
      // The recorder's cut returns -1 for a refused clip, and the drained errors must hold the
      // matching message.
      EXPECT_EQ(recorder.cut(second.movie, 0, 5), -1);
      EXPECT_NE(ErrorList::drain().find(c.message), std::string::npos);
    }
    // Checked after the recorder is destroyed: a refused job must not leave a file behind.
    EXPECT_NE(::access(output.c_str(), F_OK), 0) << "a refused clip left a file";
  }
  // Removes the folder with the generated stream and any outputs.
  capture("rm -rf " + quote(dir));
}

}  // namespace
}  // namespace cinelle
