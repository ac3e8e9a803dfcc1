/*
 * Tests the shot index's boundary editing, lookup and reset, then the shots-file line format,
 * parser, save and load, and error reports. Index tests build an index over frames 0 to a last
 * frame and check the whole shot list after each edit. File tests work in a fresh temporary
 * directory. ErrorList is global: it is cleared before file calls and drained to compare exact
 * messages.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ErrorList.h"
#include "ShotIndex.h"

namespace cinelle {
namespace {

namespace fs = std::filesystem;

// mkdtemp replaces the XXXXXX of the writable array with a unique name and creates that directory;
// the destructor removes it with everything in it.
struct TempDir {
  fs::path path;
  TempDir() {
    char name[] = "/tmp/shotsXXXXXX";
    path = ::mkdtemp(name);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string file(const char* name) const { return (path / name).string(); }
};

// Binary streams keep the text byte for byte; the temporary stream is flushed and closed at the
// end of the statement, before any read.
void writeFile(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }
std::string readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Boundaries at frame 0, outside the frame range or already present change nothing, so the count
// stays 2. A new boundary splits the shot holding it and takes the given confidence: adding 1 into
// {0, 99} gives {0, 0} and {1, 99, 0.6}.
TEST(ShotIndex, AddAndRemoveBoundaries) {
  ShotIndex index(nullptr, 499);
  index.addBoundary(100, 0.5f);
  EXPECT_EQ(index.shots(), (std::vector<Shot>{{0, 99, 1.0f}, {100, 499, 0.5f}}));
  index.addBoundary(100, 0.9f);  // existing: keeps its confidence
  index.addBoundary(0, 0.1f);    // at the first frame
  index.addBoundary(500, 0.1f);  // beyond the last frame
  index.addBoundary(-7, 0.1f);
  EXPECT_EQ(index.count(), 2);
  EXPECT_FLOAT_EQ(index[1].confidence, 0.5f);
  index.addBoundary(499, 0.7f);  // the last frame may start a shot
  index.addBoundary(1, 0.6f);
  EXPECT_EQ(index.shots(), (std::vector<Shot>{{0, 0, 1.0f}, {1, 99, 0.6f}, {100, 498, 0.5f}, {499, 499, 0.7f}}));
  index.removeBoundary(50);  // not a boundary
  index.removeBoundary(0);   // the first frame
  index.removeBoundary(600);
  EXPECT_EQ(index.count(), 4);
  // Removing a boundary merges its shot into the one before: {1, 99, 0.6} and {100, 498, 0.5}
  // become {1, 498, 0.6}.
  index.removeBoundary(100);  // the predecessor keeps its confidence
  EXPECT_EQ(index.shots(), (std::vector<Shot>{{0, 0, 1.0f}, {1, 498, 0.6f}, {499, 499, 0.7f}}));
  index.removeBoundary(1);
  index.removeBoundary(499);
  EXPECT_EQ(index.shots(), (std::vector<Shot>{{0, 499, 1.0f}}));
}

// find gives the position of the shot holding a frame: 29 lies in shot 2, [20, 29]. Frames before
// 0 give 0, and frames past the last give count(), here 4.
TEST(ShotIndex, FindAndReset) {
  ShotIndex index(nullptr, 99);
  for (int b : {10, 20, 30}) index.addBoundary(b, 0.5f);
  struct Case {
    int frame, position;
  } cases[] = {{-5, 0}, {0, 0}, {9, 0}, {10, 1}, {29, 2}, {30, 3}, {99, 3}, {100, 4}};
  for (const Case& c : cases) EXPECT_EQ(index.find(c.frame), c.position) << c.frame;
  index.reset();
  EXPECT_EQ(index.shots(), (std::vector<Shot>{{0, 99, 1.0f}}));
  // A default index stays empty through reset and edits, and find gives 0.
  ShotIndex empty;
  empty.reset();
  empty.addBoundary(5, 1.0f);
  empty.removeBoundary(5);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.find(3), 0);
}

// assign accepts lists that are unsorted, overlapping or have start after end ({70, 65}); edits on
// them must keep find within [0, count()].
TEST(ShotIndex, OperationsOnLoadedListsStayInBounds) {
  ShotIndex index;
  index.assign({{50, 60, 0.1f}, {0, 10, 0.2f}, {70, 65, 0.3f}, {20, 90, 0.4f}});
  for (int f : {-1, 0, 5, 15, 20, 50, 55, 66, 70, 90, 91}) {
    index.addBoundary(f, 0.9f);
    index.removeBoundary(f);
    EXPECT_LE(index.find(f), index.count());
  }
  for (const Shot& s : index.shots()) EXPECT_LE(s.start, std::max(s.end, s.start));
}

// Start fills six columns and end seven, and longer numbers widen the line. The cases pin the
// confidence text for ordinary values, zero, 0.999 rounding to 1.0, and tiny and large values.
TEST(ShotsFile, LineFormat) {
  struct Case {
    Shot shot;
    const char* line;
  } cases[] = {
      {{0, 211, 1.0f}, "     0    211   1.00\n"},
      {{100, 499, 0.853f}, "   100    499   0.85\n"},
      {{5, 6, 0.5f}, "     5      6   0.50\n"},
      {{5, 6, 0.0f}, "     5      6   0.0\n"},
      {{5, 6, 0.999f}, "     5      6   1.0\n"},
      {{1234567, -12345678, 0.0001234f}, "1234567 -12345678   0.00012\n"},
      {{7, 8, 12.7f}, "     7      8   13.\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatShotLine(c.shot), c.line);
}

// Fields are whitespace-separated triples, whatever the line breaks. Reading stops at an
// incomplete triple, at a field that is not a whole number of the right kind, or at an integer out
// of range. Order is not checked.
TEST(ShotsFile, Parsing) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<Shot> shots;
  } cases[] = {
      {"empty", "", {}},
      {"white space only", " \n\t\n", {}},
      {"two lines", "     0     99   1.00\n   100    499   0.50\n", {{0, 99, 1.0f}, {100, 499, 0.5f}}},
      {"no final line end", "0 99 1.00\n100 499 0.5", {{0, 99, 1.0f}, {100, 499, 0.5f}}},
      {"line structure does not matter", "0\n99 1\n100\t499\n0.25", {{0, 99, 1.0f}, {100, 499, 0.25f}}},
      {"incomplete last triple", "0 99 1.00\n100 499", {{0, 99, 1.0f}}},
      {"stops at a field that is not a number", "0 99 1.0\nx 1 2\n3 4 5\n", {{0, 99, 1.0f}}},
      {"a number followed by text", "0 99 1.0abc 2 3 4", {{0, 99, 1.0f}}},
      {"signs and exponents", "+3 -4 2e-1", {{3, -4, 0.2f}}},
      {"integer out of range", "0 99999999999 1", {}},
      {"reals for integers", "1.5 2 3", {}},
      {"no order check", "50 10 0.1 0 3 0.2", {{50, 10, 0.1f}, {0, 3, 0.2f}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseShots(c.text), c.shots) << c.name;
}

// Loading replaces the index's shots, even though its last frame is 9. Confidences come back as
// printed: 0.853 as 0.85 and 0.999 as 1.0.
TEST(ShotsFile, SaveAndLoadRoundTrip) {
  TempDir dir;
  ShotIndex index(nullptr, 499);
  index.addBoundary(100, 0.853f);
  index.addBoundary(300, 0.999f);
  index.addBoundary(400, 0.0f);
  ErrorList::clear();
  ASSERT_TRUE(saveShots(index, dir.file("a.shots")));
  EXPECT_EQ(readFile(dir.file("a.shots")),
            "     0     99   1.00\n   100    299   0.85\n   300    399   1.0\n   400    499   0.0\n");
  ShotIndex loaded(nullptr, 9);
  ASSERT_TRUE(loadShots(loaded, dir.file("a.shots")));
  EXPECT_EQ(loaded.shots(), (std::vector<Shot>{{0, 99, 1.0f}, {100, 299, 0.85f}, {300, 399, 1.0f}, {400, 499, 0.0f}}));
  EXPECT_TRUE(ErrorList::empty());
}

// An unopenable path fails both ways with one message and leaves the index unchanged. A file whose
// first field is not a number reads no shots, so the load reports it empty and empties the index.
TEST(ShotsFile, Errors) {
  TempDir dir;
  ShotIndex index(nullptr, 9);
  ErrorList::clear();
  const std::string missing = dir.file("none/x.shots");
  EXPECT_FALSE(loadShots(index, missing));
  EXPECT_EQ(ErrorList::drain(), "Cannot open file " + missing);
  EXPECT_EQ(index.count(), 1);  // unchanged
  EXPECT_FALSE(saveShots(index, missing));
  EXPECT_EQ(ErrorList::drain(), "Cannot open file " + missing);
  writeFile(dir.file("empty.shots"), "garbage\n1 2 3\n");
  EXPECT_FALSE(loadShots(index, dir.file("empty.shots")));
  EXPECT_EQ(ErrorList::drain(), "The file " + dir.file("empty.shots") + " is empty.");
  EXPECT_TRUE(index.empty());
  // An empty index saves as an empty file.
  EXPECT_TRUE(saveShots(index, dir.file("out.shots")));
  EXPECT_EQ(readFile(dir.file("out.shots")), "");
}

}  // namespace
}  // namespace cinelle
