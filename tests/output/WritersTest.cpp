// Snapshot writers: failures of the JPEG and TIFF libraries come back as
// ErrorList records and -1, and the process goes on.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <random>
#include <string>

#include "ErrorList.h"
#include "Snapshot.h"

namespace cinelle {
namespace {

std::string tempName(const char* name) {
  return testing::TempDir() + "/" + std::to_string(::getpid()) + "-" + name;
}

RGBImage noise(int width, int height, unsigned seed) {
  RGBImage image(width, height);
  std::mt19937 random(seed);
  for (int i = 0; i < width * height * 3; ++i) image.pixels[i] = static_cast<uint8_t>(random());
  return image;
}

TEST(JpegWriter, LibraryErrorIsReportedAndTheNextWriteWorks) {
  ErrorList::clear();
  const std::string name = tempName("wide.jpg");
  RGBImage tooWide(70000, 1);
  tooWide.fill(10, 20, 30);
  EXPECT_EQ(writeJPEG(tooWide, name), -1);
  ASSERT_EQ(ErrorList::count(), 1u);
  const std::string message = ErrorList::popLast().message;
  EXPECT_EQ(message.rfind("Cannot write `" + name + "': ", 0), 0u) << message;
  EXPECT_NE(message.find("65500"), std::string::npos) << message;

  EXPECT_EQ(writeJPEG(noise(64, 48, 1), name), 0);
  EXPECT_TRUE(ErrorList::empty());
  std::remove(name.c_str());
}

TEST(JpegWriter, FolderCannotBeOpened) {
  ErrorList::clear();
  const std::string folder = testing::TempDir();
  EXPECT_EQ(writeJPEG(noise(16, 16, 2), folder), -1);
  EXPECT_EQ(ErrorList::drain(), "Cannot open `" + folder + "' for writing.");
}

// A file size limit makes the first strip that reaches the disk fail; the
// writer must say which row it was writing. Runs in a child process so
// that the limit does not touch the test runner.
TEST(TiffWriter, RowThatCannotBeWrittenIsReported) {
  const std::string name = tempName("limited.tif");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{16384, 16384};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ErrorList::clear();
    // Noise does not compress: each 62-row strip of 352 pixels is ~65 KB.
    const int rc = writeTIFF(noise(352, 240, 3), name);
    const std::string message = ErrorList::drain();
    std::remove(name.c_str());
    if (rc != -1) ::_exit(2);
    if (message != "Error writing row 62") {
      std::fprintf(stderr, "message: %s\n", message.c_str());
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TiffWriter, FolderCannotBeOpened) {
  ErrorList::clear();
  const std::string name = testing::TempDir() + "/no/such/folder/x.tif";
  EXPECT_EQ(writeTIFF(noise(16, 16, 4), name), -1);
  EXPECT_EQ(ErrorList::drain(), "Cannot open `" + name + "' for writing.");
}

}  // namespace
}  // namespace cinelle
