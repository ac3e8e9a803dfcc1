#include "OutputFile.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace cinelle {
namespace {

// Our temporaries are named ".BASE.cinelle-XXXXXX": only names of that form
// are ever swept.
constexpr char kTag[] = ".cinelle-";
constexpr int kStaleSeconds = 24 * 60 * 60;

// The temporaries being written, readable from a signal handler: a slot is
// in use while its flag is set.
constexpr int kLiveSlots = 64;
char liveNames[kLiveSlots][PATH_MAX];
volatile std::sig_atomic_t liveUsed[kLiveSlots];
std::mutex liveMutex;

void addLive(const std::string& name) {
  if (name.size() >= PATH_MAX) return;
  std::lock_guard<std::mutex> lock(liveMutex);
  for (int i = 0; i < kLiveSlots; ++i)
    if (!liveUsed[i]) {
      std::memcpy(liveNames[i], name.c_str(), name.size() + 1);
      liveUsed[i] = 1;
      return;
    }
}

void dropLive(const std::string& name) {
  std::lock_guard<std::mutex> lock(liveMutex);
  for (int i = 0; i < kLiveSlots; ++i)
    if (liveUsed[i] && name == liveNames[i]) {
      liveUsed[i] = 0;
      return;
    }
}

// Async-signal-safe: unlink only.
void removeLive() {
  for (int i = 0; i < kLiveSlots; ++i)
    if (liveUsed[i]) {
      ::unlink(liveNames[i]);
      liveUsed[i] = 0;
    }
}

void onSignal(int signal) {
  removeLive();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Removes temporaries of ours in folder that a process which ended before
// its commit left behind a day or more ago.
void sweepStale(const std::string& folder) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    const auto tag = name.rfind(kTag);
    if (name[0] != '.' || tag == std::string::npos || tag == 0 ||
        name.size() != tag + sizeof kTag - 1 + 6)
      continue;
    const std::string path = folder + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        now - st.st_mtime >= kStaleSeconds)
      ::unlink(path.c_str());
  }
  ::closedir(dir);
}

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
  sweepStale(folder);
  std::string pattern = folder + "." + base + kTag + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) return -1;
  ::fchmod(fd, newFileMode());
  temporary.assign(buffer.data());
  addLive(temporary);
  return fd;
}

// Removes what a failed or dropped output wrote; a device written directly
// has nothing to remove.
void removeWritten(const std::string& name) {
  dropLive(name);
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(name.c_str());
}

}  // namespace

void removeTemporariesAtExit() {
  static const bool installed = [] {
    std::atexit(removeLive);
    for (int signal : {SIGINT, SIGTERM}) {
      struct sigaction old {};
      if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
        std::signal(signal, onSignal);
    }
    return true;
  }();
  (void)installed;
}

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
  if (ok && !direct_) dropLive(writtenName_);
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
