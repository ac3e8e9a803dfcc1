/*
 * Lets "-" stand for standard input or output by way of temporary files. movieInput copies
 * standard input whole into one and returns its name. StandardOutputFile hands out a temporary
 * name to write, and deliver then copies that file to standard output. Every temporary made is
 * listed and removed at normal exit, and failures are printed as file errors.
 */
#include "StandardStreams.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

#include "OpenMovie.h"
#include "Settings.h"

namespace cinelle::cli {
namespace {

// Temporary files removed when the process ends normally.
struct TemporaryFiles {
  std::vector<std::string> names;
  // Runs when the static in temporaries is destroyed at normal exit, not when the process is
  // killed.
  ~TemporaryFiles() {
    for (const std::string& name : names) std::remove(name.c_str());
  }
};
TemporaryFiles& temporaries() {
  static TemporaryFiles files;
  return files;
}

// A new empty file in the temporary folder; -1 and the reason printed on failure.
int makeTemporary(std::string& name) {
  name = tempFolder() + "/cinelle-XXXXXX";
  // mkstemp fills in the XXXXXX of name itself and opens the file, so name afterwards is the real
  // path.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    printFileError(tempFolder(), std::strerror(errno));
    name.clear();
    return -1;
  }
  temporaries().names.push_back(name);
  return fd;
}

// Copies everything from one descriptor to another.
bool copyAll(int from, int to, int& error) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n == 0) return true;
    if (n < 0) {
      // Interrupted reads and writes are retried, and a short write is continued from where it
      // stopped.
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer.data() + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        // A write that returns 0 sets no errno, so it is reported as EIO.
        error = w < 0 ? errno : EIO;
        return false;
      }
      done += w;
    }
  }
}

}  // namespace

std::string movieInput(const std::string& path) {
  if (path != "-") return path;
  std::string name;
  const int fd = makeTemporary(name);
  if (fd < 0) return {};
  int error = 0;
  const bool copied = copyAll(STDIN_FILENO, fd, error);
  // A close error counts only if the copy itself succeeded, so the copy's own error is the one
  // printed.
  if (::close(fd) != 0 && copied) error = errno;
  if (!copied || error != 0) {
    printFileError("standard input", std::strerror(error));
    return {};
  }
  return name;
}

StandardOutputFile::StandardOutputFile(std::string& name) {
  // Any other name is left alone and the object stays inactive.
  if (name != "-") return;
  const int fd = makeTemporary(temporary_);
  if (fd < 0) {
    name.clear();
    return;
  }
  ::close(fd);
  // The caller writes to the temporary by name, so only its descriptor is closed here.
  name = temporary_;
}

StandardOutputFile::~StandardOutputFile() {
  if (active()) std::remove(temporary_.c_str());
}

bool StandardOutputFile::deliver() {
  if (!active()) return true;
  // Both the C++ stream and C stdio are flushed first, since the copy writes to the raw descriptor
  // and buffered output would otherwise come after it.
  std::cout.flush();
  std::fflush(stdout);
  FILE* in = std::fopen(temporary_.c_str(), "rb");
  int error = in ? 0 : errno;
  const bool copied = in && copyAll(fileno(in), STDOUT_FILENO, error);
  if (in) std::fclose(in);
  if (!copied) printFileError("standard output", std::strerror(error));
  return copied;
}

bool flushStandardOutput() {
  std::cout.flush();
  const bool ok = !std::cout.fail() && std::fflush(stdout) == 0 && !std::ferror(stdout);
  // errno may be zero after a stream failure, so EIO is printed then.
  if (!ok) printFileError("standard output", std::strerror(errno ? errno : EIO));
  return ok;
}

}  // namespace cinelle::cli
