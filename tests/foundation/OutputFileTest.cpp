#include "OutputFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "TestFiles.h"

namespace cinelle {
namespace {

namespace fs = std::filesystem;

std::string text(const std::string& name) {
  const test::Bytes bytes = test::readFile(name);
  return std::string(bytes.begin(), bytes.end());
}

size_t entries(const std::string& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class OutputFileTest : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& content) {
    test::writeFile(name, test::Bytes(content.begin(), content.end()));
  }
  test::TempDir dir;
};

// The destination shows nothing until commit, then the whole content; the
// temporary file is gone either way.
TEST_F(OutputFileTest, NewFileAppearsOnlyOnCommit) {
  const std::string name = dir.file("shots.txt");
  OutputFile out(name, "w");
  ASSERT_TRUE(out.isOpen());
  EXPECT_NE(out.writtenName(), name);
  EXPECT_EQ(fs::path(out.writtenName()).parent_path(), fs::path(dir.path()));
  std::fputs("0 10\n", out.handle());
  EXPECT_FALSE(fs::exists(name));
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(text(name), "0 10\n");
  EXPECT_EQ(entries(dir.path()), 1u);
}

// Dropped output (no commit, or discard) leaves an existing file as it was.
TEST_F(OutputFileTest, DroppedOutputKeepsTheOldFile) {
  const std::string name = dir.file("cut.mpg");
  write(name, "old");
  for (bool explicitDiscard : {false, true}) {
    OutputFile out(name);
    ASSERT_TRUE(out.isOpen());
    std::fputs("new and longer", out.handle());
    if (explicitDiscard) out.discard();
    EXPECT_EQ(text(name), "old");
  }
  EXPECT_EQ(text(name), "old");
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST_F(OutputFileTest, CommitReplacesAnExistingFile) {
  const std::string name = dir.file("cut.mpg");
  write(name, "a much longer old content");
  OutputFile out(name);
  std::fputs("new", out.handle());
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(text(name), "new");
  EXPECT_FALSE(out.commit());  // nothing open any more
  EXPECT_EQ(entries(dir.path()), 1u);
}

// A new file gets the permissions fopen would give, not mkstemp's 0600.
TEST_F(OutputFileTest, NewFileHasTheUsualPermissions) {
  const mode_t mask = ::umask(022);
  const std::string name = dir.file("frame.ppm");
  OutputFile out(name);
  ASSERT_TRUE(out.commit());
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Names that cannot be written fail to open and create nothing.
TEST_F(OutputFileTest, UnwritableNamesFailToOpen) {
  for (const std::string& name : {std::string(), dir.path(), dir.file("no/such/folder/x.txt")}) {
    OutputFile out(name);
    EXPECT_FALSE(out.isOpen()) << name;
    EXPECT_FALSE(out.commit()) << name;
  }
  EXPECT_EQ(entries(dir.path()), 0u);
}

// A device is written directly and survives the commit.
TEST_F(OutputFileTest, DeviceIsWrittenDirectly) {
  OutputFile out("/dev/null");
  ASSERT_TRUE(out.isOpen());
  EXPECT_EQ(out.writtenName(), "/dev/null");
  std::fputs("discarded", out.handle());
  ASSERT_TRUE(out.commit());
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Opening again drops the first output.
TEST_F(OutputFileTest, ReopeningDropsThePreviousOutput) {
  OutputFile out(dir.file("first"));
  std::fputs("x", out.handle());
  ASSERT_TRUE(out.open(dir.file("second")));
  ASSERT_TRUE(out.commit());
  EXPECT_FALSE(fs::exists(dir.file("first")));
  EXPECT_TRUE(fs::exists(dir.file("second")));
  EXPECT_EQ(entries(dir.path()), 1u);
}

}  // namespace
}  // namespace cinelle
