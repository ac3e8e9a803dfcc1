/*
 * Answers questions about files through stat and fstat: whether a name is a regular file, which
 * device and inode it leads to, and its size. Opens files so that a FIFO or device is refused
 * before a read could block, and compares identities so a writer can tell its output from its
 * input.
 */
#include "FileInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "ErrorList.h"

namespace cinelle {

bool checkRegularFile(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return true;
  if (S_ISDIR(st.st_mode))
    pushSystemError("`" + name + "' is a folder, not a file.", name, EISDIR);
  else
    pushFileError("`" + name + "' is not a regular file.", name, "not a regular file");
  return false;
}

bool overwritesInput(const std::string& output, const std::string& input) {
  const auto in = fileIdentity(input);
  return in && isFile(output, in);
}

std::FILE* openRegularFile(const std::string& name, const char* mode) {
  const bool append = mode[0] == 'a';
  // O_NONBLOCK lets opening a FIFO with no writer return at once instead of waiting; it is cleared
  // again once fstat has shown a regular file.
  const int flags = (append ? O_WRONLY | O_CREAT | O_APPEND : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
  const int fd = ::open(name.c_str(), flags, 0666);
  if (fd < 0) {
    // A folder cannot be opened for writing; say what it is.
    if (errno == EISDIR) checkRegularFile(name);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // When fstat fails st stays zeroed, so S_ISDIR is false and the not-a-regular-file message is
    // pushed.
    if (S_ISDIR(st.st_mode))
      pushSystemError("`" + name + "' is a folder, not a file.", name, EISDIR);
    else
      pushFileError("`" + name + "' is not a regular file.", name, "not a regular file");
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, mode);
  // If fdopen fails the descriptor is still ours to close; on success the FILE owns it.
  if (!file) ::close(fd);
  return file;
}

std::optional<FileIdentity> fileIdentity(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

std::optional<FileIdentity> fileIdentity(std::FILE* file) {
  struct stat st {};
  if (!file || ::fstat(::fileno(file), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

bool isFile(const std::string& name, const std::optional<FileIdentity>& identity) {
  // Without an identity the name is never looked up and the answer is false.
  const auto found = identity ? fileIdentity(name) : std::nullopt;
  return found && *found == *identity;
}

int64_t openFileSize(std::FILE* file) {
  struct stat st {};
  return file && ::fstat(::fileno(file), &st) == 0 ? int64_t(st.st_size) : -1;
}

int64_t fileSize(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : -1;
}

}  // namespace cinelle
