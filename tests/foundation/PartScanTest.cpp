// The index scan on several readers against the scan on one, over every
// corpus stream and damaged copies of each: the same index, the same
// messages, the same progress calls, also when the progress stops the scan.
// The parts are made as small as the stream allows, so that every stream is
// cut into as many parts as there are readers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "ErrorList.h"
#include "MessageStream.h"
#include "MovieIndex.h"
#include "TestFiles.h"

namespace cinelle {
namespace {

using test::Bytes;

std::string corpusDir() {
  const char* d = std::getenv("CINELLE_CORPUS_DIR");
  return d ? d : "";
}

// The corpus streams that hold video, transport streams too.
std::vector<std::string> videoStreams() {
  std::vector<std::string> names;
  std::ifstream in(corpusDir() + "/manifest.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string name, kind;
    s >> name >> kind;
    if (kind == "system" || kind == "video") names.push_back(name);
  }
  // Transport streams (ts/manifest.txt: name, packet size, ...).
  std::ifstream ts(corpusDir() + "/ts/manifest.txt");
  for (std::string line; std::getline(ts, line);)
    if (!line.empty() && line[0] != '#') names.push_back("ts/" + line.substr(0, line.find(' ')));
  return names;
}

// Damaged copies of a stream, the same for every run.
std::vector<std::pair<std::string, Bytes>> damaged(const Bytes& good, unsigned seed) {
  std::mt19937 rng(seed);
  auto at = [&](size_t room) { return size_t(rng() % std::max<size_t>(good.size() - room, 1)); };
  std::vector<std::pair<std::string, Bytes>> out;
  Bytes b = good;
  for (int i = 0; i < 60; ++i) b[at(1)] = uint8_t(rng());
  out.emplace_back("bytes changed", b);
  b = good;
  std::fill_n(b.begin() + long(at(4000)), std::min<size_t>(4000, b.size()), 0);
  out.emplace_back("zeroed range", b);
  b = good;
  std::fill_n(b.begin() + long(at(4000)), std::min<size_t>(4000, b.size()), 0xFF);
  out.emplace_back("0xFF range", b);
  b = good;
  static const uint8_t codes[] = {0xBA, 0xBB, 0xE0, 0xC0, 0xB3, 0xB8, 0x00, 0xB7, 0xB9, 0xB5};
  for (int i = 0; i < 40; ++i) {
    const size_t p = at(4);
    b[p] = b[p + 1] = 0;
    b[p + 2] = 1;
    b[p + 3] = codes[rng() % std::size(codes)];
  }
  out.emplace_back("start codes planted", b);
  // Video packet headers everywhere: a reader that starts inside a packet
  // may follow a chain of packets that are none.
  b = good;
  for (size_t p = at(1) % 700; p + 8 < b.size(); p += 700 + rng() % 64) {
    const uint8_t header[] = {0, 0, 1, 0xE0, 0x07, 0xFF, 0x0F};
    std::copy(std::begin(header), std::end(header), b.begin() + long(p));
  }
  out.emplace_back("packet headers planted", b);
  b = good;
  const size_t cut = at(6000);
  b.erase(b.begin() + long(cut), b.begin() + long(std::min(cut + 6000, b.size())));
  out.emplace_back("chunk removed", b);
  b = good;
  const size_t from = at(9000);
  b.insert(b.begin() + long(at(1)), good.begin() + long(from),
           good.begin() + long(std::min(from + 9000, good.size())));
  out.emplace_back("chunk repeated", b);
  // A system stream's end code ends the scan half-way.
  b = good;
  b.insert(b.end(), good.begin(), good.end());
  out.emplace_back("two copies joined", b);
  b = good;
  b.resize(good.size() / 3 + at(1) / 2);
  out.emplace_back("cut short", b);
  // Noise with picture codes and nothing else before the stream: pictures
  // met before any sequence or GOP header are not counted.
  Bytes junk(200000);
  for (auto& x : junk) x = uint8_t(rng() | 1);
  for (size_t p = 100; p + 6 < junk.size(); p += 997) {
    junk[p] = junk[p + 1] = 0;
    junk[p + 2] = 1;
    junk[p + 3] = 0;
  }
  b = junk;
  b.insert(b.end(), good.begin(), good.end());
  out.emplace_back("picture codes before the stream", b);
  return out;
}

struct Scan {
  std::string printed, messages, errors;
  std::vector<int> progress;
  bool operator==(const Scan&) const = default;
};

// The index of the file scanned on `threads` readers; stopAt >= 0: the
// progress stops the scan at that picture.
Scan scan(const std::string& path, int threads, int stopAt = -1) {
  struct Progress {
    Scan* scan;
    int stopAt;
  };
  Scan s;
  Progress p{&s, stopAt};
  std::stringbuf messages;
  setMessageBuffer(&messages);
  {
    VideoDemuxRdBitStream stream(path);
    MovieIndex index(&stream);
    index.scanPartBytes = 1;
    index.genIndex(
        [](void* data, int frame) {
          auto* p = static_cast<Progress*>(data);
          p->scan->progress.push_back(frame);
          return int(p->stopAt >= 0 && int(p->scan->progress.size()) > p->stopAt);
        },
        &p, 1, threads);
    std::ostringstream printed;
    index.print(printed);
    s.printed = printed.str();
  }
  setMessageBuffer(nullptr);
  s.messages = messages.str();
  s.errors = ErrorList::drain();
  return s;
}

TEST(PartScan, TheIndexOfOneReaderOnAnyNumber) {
  if (corpusDir().empty()) GTEST_SKIP() << "CINELLE_CORPUS_DIR is not set";
  test::TempDir dir;
  const std::string path = dir.file("movie.mpg");
  unsigned seed = 1;
  int streams = 0;
  for (const std::string& name : videoStreams()) {
    const Bytes good = test::readFile(corpusDir() + "/" + name);
    if (good.size() < 64) continue;
    auto cases = damaged(good, seed++);
    cases.insert(cases.begin(), {"as made", good});
    for (const auto& [how, bytes] : cases) {
      test::writeFile(path, bytes);
      const Scan one = scan(path, 1);
      for (int threads : {2, 3, 7})
        ASSERT_TRUE(scan(path, threads) == one)
            << name << ", " << how << ", " << threads << " readers";
      ++streams;
    }
  }
  EXPECT_GT(streams, 100);
}

TEST(PartScan, AStopByTheProgressEndsTheIndexWhereOneReaderEndsIt) {
  if (corpusDir().empty()) GTEST_SKIP() << "CINELLE_CORPUS_DIR is not set";
  for (const std::string name : {"sys_mplex_300f_g12.mpg", "es_240_b2_open_g12.m1v"}) {
    const std::string path = corpusDir() + "/" + name;
    for (int stopAt : {5, 60, 110}) {
      const Scan one = scan(path, 1, stopAt);
      ASSERT_EQ(int(one.progress.size()), stopAt + 1) << name;
      for (int threads : {2, 4})
        EXPECT_TRUE(scan(path, threads, stopAt) == one) << name << " " << stopAt;
    }
  }
}

}  // namespace
}  // namespace cinelle
