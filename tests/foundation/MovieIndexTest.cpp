/*
 * Builds small MPEG streams with the test stream builder, indexes them and checks the result. The
 * checks cover display-order frame numbers, GOP and sequence ranges, reference frames, I-picture
 * navigation, offset lookups and the progress callback. The fixture writes the bytes to a
 * temporary file, opens a demultiplexing stream on it and binds a MovieIndex to that stream;
 * genIndex or loadIndex must run before any lookup. IndexFileTest adds saving and loading of index
 * files, covering their byte layout, round trip and error reports. The last test checks the index
 * file names derived from movie names.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "ErrorList.h"
#include "FileInfo.h"
#include "GopPictures.h"
#include "MovieIndex.h"
#include "SearchPath.h"
#include "StreamBuilder.h"

namespace cinelle {
namespace {
using test::Bytes;

class MovieIndexTest : public ::testing::Test {
 protected:
  void SetUp() override { ErrorList::clear(); }

  // The index keeps the raw stream pointer. stream is declared before index, so the index is
  // destroyed first.
  void open(const Bytes& bytes, const std::string& name = "movie.mpg") {
    path = dir.file(name);
    test::writeFile(path, bytes);
    stream = std::make_unique<VideoDemuxRdBitStream>(path);
    ASSERT_TRUE(ErrorList::empty());
    index = std::make_unique<MovieIndex>(stream.get());
  }
  void openAndIndex(const Bytes& bytes, const std::string& name = "movie.mpg") {
    open(bytes, name);
    index->genIndex(nullptr, nullptr, 25);
  }
  std::string printed() {
    std::ostringstream out;
    index->print(out);
    return out.str();
  }
  std::vector<int> iFrames() {
    std::vector<int> frames;
    for (int f = 0;;) {
      const int i = nextIFrame(*index, f);
      if (i < 0) break;
      frames.push_back(i);
      f = i + 1;
    }
    return frames;
  }

  // S G I B B P B B (temporal references 2 0 1 5 3 4) then G I B B P.
  static Bytes twoGops(bool system) {
    test::VideoBuilder v;
    v.sequence().gop().pictures({{'I', 2}, {'B', 0}, {'B', 1}, {'P', 5}, {'B', 3}, {'B', 4}});
    v.gop().pictures({{'I', 2}, {'B', 0}, {'B', 1}, {'P', 3}}).end();
    // With 40-byte packets, the same video is spread over many system packets.
    return system ? test::systemStream(v.bytes(), 40) : v.bytes();
  }

  test::TempDir dir;
  std::string path;
  std::unique_ptr<VideoDemuxRdBitStream> stream;
  std::unique_ptr<MovieIndex> index;
};

TEST_F(MovieIndexTest, NumbersFramesInDisplayOrder) {
  for (bool system : {false, true}) {
    openAndIndex(twoGops(system));
    // There are six plus four pictures. Frames are numbered by temporal reference from each GOP's
    // first frame, so the second GOP holds frames 6 to 9.
    EXPECT_EQ(index->nFrames(), 10);
    ASSERT_EQ(index->gops.entries.size(), 2u);
    EXPECT_EQ(index->gops.entries[0].range.first, 0);
    EXPECT_EQ(index->gops.entries[0].range.last, 5);
    EXPECT_EQ(index->gops.entries[1].range.first, 6);
    EXPECT_EQ(index->gops.entries[1].range.last, 9);
    EXPECT_EQ(index->isSystemStream(), system);
    EXPECT_EQ(*index->width(), 352);
    EXPECT_EQ(*index->height(), 240);
    EXPECT_NEAR(*index->frameRate(), 29.97, 1e-3);
    const auto i = pictureAt(*index, 2);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->type, kIPicture);
    EXPECT_EQ(pictureAt(*index, 5)->type, kPPicture);
    EXPECT_EQ(iFrames(), (std::vector<int>{2, 8}));
    // The recorded positions lead back to the start codes.
    for (const auto& gop : index->gops.entries) {
      // gop.pos names the code byte after the 00 00 01 prefix, so getc reads 0xB8.
      stream->seek(gop.pos);
      EXPECT_EQ(stream->getc(), 0xB8);
    }
  }
}

TEST_F(MovieIndexTest, ReferenceFramesOfAnOpenGOP) {
  openAndIndex(twoGops(false));
  struct Ref {
    int frame, forward, backward;
  };
  // The second GOP's leading B pictures predict from frame 5 (the last of
  // the first GOP) and its I picture 8.
  const Ref refs[] = {{0, 2, 2}, {3, 2, 5}, {5, 2, 0}, {6, 5, 8}, {7, 5, 8}, {9, 8, 0}};
  for (const auto& r : refs) {
    const auto p = pictureAt(*index, r.frame);
    ASSERT_TRUE(p) << r.frame;
    EXPECT_EQ(p->forwardRef, r.forward) << r.frame;
    EXPECT_EQ(p->backwardRef, r.backward) << r.frame;
  }
}

TEST_F(MovieIndexTest, LookupsAndNavigation) {
  openAndIndex(twoGops(false));
  GOPRecord& gops = index->gops;
  // Frame 10 is past the last frame, and a negative frame gives the first GOP.
  EXPECT_EQ(gops.getGOP(10), nullptr);
  EXPECT_EQ(gops.getGOP(-5), &gops.entries[0]);
  EXPECT_EQ(gops.nextGOP(&gops.entries[0]), &gops.entries[1]);
  EXPECT_EQ(gops.nextGOP(&gops.entries[1]), nullptr);
  EXPECT_EQ(gops.prevGOP(&gops.entries[0]), nullptr);
  EXPECT_EQ(nextIFrame(*index, 3), 8);
  EXPECT_EQ(nextIFrame(*index, 9), -1);
  EXPECT_EQ(prevIFrame(*index, 7), 2);
  EXPECT_EQ(prevIFrame(*index, 0), -1);
  EXPECT_FALSE(pictureAt(*index, 10));
  // Pictures of a GOP in stream order.
  std::vector<int> order;
  for (const PictureHeader& p : readGopPictures(gops.entries[0], *stream))
    order.push_back(p.temporalReference);
  EXPECT_EQ(order, (std::vector<int>{2, 0, 1, 5, 3, 4}));
  // Offsets: the picture whose data hold a byte, none beyond the last.
  const auto p5 = pictureAt(*index, 5);
  ASSERT_TRUE(p5);
  // pos.sum() - 2 falls inside picture 5's own start-code prefix, and that byte counts as part of
  // frame 5.
  EXPECT_EQ(frameFromOffset(*index, {0, static_cast<int>(p5->pos.sum()) - 2}, 0), 5);
  EXPECT_EQ(frameFromOffset(*index, {0, 1 << 30}, 0), -1);
  const auto off = index->gopOffset(7);
  ASSERT_TRUE(off);
  EXPECT_EQ(off->first, 6);
  // gopOffset gives the GOP's first frame, 6, and the position of its 00 00 01 prefix, three bytes
  // before the code byte.
  EXPECT_EQ(off->second.sum(), gops.entries[1].pos.sum() - 3);
  EXPECT_FALSE(index->gopOffset(10));
}

TEST_F(MovieIndexTest, SequenceHeadersRepeatedAndChanged) {
  test::VideoBuilder v;
  v.sequence().gop().pictures({{'I', 0}, {'P', 1}});
  v.sequence().gop().pictures({{'I', 0}, {'P', 1}});
  v.sequence(2875, true).gop().pictures({{'I', 0}, {'P', 1}});
  openAndIndex(v.bytes());
  // The first two headers match and share one entry covering frames 0 to 3; the third differs and
  // opens a second entry.
  ASSERT_EQ(index->sequences.entries.size(), 2u);
  EXPECT_EQ(index->sequences.entries[0].range.last, 3);
  EXPECT_EQ(index->sequences.entries[1].range.first, 4);
  EXPECT_EQ(index->sequences.entries[1].range.last, 5);
  // The third header differs, yet checkSequence reports nothing for it.
  EXPECT_EQ(index->checkSequence(), nullptr);
  EXPECT_EQ(index->gops.entries[2].sequence, &index->sequences.entries[1]);
}

TEST_F(MovieIndexTest, CheckSequenceReportsTheFirstDifference) {
  struct Case {
    int width, rate;
    const char* message;
  };
  const Case cases[] = {
      {368, 2875,
       "This video contains sections with different width and height. It may cause the player to "
       "crash."},
      {352, 3000,
       "This video contains sections with different bit rates. It may cause the player to crash."},
      {350, 3000,
       "This video contains sections with different bit rates. It may cause the player to crash."},
  };
  for (const auto& c : cases) {
    test::VideoBuilder v;
    v.sequence().gop().pictures({{'I', 0}});
    // The second sequence takes the case's width and rate and is compared with the builder's first
    // sequence.
    v.size(c.width, 240).sequence(c.rate).gop().pictures({{'I', 0}});
    openAndIndex(v.bytes());
    const char* got = index->checkSequence();
    ASSERT_TRUE(got) << c.width;
    EXPECT_STREQ(got, c.message);
  }
}

TEST_F(MovieIndexTest, CallbackSeesMultiplesOfTheFrequency) {
  test::VideoBuilder v;
  v.sequence();
  // Four GOPs of nine pictures give 36 frames.
  for (int g = 0; g < 4; ++g)
    v.gop().pictures(
        {{'I', 2}, {'B', 0}, {'B', 1}, {'P', 5}, {'B', 3}, {'B', 4}, {'P', 8}, {'B', 6}, {'B', 7}});
  open(v.bytes());
  std::vector<int> seen;
  index->genIndex(
      [](void* data, int frame) {
        static_cast<std::vector<int>*>(data)->push_back(frame);
        return 0;
      },
      &seen, 5);
  // With frequency 5, the callback sees frames 0, 5 and so on up to 35.
  EXPECT_EQ(seen, (std::vector<int>{0, 5, 10, 15, 20, 25, 30, 35}));
  EXPECT_EQ(index->nFrames(), 36);
  // A non-zero answer stops the scan.
  index->genIndex([](void*, int) { return 1; }, nullptr, 5);
  // Stopping on the first callback leaves a partial index of 3 frames.
  EXPECT_EQ(index->nFrames(), 3);
}

TEST_F(MovieIndexTest, JunkBeforeTheFirstStartCodeAndPicturesWithoutHeaders) {
  test::VideoBuilder v;
  v.raw({0x12, 0x34, 0x00, 0x00, 0x00, 0x77});
  v.gop().pictures({{'I', 0}});  // before any sequence header: no number
  v.sequence().gop().pictures({{'I', 0}, {'P', 1}}).end();
  openAndIndex(v.bytes());
  // Only the two pictures of the second GOP are counted.
  EXPECT_EQ(index->nFrames(), 2);
  EXPECT_EQ(index->gops.entries.size(), 2u);
  // The GOP before the sequence header has no counted picture: it holds no
  // frame, and the movie's frames start with the first decodable picture.
  EXPECT_EQ(index->gops.entries[1].range.first, 0);
  EXPECT_EQ(pictureAt(*index, 0)->type, kIPicture);
}

class IndexFileTest : public MovieIndexTest {
 protected:
  // One sequence of 300 frames in 25 GOPs.
  static Bytes movie300() {
    test::VideoBuilder v;
    v.sequence();
    for (int g = 0; g < 25; ++g)
      v.gop().pictures({{'I', 2},
                        {'B', 0},
                        {'B', 1},
                        {'P', 5},
                        {'B', 3},
                        {'B', 4},
                        {'P', 8},
                        {'B', 6},
                        {'B', 7},
                        {'P', 11},
                        {'B', 9},
                        {'B', 10}});
    return v.end().bytes();
  }
  // The writer is destroyed when save returns, so the file is complete when the caller reads it.
  std::string save() {
    const std::string name = dir.file("movie.idx");
    FileWrBitStream w(name);
    index->saveIndex(w);
    return name;
  }
  int load(const std::string& name) {
    FileRdBitStream r(name);
    return index->loadIndex(r);
  }
};

TEST_F(IndexFileTest, SavesTheDocumentedLayout) {
  openAndIndex(movie300());
  const Bytes file = test::readFile(save());
  // The size is 8 head bytes, 12 for the sequence section header, 12 for its one entry, 12 for the
  // GOP section header and 25 × 12 for the GOP entries: 344 in all.
  ASSERT_EQ(file.size(), 344u);
  const long size = fileSize(path);
  // The head is I, D, X and a zero byte, followed by the movie file's size as a 32-bit big-endian
  // number.
  EXPECT_EQ(
      Bytes(file.begin(), file.begin() + 8),
      (Bytes{'I', 'D', 'X', 0, static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
             static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)}));
  // The sequence section header ends with 0x12B = 299, the last frame.
  EXPECT_EQ(Bytes(file.begin() + 8, file.begin() + 20),
            (Bytes{0, 0, 1, 0xB3, 0, 0, 0, 0, 0, 0, 0x01, 0x2B}));
  // The sequence entry: last frame 299, position of its code byte (3).
  EXPECT_EQ(Bytes(file.begin() + 20, file.begin() + 32),
            (Bytes{0, 0, 1, 0x2B, 0, 0, 0, 0, 0, 0, 0, 3}));
  EXPECT_EQ(Bytes(file.begin() + 32, file.begin() + 44),
            (Bytes{0, 0, 1, 0xB8, 0, 0, 0, 0, 0, 0, 1, 0x2B}));
}

TEST_F(IndexFileTest, RoundTripGivesTheSamePrintout) {
  for (bool system : {false, true}) {
    openAndIndex(system ? test::systemStream(movie300(), 1500) : movie300());
    const std::string generated = printed();
    const std::string idx = save();
    // Reopening builds a new stream and an empty index on the same bytes before the load.
    open(test::readFile(path));
    ASSERT_EQ(load(idx), 0);
    EXPECT_TRUE(ErrorList::empty());
    EXPECT_EQ(index->nFrames(), 300);
    // Entries not read yet print as such; reading them all gives the same text.
    for (auto& g : index->gops.entries) index->gops.readEntry(g);
    EXPECT_EQ(printed(), generated);
    EXPECT_EQ(iFrames().size(), 25u);
  }
}

TEST_F(IndexFileTest, RefusesAnotherMoviesIndex) {
  openAndIndex(movie300());
  const std::string idx = save();
  Bytes other = movie300();
  // One extra byte changes the movie's size, so the size in the head no longer matches and the
  // load leaves no frames.
  other.push_back(0);
  open(other, "other.mpg");
  EXPECT_EQ(load(idx), -1);
  EXPECT_EQ(ErrorList::popLast().message, "mpeg and idx files mismatched.");
  EXPECT_EQ(index->nFrames(), 0);
}

TEST_F(IndexFileTest, AcceptsAFileWithoutHead) {
  openAndIndex(movie300());
  Bytes file = test::readFile(save());
  // Without the 8-byte head there is no size to compare, so the file loads against a copy of the
  // movie.
  file.erase(file.begin(), file.begin() + 8);
  const std::string headless = dir.file("headless.idx");
  test::writeFile(headless, file);
  Bytes other = movie300();
  open(other, "copy.mpg");
  EXPECT_EQ(load(headless), 0);
  EXPECT_EQ(index->nFrames(), 300);
  EXPECT_EQ(index->gops.entries.size(), 25u);
}

TEST_F(IndexFileTest, CorruptFilesAreReported) {
  openAndIndex(movie300());
  const Bytes good = test::readFile(save());
  struct Case {
    const char* what;
    Bytes bytes;
    int result;
    const char* message;
    size_t gops;
  };
  // The first 44 bytes hold the head, the sequence section and the GOP section header. Ten whole
  // GOP entries and five bytes of an eleventh follow, so ten GOPs load before the error.
  Bytes truncated(good.begin(), good.begin() + 44 + 12 * 10 + 5);
  Bytes overrun = good;
  // This is the low byte of the entry's last frame, which becomes 0x140 = 320.
  overrun[20 + 3] = 0x40;  // sequence entry's last frame beyond the list's last
  Bytes noGop = good;
  // Byte 35 is the last byte of the GOP section's code; 0xB7 in place of 0xB8 leaves the file with
  // no GOP section.
  noGop[35] = 0xB7;
  const Case cases[] = {
      {"truncated in the GOP entries", truncated, 0,
       "Record::loadIndex() -- index file corrupted.\n Offset=", 10},
      {"entry past the list's end", overrun, -1,
       "Record::loadIndex() -- index file corrupted.\n Offset=", 0},
      {"no GOP section", noGop, 0, "GOPRecord::loadIndex() -- index file corrupted.\n Offset=", 0},
      {"no sequence section", Bytes(good.begin(), good.begin() + 8), -1,
       "SequenceRecord::loadIndex() -- index file corrupted.\n Offset=", 0},
  };
  for (const auto& c : cases) {
    open(test::readFile(path));
    const std::string name = dir.file("bad.idx");
    test::writeFile(name, c.bytes);
    // Each case leaves exactly one error with a source line, and gops counts the entries kept when
    // loading stopped.
    EXPECT_EQ(load(name), c.result) << c.what;
    ASSERT_EQ(ErrorList::count(), 1u) << c.what;
    const ErrorRecord r = ErrorList::popLast();
    EXPECT_EQ(r.message.rfind(c.message, 0), 0u) << c.what << ": " << r.message;
    EXPECT_NE(r.line, 0);
    EXPECT_EQ(index->gops.entries.size(), c.gops) << c.what;
    // A fresh scan after a failed load gives the whole index.
    index->genIndex(nullptr, nullptr, 25);
    EXPECT_EQ(index->nFrames(), 300);
    EXPECT_EQ(index->gops.entries.size(), 25u);
  }
}

TEST(IndexNames, ReplaceExtAndIndexFileName) {
  const std::pair<const char*, const char*> ext[] = {{"movie.mpg", "movie.idx"},
                                                     {"movie", "movie"},
                                                     {"D:/a.b/movie", "D:/a.idx"},
                                                     {"x.", "x.idx"}};
  // replaceExt takes the last dot anywhere in the path, even one in a directory name, and leaves a
  // name without a dot unchanged.
  for (auto [in, out] : ext) EXPECT_EQ(replaceExt(in, "idx"), out);
  EXPECT_EQ(indexFileName("dir/movie.mpg"), "dir/movie.idx");
  EXPECT_EQ(indexFileName("dir/movie"), "dir/movie.idx");
  // An extension is replaced by .idx and a missing one is added; a name already ending in .idx
  // gets a second .idx.
  EXPECT_EQ(indexFileName("dir/movie.idx"), "dir/movie.idx.idx");
  // The extension is looked for in the file's own name only.
  const std::pair<const char*, const char*> names[] = {{"x.d/movie", "x.d/movie.idx"},
                                                       {"./movie", "./movie.idx"},
                                                       {"../movie", "../movie.idx"},
                                                       {"a.b\\movie", "a.b\\movie.idx"},
                                                       {"dir/.hidden", "dir/.hidden.idx"},
                                                       {"x.d/m.v.mpg", "x.d/m.v.idx"},
                                                       {"x.", "x.idx"}};
  // A backslash counts as a separator, and the leading dot of .hidden is not taken as an
  // extension.
  for (auto [in, out] : names) EXPECT_EQ(indexFileName(in), out) << in;
}

}  // namespace
}  // namespace cinelle
