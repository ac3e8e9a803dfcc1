// The index of every corpus stream against the reference data made with
// ffmpeg/ffprobe and a plain start-code scan (tools/make_corpus.sh).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "ErrorList.h"
#include "GopPictures.h"
#include "MovieIndex.h"
#include "TestFiles.h"

namespace cinelle {
namespace {

struct Entry {
  std::map<std::string, std::string> col;
  // at() makes a column that is missing from the manifest throw instead of reading as empty.
  const std::string& operator[](const std::string& k) const { return col.at(k); }
  // atoi gives 0 for text that is not a number.
  int num(const std::string& k) const { return std::atoi(col.at(k).c_str()); }
  bool flag(const std::string& f) const {
    // Commas on both sides match whole items only: with flags "truncated,seqchange", looking for
    // "seq" finds nothing.
    return ("," + col.at("flags") + ",").find("," + f + ",") != std::string::npos;
  }
};

std::string corpusDir() {
  const char* d = std::getenv("CINELLE_CORPUS_DIR");
  // The result is empty when the variable is unset, and the fixture then skips every test.
  return d ? d : "";
}

std::vector<Entry> manifest() {
  std::vector<Entry> list;
  std::ifstream in(corpusDir() + "/manifest.txt");
  std::vector<std::string> columns;
  std::string line;
  while (std::getline(in, line)) {
    // A line starting "# name " names the columns; substr(2) drops the "# ", so "name" becomes the
    // first column.
    if (line.rfind("# name ", 0) == 0) {
      std::istringstream h(line.substr(2));
      for (std::string c; h >> c;) columns.push_back(c);
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    Entry e;
    // Fields are split on whitespace and assigned to the columns in order.
    for (const auto& c : columns) s >> e.col[c];
    list.push_back(e);
  }
  return list;
}

struct StartCode {
  long offset;
  std::string code, detail;
};

std::vector<StartCode> startCodes(const std::string& name) {
  std::vector<StartCode> list;
  std::ifstream in(corpusDir() + "/" + name + ".startcodes.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    StartCode c;
    std::string packet;
    // The third field is read and dropped. The rest of the line, leading space included, becomes
    // the detail text that is later searched for the picture type.
    s >> c.offset >> c.code >> packet;
    std::getline(s, c.detail);
    list.push_back(c);
  }
  return list;
}

// Display numbers of the I pictures ffprobe decoded.
std::set<int> ffprobeIFrames(const std::string& name) {
  std::set<int> frames;
  std::ifstream in(corpusDir() + "/" + name + ".frames.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    int n, key;
    // Reading pos as text lets "N/A" through without failing the stream, so type is still read.
    std::string pos, type;  // pos may be "N/A"
    s >> n >> key >> pos >> type;
    if (type == "I") frames.insert(n);
  }
  return frames;
}

class CorpusIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (corpusDir().empty()) GTEST_SKIP() << "CINELLE_CORPUS_DIR is not set";
    entries = manifest();
    // An empty list means the manifest was missing or had no data lines.
    ASSERT_FALSE(entries.empty());
  }
  std::vector<Entry> entries;
};

TEST_F(CorpusIndexTest, RecognisesEveryFile) {
  for (const auto& e : entries) {
    const std::string path = corpusDir() + "/" + e["name"];
    ErrorList::clear();
    VideoDemuxRdBitStream s(path);
    if (e["kind"] == "none") {
      EXPECT_EQ(ErrorList::drain(), "`" + path + "' is not an MPEG stream.") << e["name"];
      continue;
    }
    ASSERT_TRUE(ErrorList::empty()) << e["name"] << ": " << ErrorList::drain();
    // Every recognised kind except plain video, audio included, must read as a system stream.
    EXPECT_EQ(s.isSystem(), e["kind"] != "video") << e["name"];
    MovieIndex index(&s);
    index.genIndex(nullptr, nullptr, 25);
    if (e["kind"] == "audio") {
      // An audio-only stream gives an index with no frames.
      EXPECT_EQ(index.nFrames(), 0) << e["name"];
    }
  }
}

TEST_F(CorpusIndexTest, IndexAgreesWithTheStartCodes) {
  for (const auto& e : entries) {
    if (e["kind"] != "system" && e["kind"] != "video") continue;
    SCOPED_TRACE(e["name"]);
    ErrorList::clear();
    VideoDemuxRdBitStream s(corpusDir() + "/" + e["name"]);
    MovieIndex index(&s);
    index.genIndex(nullptr, nullptr, 25);
    const auto codes = startCodes(e["name"]);

    // Frame numbers come from temporal references: a stream cut inside a GOP
    // leaves numbers for the pictures it lost.
    if (e.flag("truncated")) {
      // The count lies between the number of decoded pictures and that number plus one GOP length,
      // minus one.
      EXPECT_GE(index.nFrames(), e.num("pictures"));
      EXPECT_LT(index.nFrames(), e.num("pictures") + e.num("gop_len"));
    } else {
      EXPECT_EQ(index.nFrames(), e.num("pictures"));
      if (!e.flag("seqchange")) {
        // After a sequence change, the count is not compared with ffprobe's.
        EXPECT_EQ(index.nFrames(), e.num("frames")) << "ffprobe's count";
      }
    }
    EXPECT_EQ(static_cast<int>(index.gops.entries.size()), e.num("gops"));
    EXPECT_EQ(static_cast<int>(index.sequences.entries.size()), e.num("seqs"));
    EXPECT_EQ(*index.width(), e.num("coded_width"));
    EXPECT_EQ(*index.height(), e.num("coded_height"));

    const char* check = index.checkSequence();
    const std::string expectCheck = e["check"];
    if (expectCheck == "none") {
      EXPECT_EQ(check, nullptr);
    } else {
      ASSERT_NE(check, nullptr);
      // Maps the manifest's check word to the phrase that the message must contain.
      const std::map<std::string, std::string> words = {
          {"size", "width and height"}, {"rate", "picture rates"}, {"bitrate", "bit rates"}};
      EXPECT_NE(std::string(check).find(words.at(expectCheck)), std::string::npos) << check;
    }

    // Every GOP and picture position is the file offset of its code byte.
    std::vector<long> gopOffsets;
    std::vector<std::pair<long, std::string>> pictures;
    for (const auto& c : codes) {
      if (c.code == "b8") gopOffsets.push_back(c.offset);
      if (c.code == "00") pictures.push_back({c.offset, c.detail});
    }
    ASSERT_EQ(gopOffsets.size(), index.gops.entries.size());
    size_t pic = 0;
    for (size_t g = 0; g < gopOffsets.size(); ++g) {
      const GOPHeader* gop = &index.gops.entries[g];
      // pos.sum() is the file offset of the GOP code byte, which is the offset the scan lists for
      // "b8".
      EXPECT_EQ(gop->pos.sum(), gopOffsets[g]) << "GOP " << g;
      for (const PictureHeader& p : readGopPictures(*gop, *index.stream())) {
        // Stops before the indexing below if the index holds more pictures than the scan found.
        ASSERT_LT(pic, pictures.size());
        EXPECT_EQ(p.pos.sum(), pictures[pic].first) << "picture " << pic;
        // Picture types 1 to 4 pick the letters I, P, B and D; type 0 picks '?'.
        const char letter = "?IPBD"[p.type];
        EXPECT_NE(pictures[pic].second.find(std::string("type=") + letter), std::string::npos)
            << "picture " << pic << " " << pictures[pic].second;
        ++pic;
      }
    }
    EXPECT_EQ(pic, pictures.size());

    // I-picture navigation finds the I pictures ffprobe shows.
    if (!e.flag("seqchange")) {
      std::set<int> found;
      for (int f = 0;;) {
        const int i = nextIFrame(index, f);
        if (i < 0) break;
        found.insert(i);
        f = i + 1;
      }
      EXPECT_EQ(found, ffprobeIFrames(e["name"]));
      if (!found.empty()) {
        const int last = *found.rbegin();
        EXPECT_EQ(prevIFrame(index, index.nFrames() - 1), last);
      }
    }
  }
}

TEST_F(CorpusIndexTest, IndexFileRoundTrip) {
  test::TempDir dir;
  for (const auto& e : entries) {
    if (e["kind"] != "system" && e["kind"] != "video") continue;
    SCOPED_TRACE(e["name"]);
    ErrorList::clear();
    const std::string movie = corpusDir() + "/" + e["name"];
    const std::string idx = dir.file(e["name"] + ".idx");
    std::string generated;
    {
      VideoDemuxRdBitStream s(movie);
      MovieIndex index(&s);
      index.genIndex(nullptr, nullptr, 25);
      std::ostringstream out;
      index.print(out);
      generated = out.str();
      // The writer and the stream live inside this block, so the index file is complete on disk
      // before its bytes are read.
      FileWrBitStream w(idx);
      index.saveIndex(w);
    }
    const auto bytes = test::readFile(idx);
    if (e.flag("idx344")) {
      EXPECT_EQ(bytes.size(), 344u);
    }
    // The size is 8 head bytes, 12 bytes per section header and 12 bytes per entry. One sequence
    // and 25 GOPs give 8 + 12 + 12 + 12 + 300 = 344.
    EXPECT_EQ(bytes.size(), 8 + 12 + 12 * std::stoul(e["seqs"]) + 12 + 12 * std::stoul(e["gops"]));
    VideoDemuxRdBitStream s(movie);
    MovieIndex index(&s);
    FileRdBitStream r(idx);
    ASSERT_EQ(index.loadIndex(r), 0);
    EXPECT_TRUE(ErrorList::empty()) << ErrorList::drain();
    // Loaded entries are read lazily; reading each one makes print give the same text as after a
    // scan.
    for (auto& g : index.gops.entries) index.gops.readEntry(g);
    for (auto& q : index.sequences.entries) index.sequences.readEntry(q);
    std::ostringstream out;
    index.print(out);
    EXPECT_EQ(out.str(), generated);
  }
}

}  // namespace
}  // namespace cinelle
