#include "FileInfo.h"

#include <sys/stat.h>

#include <cstdio>

#include "ErrorList.h"

namespace cinelle {

bool checkRegularFile(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return true;
  if (S_ISDIR(st.st_mode))
    pushError("`" + name + "' is a folder, not a file.");
  else
    pushError("`" + name + "' is not a regular file.");
  return false;
}

bool isSameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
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
