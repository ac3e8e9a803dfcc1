/*
 * Tests where index files are looked up and saved, and where settings are read from. Each test
 * runs in a working folder set as the current directory, with a temporary folder given through
 * TMPDIR. A data folder is named by CINELLE_PRO_DATA only once useData is called. SetUp resets
 * these and the registry cache, and TearDown restores the directory and TMPDIR.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "ErrorList.h"
#include "MovieIndex.h"
#include "SearchPath.h"
#include "Settings.h"
#include "StreamBuilder.h"

namespace cinelle {
namespace {
namespace fs = std::filesystem;
using test::Bytes;

// Each test runs in a process of its own, so the settings and the temporary
// folder are read afresh.
class SearchPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrorList::clear();
    clearRegistryCache();
    fs::create_directories(data);
    // Every test in the process shares the temporary folder, so it is emptied rather than made
    // anew.
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    fs::create_directories(movies);
    ::unsetenv("CINELLE_PRO_DATA");
    ::setenv("TMPDIR", tmp.c_str(), 1);
    // Relative results such as "x.idx" below resolve against this folder.
    fs::current_path(dir.path());
  }
  void TearDown() override {
    // This runs before the fixture's TempDir is removed, so the process never sits in a deleted
    // folder.
    fs::current_path(original);
    if (originalTmp)
      ::setenv("TMPDIR", originalTmp->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  void useData() { ::setenv("CINELLE_PRO_DATA", data.c_str(), 1); }
  static void touch(const std::string& name, const std::string& text = "x") {
    std::ofstream(name) << text;
  }

  // Members initialise in declaration order, so the directory and TMPDIR are captured before SetUp
  // changes them.
  const fs::path original = fs::current_path();
  const std::optional<std::string> originalTmp =
      std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
  test::TempDir dir;
  std::string data = dir.file("data");
  // The temporary folder is read once per process: one folder serves every test.
  static std::string processTmp() {
    static const test::TempDir folder;  // removed when the process ends
    return folder.path();
  }
  std::string tmp = processTmp();
  std::string movies = dir.file("movies");
};

TEST_F(SearchPathTest, LoadPathTriesEachPlaceInOrder) {
  const std::string name = movies + "/x.idx";
  // A found file wins in this order: the data folder once it is set, then the given path, then the
  // base name in the current folder, then the temporary folder. A missing file gives an empty
  // string.
  EXPECT_EQ(findLoadPath(name, kDataRegistryPath), "");
  fs::create_directories(dir.file("x.idx"));  // a folder of that name is passed over
  touch(tmp + "/x.idx");
  EXPECT_EQ(findLoadPath(name, kDataRegistryPath), tmp + "/x.idx");
  fs::remove(dir.file("x.idx"));
  touch(dir.file("x.idx"));
  EXPECT_EQ(findLoadPath(name, kDataRegistryPath), "x.idx");
  touch(name);
  EXPECT_EQ(findLoadPath(name, kDataRegistryPath), name);
  useData();
  EXPECT_EQ(findLoadPath(name, kDataRegistryPath), name);  // not in the data folder yet
  touch(data + "/x.idx");
  EXPECT_EQ(findLoadPath(name, kDataRegistryPath), data + "/x.idx");
  // Either separator splits off the base name.
  EXPECT_EQ(findLoadPath("C:\\movies\\x.idx", kDataRegistryPath), data + "/x.idx");
}

TEST_F(SearchPathTest, SavePathLeavesNoProbeFileBehind) {
  useData();
  const std::string name = movies + "/x.idx";
  // The data folder is chosen without the file being created there.
  EXPECT_EQ(findSavePath(name, kDataRegistryPath), data + "/x.idx");
  EXPECT_FALSE(fs::exists(data + "/x.idx"));
  // An existing file is kept, with content or empty.
  touch(data + "/x.idx", "");
  EXPECT_EQ(findSavePath(name, kDataRegistryPath), data + "/x.idx");
  EXPECT_TRUE(fs::exists(data + "/x.idx"));
  touch(data + "/x.idx", "index");
  EXPECT_EQ(findSavePath(name, kDataRegistryPath), data + "/x.idx");
  EXPECT_EQ(fs::file_size(data + "/x.idx"), 5u);
}

TEST_F(SearchPathTest, SavePathSkipsPlacesThatCannotBeWritten) {
  ::setenv("CINELLE_PRO_DATA", (dir.path() + "/no/such/folder").c_str(), 1);
  const std::string name = movies + "/x.idx";
  // The data folder does not exist, so the movie's own folder is used. When that folder is missing
  // too, the result is the base name in the current folder, and that file is not created either.
  EXPECT_EQ(findSavePath(name, kDataRegistryPath), name);
  EXPECT_EQ(findSavePath(dir.path() + "/missing/x.idx", kDataRegistryPath), "x.idx");
  EXPECT_FALSE(fs::exists(dir.file("x.idx")));
}

TEST_F(SearchPathTest, OpenIndexBuildsSavesAndReloads) {
  useData();
  test::VideoBuilder v;
  // Two GOPs with three pictures in all: the index must count 3 frames and 2 GOP entries.
  v.sequence().gop().pictures({{'I', 0}, {'P', 1}}).gop().pictures({{'I', 0}}).end();
  const std::string movie = movies + "/clip.mpg";
  test::writeFile(movie, v.bytes());
  {
    VideoDemuxRdBitStream s(movie);
    MovieIndex index(&s);
    index.openIndex(kDataRegistryPath, nullptr, nullptr, 25);
    EXPECT_EQ(index.nFrames(), 3);
  }
  // With the data folder set, the index is saved there under the movie's base name with .idx.
  ASSERT_TRUE(fs::exists(data + "/clip.idx"));
  const auto saved = test::readFile(data + "/clip.idx");
  // A damaged index file is replaced by a fresh scan.
  test::writeFile(data + "/clip.idx", Bytes(saved.begin(), saved.begin() + 30));
  {
    VideoDemuxRdBitStream s(movie);
    MovieIndex index(&s);
    index.openIndex(kDataRegistryPath, nullptr, nullptr, 25);
    EXPECT_EQ(index.nFrames(), 3);
    EXPECT_EQ(index.gops.entries.size(), 2u);
  }
  // The rescan writes a file that is byte-for-byte equal to the first one.
  EXPECT_EQ(test::readFile(data + "/clip.idx"), saved);
}

TEST_F(SearchPathTest, OpenIndexNeverWritesOverTheMovie) {
  test::VideoBuilder v;
  v.sequence().gop().pictures({{'I', 0}, {'P', 1}}).end();
  const std::string movie = movies + "/clip.mpg";
  test::writeFile(movie, v.bytes());
  // The index file's name leads to the movie itself.
  fs::create_hard_link(movie, movies + "/clip.idx");
  VideoDemuxRdBitStream s(movie);
  MovieIndex index(&s);
  index.openIndex(kDataRegistryPath, nullptr, nullptr, 25);
  EXPECT_EQ(index.nFrames(), 2);
  EXPECT_EQ(test::readFile(movie), v.bytes());
}

TEST_F(SearchPathTest, SettingsStore) {
  const std::string config = dir.file("config");
  fs::create_directories(config + "/cinelle-pro");
  touch(config + "/cinelle-pro/registry",
        "# settings\n[Software\\Quenford\\CinellePro\\1]\nHOME = "
        "/opt/cinelle\nEMPTY=\n[other]\nDATA=/nope\n");
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::unsetenv("CINELLE_PRO_HOME");
  // Section names match regardless of case, and spaces around = are dropped. A value from another
  // section, a bare name, or a key without the section each gives nullopt.
  EXPECT_EQ(readRegistryValue("HKEY_CURRENT_USER\\software\\Quenford\\CinellePro\\1\\HOME"),
            "/opt/cinelle");
  EXPECT_EQ(readRegistryValue("HKEY_CURRENT_USER\\software\\Quenford\\CinellePro\\1\\DATA"),
            std::nullopt);
  EXPECT_EQ(readRegistryValue("HOME"), std::nullopt);
  EXPECT_EQ(readRegistryValue("HKEY_CURRENT_USER\\HOME"), std::nullopt);
  // Cached by value name: a later change is not seen.
  ::setenv("CINELLE_PRO_HOME", "/elsewhere", 1);
  EXPECT_EQ(readRegistryValue("HKEY_CURRENT_USER\\software\\Quenford\\CinellePro\\1\\HOME"),
            "/opt/cinelle");
  clearRegistryCache();
  // Once the cache is cleared, CINELLE_PRO_HOME takes precedence over the file's HOME value.
  EXPECT_EQ(readRegistryValue("HKEY_CURRENT_USER\\software\\Quenford\\CinellePro\\1\\HOME"),
            "/elsewhere");
  // tempFolder follows TMPDIR.
  EXPECT_EQ(tempFolder(), tmp);
}

TEST_F(SearchPathTest, MachineSettingsReadFromTheUsersFile) {
  const std::string config = dir.file("config");
  fs::create_directories(config + "/cinelle-pro");
  touch(config + "/cinelle-pro/registry",
        "[software\\Quenford\\CinellePro\\1]\nDATA = " + data + "\n");
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // The data-path key is answered from the same per-user file under XDG_CONFIG_HOME.
  EXPECT_EQ(readRegistryValue(kDataRegistryPath), data);
}

}  // namespace
}  // namespace cinelle
