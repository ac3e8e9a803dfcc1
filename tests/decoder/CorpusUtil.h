// Helpers of the decoder's corpus tests: the corpus manifest, YUV4MPEG2
// streams read from files or pipes, and PSNR.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cinelle::test {

// The environment variable, when set, takes the place of the directory built in at compile time.
inline std::string corpusDir() {
  const char* env = std::getenv("CINELLE_CORPUS_DIR");
  return env ? env : CINELLE_CORPUS_DIR;
}

struct CorpusEntry {
  std::string name, kind, flags;
  int width = 0, height = 0, frames = 0;
  std::string path() const { return corpusDir() + "/" + name; }
  // Both the list and the flag are wrapped in commas so that only whole items match: for flags
  // "closed-gop,bframes", has("gop") looks for ",gop," in ",closed-gop,bframes," and fails.
  bool has(const std::string& flag) const { return ("," + flags + ",").find("," + flag + ",") != std::string::npos; }
};

// The manifest's streams with video. Columns are found by the names in the
// manifest's column line ("# name kind width ...").
inline std::vector<CorpusEntry> videoStreams() {
  std::vector<CorpusEntry> out;
  std::ifstream in(corpusDir() + "/manifest.txt");
  std::string line;
  std::vector<std::string> columns;
  // A name not in the column line, or a line with fewer fields than columns, yields "", which atoi
  // later turns into 0.
  auto column = [&](const std::vector<std::string>& fields, const std::string& name) -> std::string {
    for (size_t i = 0; i < columns.size() && i < fields.size(); ++i)
      if (columns[i] == name) return fields[i];
    return "";
  };
  while (std::getline(in, line)) {
    // A column line replaces any earlier one; data lines read before it get an empty kind and are
    // dropped by the kind check below.
    if (line.rfind("# name ", 0) == 0) {
      std::istringstream h(line.substr(2));
      columns.clear();
      for (std::string c; h >> c;) columns.push_back(c);
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::vector<std::string> fields;
    for (std::string f; s >> f;) fields.push_back(f);
    CorpusEntry e;
    e.name = column(fields, "name");
    e.kind = column(fields, "kind");
    if (e.kind != "system" && e.kind != "video") continue;
    e.width = std::atoi(column(fields, "width").c_str());
    e.height = std::atoi(column(fields, "height").c_str());
    e.frames = std::atoi(column(fields, "frames").c_str());
    e.flags = column(fields, "flags");
    out.push_back(e);
  }
  return out;
}

// The first video stream with all the flags (comma list) and, when given, the
// size; its path, or "" when the corpus has none.
inline std::string findStream(const std::string& flags, int width = 0, int height = 0,
                              const std::string& without = "seqchange,truncated") {
  // With all true every listed flag must be present, with all false none may be; empty items are
  // skipped, so an empty list passes.
  auto hasAll = [](const CorpusEntry& e, const std::string& list, bool all) {
    std::istringstream in(list);
    for (std::string f; std::getline(in, f, ',');)
      if (!f.empty() && e.has(f) != all) return false;
    return true;
  };
  for (const CorpusEntry& e : videoStreams())
    if (hasAll(e, flags, true) && hasAll(e, without, false) && (!width || e.width == width) &&
        (!height || e.height == height))
      return e.path();
  return "";
}

// Per displayed frame of a corpus stream, ffprobe's picture type and size.
struct ProbeFrame {
  char type = '?';
  int width = 0, height = 0;
};
inline std::vector<ProbeFrame> probeFrames(const CorpusEntry& e) {
  std::vector<ProbeFrame> out;
  // A missing listing file leaves the loop unrun and gives an empty vector.
  std::ifstream in(e.path() + ".frames.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string n, key, pos, type, coded;
    ProbeFrame f;
    // Five leading columns are read and only the type is kept; when fields run out, width and
    // height stay 0 and an empty type gives '?'.
    s >> n >> key >> pos >> type >> coded >> f.width >> f.height;
    f.type = type.empty() ? '?' : type[0];
    out.push_back(f);
  }
  return out;
}

struct Y4mFrame {
  std::vector<uint8_t> y, cb, cr;
};

struct Y4mStream {
  int width = 0, height = 0;
  std::string header;
  std::vector<Y4mFrame> frames;
  bool ok = false;
};

// Reads a whole YUV4MPEG2 4:2:0 stream.
inline Y4mStream readY4m(FILE* in) {
  Y4mStream s;
  char line[512];
  if (!std::fgets(line, sizeof line, in)) return s;
  s.header = line;
  std::istringstream h(s.header);
  std::string token;
  h >> token;
  if (token != "YUV4MPEG2") return s;
  while (h >> token) {
    if (token[0] == 'W') s.width = std::atoi(token.c_str() + 1);
    if (token[0] == 'H') s.height = std::atoi(token.c_str() + 1);
  }
  const size_t luma = size_t(s.width) * s.height;
  // Chroma rounds each dimension up: a 5x3 picture has 3x2 = 6 chroma bytes per plane.
  const size_t chroma = size_t((s.width + 1) / 2) * ((s.height + 1) / 2);
  while (std::fgets(line, sizeof line, in)) {
    // A line that is not a frame header, or a short plane read below, returns with ok still false;
    // only end of input at a frame boundary sets ok.
    if (std::string(line).rfind("FRAME", 0) != 0) return s;
    Y4mFrame f;
    f.y.resize(luma);
    f.cb.resize(chroma);
    f.cr.resize(chroma);
    if (std::fread(f.y.data(), 1, luma, in) != luma || std::fread(f.cb.data(), 1, chroma, in) != chroma ||
        std::fread(f.cr.data(), 1, chroma, in) != chroma)
      return s;
    s.frames.push_back(std::move(f));
  }
  s.ok = true;
  return s;
}

// Runs a shell command and reads its standard output as YUV4MPEG2; status
// receives the command's exit status.
inline Y4mStream readY4mFromCommand(const std::string& command, int& status) {
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) {
    status = -1;
    return {};
  }
  Y4mStream s = readY4m(p);
  const int rc = ::pclose(p);
  // A command ended by a signal, or one that did not exit normally, reports -1.
  status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return s;
}

inline double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Unequal or empty planes give 0, which fails any PSNR threshold.
  if (a.size() != b.size() || a.empty()) return 0.0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  // Identical planes give 99 in place of an infinite value.
  if (sum == 0) return 99.0;
  // For four bytes each off by 1, sum is 4 and the result is 10*log10(65025) ≈ 48.13 dB.
  return 10.0 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

inline std::string quote(const std::string& s) {
  std::string q = "'";
  // Each single quote closes the quoting, adds an escaped quote and reopens it: a'b becomes
  // 'a'\''b' for the shell.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace cinelle::test
