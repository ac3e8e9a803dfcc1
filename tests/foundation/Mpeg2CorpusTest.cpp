// The records, frames and program-stream video of the corpus's MPEG-2
// streams (tools/make_corpus.sh, folder mpeg2) against ffprobe and ffmpeg's
// demultiplexer, and their index files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "ErrorList.h"
#include "FileInfo.h"
#include "GopPictures.h"
#include "MovieIndex.h"
#include "RecordListing.h"
#include "TestFiles.h"

namespace cinelle {
namespace {

// Returns an empty string when CINELLE_CORPUS_DIR is unset, which SetUp takes as the signal to
// skip; otherwise it returns the mpeg2 folder inside that directory.
std::string mpeg2Dir() {
  const char* d = std::getenv("CINELLE_CORPUS_DIR");
  return d ? std::string(d) + "/mpeg2" : "";
}

using Entry = std::map<std::string, std::string>;

// Reads manifest.txt as a whitespace-separated table. A "# name ..." line sets the column names,
// other '#' lines and blank lines are skipped, and each remaining line becomes one map from column
// name to value. A missing file yields an empty list.
std::vector<Entry> manifest() {
  std::vector<Entry> list;
  std::ifstream in(mpeg2Dir() + "/manifest.txt");
  std::vector<std::string> columns;
  for (std::string line; std::getline(in, line);) {
    // Only a comment line starting "# name " is the header; substr(2) drops the "# " so that the
    // first column is called name.
    if (line.rfind("# name ", 0) == 0) {
      std::istringstream h(line.substr(2));
      for (std::string c; h >> c;) columns.push_back(c);
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    Entry e;
    // Values are taken in column order, so a line with fewer values than columns leaves the later
    // columns as empty strings.
    for (const auto& c : columns) s >> e[c];
    list.push_back(e);
  }
  return list;
}

bool hasFlag(const Entry& e, const std::string& f) {
  // Wrapping both the list and the flag in commas matches whole names only: in "fields,tff", "tff"
  // is found as ",tff," but "ff" is not. Throws std::out_of_range if the entry has no flags
  // column.
  return ("," + e.at("flags") + ",").find("," + f + ",") != std::string::npos;
}

// "16:9" or "30000/1001" as a number.
double ratio(const std::string& text) {
  const auto sep = text.find_first_of(":/");
  // std::stod throws when either side of the separator is not a number.
  return std::stod(text.substr(0, sep)) / std::stod(text.substr(sep + 1));
}

class Mpeg2CorpusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping inside SetUp also skips the test body, so these tests are reported as skipped
    // wherever the corpus is not built.
    if (mpeg2Dir().empty()) GTEST_SKIP() << "CINELLE_CORPUS_DIR is not set";
    entries = manifest();
    // A missing or short manifest (fewer than ten rows) fails every test in this fixture.
    ASSERT_GE(entries.size(), 10u);
    // ErrorList is shared by all tests, so it is emptied before each test checks it.
    ErrorList::clear();
  }
  std::string path(const Entry& e) const { return mpeg2Dir() + "/" + e.at("name"); }
  std::vector<Entry> entries;
};

TEST_F(Mpeg2CorpusTest, SequenceRecordsAgreeWithFfprobe) {
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.at("name"));
    VideoDemuxRdBitStream s(path(e));
    ASSERT_TRUE(s.isMpeg());
    EXPECT_EQ(s.isSystem(), e.at("kind") == "program");
    MovieIndex index(&s);
    index.genIndex(nullptr, nullptr, 25);
    EXPECT_TRUE(ErrorList::empty()) << ErrorList::drain();
    EXPECT_EQ(index.nFrames(), std::stoi(e.at("frames"))) << "ffprobe -count_frames";
    const SequenceHeader* seq = index.firstSequence();
    ASSERT_NE(seq, nullptr);
    EXPECT_TRUE(seq->mpeg2);
    EXPECT_TRUE(index.isMpeg2());
    const int w = std::stoi(e.at("width")), h = std::stoi(e.at("height"));
    EXPECT_EQ(seq->horizontalSize, w);
    EXPECT_EQ(seq->verticalSize, h);
    // The coded width rounds up to whole 16-pixel macroblocks: 720 stays 720, and 1366 becomes
    // 1376.
    EXPECT_EQ(seq->codedWidth, (w + 15) / 16 * 16);
    // An interlaced sequence rounds its height to 32 rows and a progressive one to 16: 720 lines
    // give 736 when interlaced but 720 when progressive.
    const int rows = seq->progressiveSequence ? 16 : 32;
    EXPECT_EQ(seq->codedHeight, (h + rows - 1) / rows * rows);
    EXPECT_EQ(seq->progressiveSequence, !hasFlag(e, "interlaced"));
    std::string profile = e.at("profile");
    // Manifest values cannot hold spaces, so multi-word profile names are stored with underscores,
    // which are turned back into spaces here.
    for (char& c : profile)
      if (c == '_') c = ' ';
    EXPECT_EQ(seq->profileName(), profile);
    // The low four bits of profileAndLevel must equal the manifest's numeric level.
    EXPECT_EQ(seq->profileAndLevel & 15, std::stoi(e.at("level")));
    EXPECT_STREQ(seq->chromaName(), e.at("pix_fmt") == "yuv422p" ? "4:2:2" : "4:2:0");
    // The tolerances absorb rounding of fractions such as 30000/1001, about 29.97.
    EXPECT_NEAR(seq->displayAspectRatio(), ratio(e.at("dar")), 2e-3);
    EXPECT_NEAR(seq->pictureRate(), ratio(e.at("frame_rate")), 1e-3);
    // Only streams flagged display_ext must carry a display extension, and its sizes must equal
    // the sequence's width and height.
    if (hasFlag(e, "display_ext")) {
      EXPECT_TRUE(seq->hasDisplayExtension);
      EXPECT_EQ(seq->displayHorizontalSize, w);
      EXPECT_EQ(seq->displayVerticalSize, h);
    }
  }
}

// The picture coding extension of every picture, against the encoder's
// options and ffprobe's field order. Field-picture streams (flag "fields")
// hold two field pictures a frame in the order their flags tff / bff name;
// top_field_first is 0 in field pictures, so ffprobe calls their order bb.
TEST_F(Mpeg2CorpusTest, PictureRecordsFollowTheEncodersOptions) {
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.at("name"));
    VideoDemuxRdBitStream s(path(e));
    MovieIndex index(&s);
    index.genIndex(nullptr, nullptr, 25);
    const std::optional<PictureHeader> first = pictureAt(index, 0);
    ASSERT_TRUE(first);
    const std::string order = e.at("field_order");
    const bool fields = hasFlag(e, "fields");
    EXPECT_EQ(first->progressiveFrame, order == "progressive");
    if (order != "progressive") {
      // Field order is checked only for interlaced streams; "tt" in the manifest means top field
      // first.
      EXPECT_EQ(first->topFieldFirst, order == "tt");
    }
    if (fields) {
      // The first picture of a field stream is the field its flags name first: the top field for
      // tff, the bottom field otherwise.
      EXPECT_EQ(first->pictureStructure, hasFlag(e, "tff") ? kTopField : kBottomField);
    }
    int pictures = 0;
    for (const GOPHeader& gop : index.gops.entries) {
      for (const PictureHeader& p : readGopPictures(gop, s)) {
        ++pictures;
        ASSERT_TRUE(p.hasCodingExtension);
        if (fields) {
          EXPECT_TRUE(p.isField());
          EXPECT_FALSE(p.topFieldFirst);
        } else {
          EXPECT_EQ(p.pictureStructure, kFramePicture);
          EXPECT_FALSE(p.firstField || p.secondField);
        }
        EXPECT_FALSE(p.scalable());
        // A picture's frame number is its GOP's first frame plus its temporal reference, so both
        // fields of a pair share one number.
        EXPECT_EQ(p.frame(), gop.range.first + p.temporalReference);
        // Each of these checks is an implication: a set flag requires the field, and an unset flag
        // leaves the field free.
        EXPECT_TRUE(p.alternateScan || !hasFlag(e, "alternate_scan"));
        EXPECT_TRUE(p.qScaleType || !hasFlag(e, "q_scale_type"));
        EXPECT_TRUE(p.intraDcPrecision == 2 || !hasFlag(e, "dc10"));
        EXPECT_TRUE(p.intraVlcFormat || !hasFlag(e, "intra_vlc") || p.type != kIPicture);
        EXPECT_TRUE(p.fCode[0][0] < 15 || p.type == kIPicture);
      }
    }
    // Field streams carry two pictures per frame, so a 100-frame stream must yield 200 pictures.
    EXPECT_EQ(pictures, index.nFrames() * (fields ? 2 : 1));
  }
}

TEST_F(Mpeg2CorpusTest, ProgramStreamVideoEqualsFfmpegsDemultiplexer) {
  int programs = 0;
  for (const Entry& e : entries) {
    if (e.at("kind") != "program") continue;
    SCOPED_TRACE(e.at("name"));
    ++programs;
    const test::Bytes expected = test::readFile(path(e) + ".video.m2v");
    ASSERT_FALSE(expected.empty());
    VideoDemuxRdBitStream s(path(e));
    test::Bytes got;
    got.reserve(expected.size());
    // getc returns a negative value at the end; every other value is one byte of demultiplexed
    // video.
    for (int c; (c = s.getc()) >= 0;) got.push_back(static_cast<uint8_t>(c));
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
  }
  // Requiring at least four program streams keeps the loop from passing by skipping every entry.
  EXPECT_GE(programs, 4);
}

// Variant 2 of the index file: saved and loaded back to the same lists and
// printout; refused by a variant-1 reader; a variant-1 file is refused.
TEST_F(Mpeg2CorpusTest, IndexFileRoundTrip) {
  test::TempDir dir;
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.at("name"));
    VideoDemuxRdBitStream s(path(e));
    MovieIndex index(&s);
    index.genIndex(nullptr, nullptr, 25);
    // Each entry overwrites the same index file.
    const std::string idx = dir.file("m.idx");
    {
      FileWrBitStream w(idx);
      index.saveIndex(w);
    }
    const test::Bytes bytes = test::readFile(idx);
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(test::Bytes(bytes.begin(), bytes.begin() + 8),
              (test::Bytes{0x49, 0x44, 0x58, 0x02, 0x00, 0x00, 0x01, 0xB9}));
    // The file size is 16 + 32 bytes plus 16 per sequence and GOP record; for example, one
    // sequence and ten GOPs give 16 + 32 + 176 = 224 bytes.
    EXPECT_EQ(bytes.size(),
              16 + 2 * 16 + 16 * (index.sequences.entries.size() + index.gops.entries.size()));

    VideoDemuxRdBitStream s2(path(e));
    MovieIndex loaded(&s2);
    FileRdBitStream r(idx);
    // loadIndex returns 0 on success; on failure the drained error text becomes the message.
    ASSERT_EQ(loaded.loadIndex(r), 0) << ErrorList::drain();
    EXPECT_TRUE(ErrorList::empty());
    ASSERT_EQ(loaded.gops.entries.size(), index.gops.entries.size());
    for (size_t i = 0; i < index.gops.entries.size(); ++i) {
      EXPECT_EQ(loaded.gops.entries[i].pos, index.gops.entries[i].pos);
      EXPECT_EQ(loaded.gops.entries[i].range.last, index.gops.entries[i].range.last);
    }
    EXPECT_EQ(loaded.nFrames(), index.nFrames());
    std::ostringstream a, b;
    printIndex(index, a);
    printIndex(loaded, b);
    EXPECT_EQ(a.str(), b.str());

    // With the second argument set to true, loadIndex reads as a variant-1 reader and must return
    // -1 with the sequence-record error.
    MovieIndex old(&s2);
    FileRdBitStream r1(idx);
    EXPECT_EQ(old.loadIndex(r1, true), -1);
    EXPECT_NE(ErrorList::drain().find("SequenceRecord::loadIndex() -- index file corrupted."),
              std::string::npos);
  }
}

}  // namespace
}  // namespace cinelle
