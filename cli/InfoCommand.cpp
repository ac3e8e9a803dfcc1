/*
 * Prints a description of one movie, either as text lines or as one JSON object. runInfo opens the
 * movie under the index policy the arguments give, then takes every picture figure from the first
 * sequence header and only counts and stream kind from the index. The helpers format the pieces:
 * numbers go into small buffers, and the text and JSON printers build the lines and fields. Each
 * JSON helper writes fields that begin with a comma, so it must run after the object's opening
 * fields and before its closing brace.
 */
#include <cstdio>
#include <iostream>
#include <string>

#include "Arguments.h"
#include "FrameArg.h"
#include "Json.h"
#include "OpenMovie.h"
#include "Subcommands.h"
#include "VideoRecords.h"

namespace cinelle::cli {
namespace {

const CommandSyntax kInfoSyntax{
    .command = "info",
    .operands = "MOVIE",
    .about =
        "Describes an MPEG-1 or MPEG-2 movie: stream kind (transport streams: packet\n"
        "size, program, video and audio PIDs), coded picture size, picture\n"
        "rate, bit rate, frame count, GOP count, sequence-header count, format (MPEG-2:\n"
        "profile, level, interlaced or progressive, chroma format), display size and\n"
        "aspect ratio, duration.\n"
        "The movie's index file is loaded when one matches the movie; otherwise the\n"
        "index is built and saved along the search path.\n"};

// Formats one double with a printf format; output longer than 47 characters is cut off by
// snprintf. fixed("%.4f", 4.0 / 3) gives "1.3333".
std::string fixed(const char* format, double value) {
  char buf[48];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// "MPEG-2, Main profile at Main level, interlaced, 4:2:0" or "MPEG-1".
std::string formatLine(const SequenceHeader& s) {
  // MPEG-1 gets a fixed line; only MPEG-2 headers are asked for profile, level, scan and chroma
  // names.
  if (!s.mpeg2) return "MPEG-1, progressive, 4:2:0";
  return std::string("MPEG-2, ") + s.profileName() + " profile at " + s.levelName() + " level, " +
         (s.progressiveSequence ? "progressive" : "interlaced") + ", " + s.chromaName();
}

// "4:3 (1.3333)", "1.2500 (square samples)", "1.4667"; "unknown" when the
// aspect code means none.
std::string aspectText(const SequenceHeader& s) {
  const double ratio = s.displayAspectRatio();
  // A ratio at or below zero is printed as unknown rather than as a number.
  if (ratio <= 0) return "unknown";
  if (s.mpeg2 && s.aspectCode == 1) return fixed("%.4f", ratio) + " (square samples)";
  if (s.mpeg2) return std::string(s.displayAspectName()) + " (" + fixed("%.4f", ratio) + ")";
  return fixed("%.4f", ratio);
}

// value must already be JSON text (a number or a jsonString result) because it is written
// unquoted; "null" replaces it when known is false.
std::string jsonOrNull(bool known, const std::string& value) { return known ? value : "null"; }

// Gives at least four upper-case hex digits: PID 257 gives "0x0101".
std::string hexPid(int pid) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", pid);
  return text;
}

// "PID 0x0101 (AC-3), PID 0x0102 (MPEG-1 audio)", or "none".
std::string pidList(const std::vector<TransportElementary>& streams) {
  // An empty list gives "none"; otherwise the first entry starts "PID " and each later one ", PID
  // ", so no separator leads.
  std::string text = streams.empty() ? "none" : "";
  for (size_t i = 0; i < streams.size(); ++i)
    text += (i ? ", PID " : "PID ") + hexPid(streams[i].pid) + " (" + streams[i].codecName() + ")";
  return text;
}

// The lines of a transport stream after "Kind:": its program and PIDs; the
// video named by what its sequence header says (muxers announce MPEG-1
// video as MPEG-2 or as a private stream).
void printTransport(const TransportProgram& t, const SequenceHeader& s) {
  std::cout << "Program:     ";
  // A negative programNumber means the tables named no program, and the PMT and PCR PIDs are then
  // left out.
  if (t.programNumber < 0)
    std::cout << "none in the tables";
  else
    std::cout << t.programNumber << " (PMT PID " << hexPid(t.pmtPid) << "), PCR PID "
              << hexPid(t.pcrPid);
  std::cout << "\nVideo:       PID " << hexPid(t.video.pid) << " ("
            << (s.mpeg2 ? "MPEG-2" : "MPEG-1") << " video)\nAudio:       " << pidList(t.audio)
            << "\n";
  if (!t.others.empty()) std::cout << "Other:       " << pidList(t.others) << "\n";
}

void printJsonTransport(const TransportProgram& t) {
  // Each absent value (negative program, PMT or PCR PID) becomes null; the video PID is always
  // written, and only the audio streams go into the array, not t.others.
  std::cout << ", \"packet_size\": " << t.packetSize << ", \"program\": "
            << jsonOrNull(t.programNumber >= 0, std::to_string(t.programNumber))
            << ", \"pmt_pid\": " << jsonOrNull(t.pmtPid >= 0, std::to_string(t.pmtPid))
            << ", \"pcr_pid\": " << jsonOrNull(t.pcrPid >= 0, std::to_string(t.pcrPid))
            << ", \"video_pid\": " << t.video.pid << ", \"audio\": [";
  for (size_t i = 0; i < t.audio.size(); ++i)
    std::cout << (i ? ", " : "") << "{\"pid\": " << t.audio[i].pid
              << ", \"codec\": " << jsonString(t.audio[i].codecName()) << "}";
  std::cout << "]";
}

// "system stream (video and audio)", "transport stream, 188-byte packets", ...
std::string kindText(const MovieIndex& index) {
  // The transport check comes first, so a transport stream is never described as a system stream;
  // a packet prefix adds "with time codes".
  if (const TransportProgram* t = index.transport())
    return "transport stream, " + std::to_string(t->packetSize) + "-byte packets" +
           (t->prefix() ? " with time codes" : "");
  return index.isSystemStream() ? "system stream (video and audio)" : "video-only stream";
}

// The fields after the MPEG-1 ones: the format and its MPEG-2 parameters,
// the display size and aspect ratio, the duration.
void printJsonFormat(const SequenceHeader& s, int frames) {
  const double ratio = s.displayAspectRatio();
  const double rate = s.pictureRate();
  // Profile and level are null for MPEG-1. Duration is frames divided by the picture rate, so 250
  // frames at 25 gives "10.000"; with a rate of zero or less, both duration fields are null, which
  // avoids a division by zero.
  std::cout << ", \"format\": \"" << (s.mpeg2 ? "MPEG-2" : "MPEG-1")
            << "\", \"profile\": " << jsonOrNull(s.mpeg2, jsonString(s.profileName()))
            << ", \"level\": " << jsonOrNull(s.mpeg2, jsonString(s.levelName()))
            << ", \"progressive\": " << (s.progressiveSequence ? "true" : "false")
            << ", \"chroma_format\": " << jsonString(s.chromaName())
            << ", \"display_width\": " << s.displayHorizontalSize
            << ", \"display_height\": " << s.displayVerticalSize
            << ", \"display_aspect_ratio\": " << jsonOrNull(ratio > 0, fixed("%.4f", ratio))
            << ", \"duration\": " << jsonOrNull(rate > 0, fixed("%.3f", frames / rate))
            << ", \"duration_timecode\": "
            << jsonOrNull(rate > 0, jsonString(timeCode(frames, rate)));
}

}  // namespace

int runInfo(int argc, char** argv) {
  bool json = false;
  std::string path;
  ArgumentWalker args(kInfoSyntax, {flagOption({"--json"}, json, "print one JSON object")},
                      oneMovie(kInfoSyntax, path));
  if (const int status = args.walk(argc, argv); status != kGoOn) return status;
  if (path.empty()) return args.usageHelp();
  Movie movie;
  if (!openMovie(path, args.policy(), movie)) return kFailure;
  MovieIndex& index = movie.index();
  // Every picture figure below comes from this first sequence header.
  const SequenceHeader* seq = index.firstSequence();
  if (!seq) {
    printFileError(path, "holds no sequence header: no pictures to show");
    return kFailure;
  }
  const bool system = index.isSystemStream();
  const bool variable = seq->variableBitRate();
  // The header's bit rate counts units of 400 bits a second. Widening to long long before
  // multiplying keeps large values from overflowing int; 3750 gives 1500000.
  const long long bitRate = static_cast<long long>(seq->fullBitRate()) * 400;
  const int frames = index.nFrames();
  // A movie with no frames is still described after the warning; with a known rate its duration
  // comes out as zero.
  if (frames == 0) std::cerr << "`" << path << "' holds no pictures: it has 0 frames.\n";
  if (json) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.3f", seq->pictureRate());
    // The kind is tested as transport, then system, then video, as in kindText; a variable bit
    // rate is written as null.
    std::cout << "{\"file\": " << jsonString(path) << ", \"kind\": \""
              << (index.transport() ? "transport"
                  : system          ? "system"
                                    : "video")
              << "\", \"width\": " << seq->codedWidth << ", \"height\": " << seq->codedHeight
              << ", \"frame_rate\": " << rate
              << ", \"bit_rate\": " << (variable ? std::string("null") : std::to_string(bitRate))
              << ", \"frames\": " << index.nFrames() << ", \"gops\": " << index.gops.entries.size()
              << ", \"sequences\": " << index.sequences.entries.size();
    // Format fields always follow, and transport fields only for transport streams, before the
    // closing brace.
    printJsonFormat(*seq, frames);
    if (const TransportProgram* t = index.transport()) printJsonTransport(*t);
    std::cout << "}\n";
  } else {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.3f frames/s", seq->pictureRate());
    std::cout << "File:        " << path << "\n"
              << "Kind:        " << kindText(index) << "\n";
    if (const TransportProgram* t = index.transport()) printTransport(*t, *seq);
    // The coded size is shown beside horizontalSize x verticalSize; the duration reads "unknown"
    // when the picture rate is zero or less.
    std::cout << "Picture:     " << seq->codedWidth << " x " << seq->codedHeight << " coded ("
              << seq->horizontalSize << " x " << seq->verticalSize << " shown)\n"
              << "Rate:        " << rate << "\n"
              << "Bit rate:    "
              << (variable ? std::string("variable") : std::to_string(bitRate) + " bits/s") << "\n"
              << "Frames:      " << index.nFrames() << "\n"
              << "GOPs:        " << index.gops.entries.size() << "\n"
              << "Sequences:   " << index.sequences.entries.size() << "\n"
              << "Format:      " << formatLine(*seq) << "\n"
              << "Display:     " << seq->displayHorizontalSize << " x " << seq->displayVerticalSize
              << ", aspect " << aspectText(*seq) << "\n"
              << "Duration:    "
              << (seq->pictureRate() > 0 ? fixed("%.3f s", frames / seq->pictureRate()) + " (" +
                                               timeCode(frames, seq->pictureRate()) + ")"
                                         : std::string("unknown"))
              << "\n";
  }
  return kOk;
}

}  // namespace cinelle::cli
