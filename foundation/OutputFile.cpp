#include "OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace cinelle {
namespace {

// Permissions a new file gets from fopen: 0666 less the process's umask.
mode_t newFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// A temporary file beside name: "DIR/.BASE.XXXXXX"; -1 when the folder
// admits none.
int makeTemporary(const std::string& name, std::string& temporary) {
  const auto sep = name.find_last_of('/');
  const std::string folder = sep == std::string::npos ? "" : name.substr(0, sep + 1);
  const std::string base = sep == std::string::npos ? name : name.substr(sep + 1);
  std::string pattern = folder + "." + base + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) return -1;
  ::fchmod(fd, newFileMode());
  temporary.assign(buffer.data());
  return fd;
}

// Removes what a failed or dropped output wrote; a device written directly
// has nothing to remove.
void removeWritten(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(name.c_str());
}

}  // namespace

bool OutputFile::open(const std::string& name, const char* mode) {
  discard();
  name_ = name;
  struct stat st {};
  const bool exists = ::stat(name.c_str(), &st) == 0;
  if (name.empty() || (exists && S_ISDIR(st.st_mode))) {
    errno = name.empty() ? ENOENT : EISDIR;  // the reason callers report
    return false;
  }
  direct_ = exists && !S_ISREG(st.st_mode);
  if (!direct_) {
    const int fd = makeTemporary(name, writtenName_);
    if (fd >= 0) {
      file_ = ::fdopen(fd, mode);
      if (!file_) {
        ::close(fd);
        std::remove(writtenName_.c_str());
      }
      return file_ != nullptr;
    }
    direct_ = true;
  }
  writtenName_ = name;
  file_ = std::fopen(name.c_str(), mode);
  return file_ != nullptr;
}

bool OutputFile::commit() {
  if (!file_) return false;
  const bool written = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  bool ok = written && closed;
  if (ok && !direct_) ok = std::rename(writtenName_.c_str(), name_.c_str()) == 0;
  if (!ok) removeWritten(writtenName_);
  writtenName_.clear();
  return ok;
}

void OutputFile::discard() {
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  removeWritten(writtenName_);
  writtenName_.clear();
}

}  // namespace cinelle
