// The edit-list reader: the lines it takes, where relative names point, and
// the error that names the first line it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EditList.h"
#include "ErrorList.h"

namespace cinelle {
namespace {

using namespace std::string_literals;

// A clip as "source|in|out|line", for readable comparisons.
std::vector<std::string> described(const std::vector<EditListClip>& clips) {
  // Each clip becomes "source|in|out|line", where line is the list line the clip came from; blank
  // lines count toward it.
  std::vector<std::string> out;
  for (const auto& c : clips)
    out.push_back(c.source + "|" + std::to_string(c.in) + "|" + std::to_string(c.out) + "|" +
                  std::to_string(c.line));
  return out;
}

// what labels the case in failure output, text is the whole list, listName is the path whose
// folder relative sources are joined to, and clips holds the expected described() strings in
// order.
struct ReadCase {
  const char* what;
  std::string text;
  std::string listName;
  std::vector<std::string> clips;
};

class Reads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Reads, GivesTheClipsInOrder) {
  const ReadCase& c = GetParam();
  SCOPED_TRACE(c.what);
  ErrorList::clear();
  // The vector starts with a stale clip, and no expected list contains "left over", so
  // parseEditList must replace the vector's contents rather than append to them.
  std::vector<EditListClip> clips{{"left over", 1, 2, 3}};
  // On failure, the message streams whatever errors were queued, so the refusal text shows in the
  // test output.
  EXPECT_TRUE(parseEditList(c.text, c.listName, clips)) << ErrorList::drain();
  EXPECT_EQ(described(clips), c.clips);
  // A successful read must leave nothing queued in ErrorList.
  EXPECT_TRUE(ErrorList::empty());
}

INSTANTIATE_TEST_SUITE_P(
    EditList, Reads,
    ::testing::Values(
        ReadCase{"as the editor writes it",
                 "\"/m/a b.mpg\" 0 9\n\"/m/c.mpg\" 20 44\n",
                 "l.edl",
                 {"/m/a b.mpg|0|9|1", "/m/c.mpg|20|44|2"}},
        ReadCase{"no line end on the last line",
                 "\"a.mpg\" 0 9\n\"b.mpg\" 3 4",
                 "l.edl",
                 {"a.mpg|0|9|1", "b.mpg|3|4|2"}},
        ReadCase{"CRLF line ends",
                 "\"a.mpg\" 0 9\r\n\"b.mpg\" 3 4\r\n",
                 "l.edl",
                 {"a.mpg|0|9|1", "b.mpg|3|4|2"}},
        ReadCase{"blank lines anywhere, counted",
                 "\n \t\n\"a.mpg\" 0 9\r\n\r\n\n\"b.mpg\" 3 4\n\n",
                 "l.edl",
                 {"a.mpg|0|9|3", "b.mpg|3|4|6"}},
        ReadCase{"blanks and tabs around and between the fields, leading zeros",
                 "\t \"a.mpg\"\t007  \t0009 \t\n",
                 "l.edl",
                 {"a.mpg|7|9|1"}},
        ReadCase{"the largest frame",
                 "\"a.mpg\" 2147483647 2147483647\n",
                 "l.edl",
                 {"a.mpg|2147483647|2147483647|1"}},
        ReadCase{"relative names are in the list's folder",
                 "\"a.mpg\" 0 1\n\"../up/b c.mpg\" 2 3\n",
                 "lists/my.edl",
                 {"lists/a.mpg|0|1|1", "lists/../up/b c.mpg|2|3|2"}},
        ReadCase{"absolute names stay",
                 "\"/movies/a.mpg\" 0 1\n",
                 "/lists/my.edl",
                 {"/movies/a.mpg|0|1|1"}},
        ReadCase{"a list in the root folder", "\"a.mpg\" 0 1\n", "/my.edl", {"/a.mpg|0|1|1"}},
        ReadCase{"a row saved without a source stays without one",
                 "\"\" 5 10\n",
                 "lists/my.edl",
                 {"|5|10|1"}},
        ReadCase{"blanks inside the quotes belong to the name",
                 "\" a .mpg \" 0 1\n",
                 "l.edl",
                 {" a .mpg |0|1|1"}},
        ReadCase{"an empty file", "", "l.edl", {}},
        ReadCase{"only blank lines", "\n\r\n  \n", "l.edl", {}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// message is the complete drained error text; every case has a valid first line, so a refusal also
// has to drop the clip already read.
struct RefuseCase {
  std::string text;
  std::string message;  // listName "lists/bad.edl"
};

class Refuses : public ::testing::TestWithParam<RefuseCase> {};

TEST_P(Refuses, NamesTheLineAndWhatIsWrong) {
  const RefuseCase& c = GetParam();
  ErrorList::clear();
  std::vector<EditListClip> clips;
  EXPECT_FALSE(parseEditList(c.text, "lists/bad.edl", clips));
  // The first line's a.mpg clip was valid, yet it must not survive the refusal.
  EXPECT_TRUE(clips.empty()) << "no clip of a refused list is kept";
  // Reading stops at the first refused line, so exactly one error is queued.
  EXPECT_EQ(ErrorList::count(), 1u);
  EXPECT_EQ(ErrorList::drain(), c.message);
}

const std::string kHead = "Line 2 of the edit list lists/bad.edl: ";

// A sign of either kind is refused, 2147483648 is one past the largest accepted frame, and 5e3 is
// not a plain number. The NUL byte is shown as "?". A 100-character line is cut to 77 characters
// plus "...". With 76 x's followed by the two bytes of é, a cut at 77 would split the character,
// so only the 76 x's are kept.
INSTANTIATE_TEST_SUITE_P(
    EditList, Refuses,
    ::testing::Values(
        RefuseCase{"\"a.mpg\" 0 9\nb.mpg 1 5\n",
                   kHead + "the source file name should be in double quotes:\nb.mpg 1 5"},
        RefuseCase{"\"a.mpg\" 0 9\n\"b.mpg 1 5\n",
                   kHead + "the source file name has no closing double quote:\n\"b.mpg 1 5"},
        RefuseCase{"\"a.mpg\" 0 9\n\"b\"c.mpg\" 1 5\n",
                   kHead + "a blank should follow the closing double quote:\n\"b\"c.mpg\" 1 5"},
        RefuseCase{"\"a.mpg\" 0 9\n\"b.mpg\"\n",
                   kHead + "the in and out frames are missing:\n\"b.mpg\""},
        RefuseCase{"\"a.mpg\" 0 9\n\"b.mpg\" 1\n",
                   kHead + "the out frame is missing:\n\"b.mpg\" 1"},
        RefuseCase{"\"a.mpg\" 0 9\n\"b.mpg\" -1 5\n",
                   kHead + "the in frame should be a number from 0 to 2147483647:\n\"b.mpg\" -1 5"},
        RefuseCase{"\"a.mpg\" 0 9\n\"b.mpg\" +1 5\n",
                   kHead + "the in frame should be a number from 0 to 2147483647:\n\"b.mpg\" +1 5"},
        RefuseCase{
            "\"a.mpg\" 0 9\n\"b.mpg\" 1 2147483648\n",
            kHead +
                "the out frame should be a number from 0 to 2147483647:\n\"b.mpg\" 1 2147483648"},
        RefuseCase{
            "\"a.mpg\" 0 9\n\"b.mpg\" 1 5e3\n",
            kHead + "the out frame should be a number from 0 to 2147483647:\n\"b.mpg\" 1 5e3"},
        RefuseCase{"\"a.mpg\" 0 9\n\"b.mpg\" 1 5 junk\n",
                   kHead + "nothing should follow the out frame:\n\"b.mpg\" 1 5 junk"},
        RefuseCase{"\"a.mpg\" 0 9\r\n\"b.mpg\" 12 5\r\n",
                   kHead + "the in frame 12 comes after the out frame 5:\n\"b.mpg\" 12 5"},
        RefuseCase{"\"a.mpg\" 0 9\n\"b\0.mpg\" 1 5\n"s, kHead + "it is not text:\n\"b?.mpg\" 1 5"},
        RefuseCase{"\"a.mpg\" 0 9\n" + std::string(100, 'x'),
                   kHead + "the source file name should be in double quotes:\n" +
                       std::string(77, 'x') + "..."},
        // The line is shortened at a character's start, not inside it.
        RefuseCase{"\"a.mpg\" 0 9\n" + std::string(76, 'x') + "\xC3\xA9tude",
                   kHead + "the source file name should be in double quotes:\n" +
                       std::string(76, 'x') + "..."}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A folder of its own, removed at the end.
struct Folder {
  // The process id keeps test processes that run at the same time out of each other's folders.
  const std::string path = ::testing::TempDir() + "editlist_" + std::to_string(::getpid());
  Folder() { std::filesystem::create_directories(path); }
  ~Folder() {
    // The error_code overload keeps a failed removal from throwing inside the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// This goes through readEditList, the file-reading entry point: CRLF endings, no final newline,
// and a relative name joined to the file's own folder.
TEST(EditListFile, ReadsTheFileAndJoinsNamesToItsFolder) {
  const Folder dir;
  const std::string list = dir.path + "/my.edl";
  // Binary mode writes the CRLF bytes unchanged. The temporary stream is flushed and closed at the
  // end of the statement, before the file is read.
  std::ofstream(list, std::ios::binary) << "\"a.mpg\" 0 9\r\n\"/abs/b.mpg\" 1 2";
  std::vector<EditListClip> clips;
  ErrorList::clear();
  ASSERT_TRUE(readEditList(list, clips)) << ErrorList::drain();
  EXPECT_EQ(described(clips),
            (std::vector<std::string>{dir.path + "/a.mpg|0|9|1", "/abs/b.mpg|1|2|2"}));
}

TEST(EditListFile, RefusesWhatIsNoListFileWithoutReadingIt) {
  const Folder dir;
  const std::string fifo = dir.path + "/fifo.edl";
  // The FIFO never gets a writer, so this case only finishes if the file type is checked before
  // any read is attempted.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string name, message;
  } cases[] = {
      {dir.path + "/none.edl", "Cannot open file " + dir.path + "/none.edl"},
      {dir.path, "`" + dir.path + "' is a folder, not a file."},
      {fifo, "`" + fifo + "' is not a regular file."},  // would wait for a writer
  };
  for (const auto& c : cases) {
    // The stale clip again; a refused file must leave the vector empty.
    std::vector<EditListClip> clips{{"left over", 1, 2, 3}};
    ErrorList::clear();
    EXPECT_FALSE(readEditList(c.name, clips)) << c.name;
    EXPECT_TRUE(clips.empty());
    // A missing file and a non-regular file are reported differently: "Cannot open file" for the
    // first, a back-quoted name with the reason for a folder or a FIFO.
    EXPECT_EQ(ErrorList::drain(), c.message);
  }
}

}  // namespace
}  // namespace cinelle
