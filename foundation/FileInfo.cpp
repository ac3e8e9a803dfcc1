#include "FileInfo.h"

#include <sys/stat.h>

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
  struct stat so {
  }, si{};
  return ::stat(output.c_str(), &so) == 0 && ::stat(input.c_str(), &si) == 0 &&
         so.st_dev == si.st_dev && so.st_ino == si.st_ino;
}

int64_t fileSize(const std::string& name) {
  FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return -1;
  int64_t size = -1;
  if (::fseeko(f, 0, SEEK_END) == 0) size = ::ftello(f);
  std::fclose(f);
  return size;
}

}  // namespace cinelle
