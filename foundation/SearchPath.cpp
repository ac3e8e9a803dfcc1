/*
 * Finds where a movie's companion files are loaded from or saved to by trying a fixed list of
 * candidate paths in order and probing each with an open; it also gives the path helpers baseName
 * and replaceExt.
 */
#include "SearchPath.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ErrorList.h"
#include "FileInfo.h"
#include "Settings.h"

namespace cinelle {

std::string baseName(const std::string& name) {
  // Both kinds of separator count, so "a\b/c.idx" gives "c.idx".
  const auto sep = name.find_last_of("/\\");
  return sep == std::string::npos ? name : name.substr(sep + 1);
}

std::string replaceExt(const std::string& name, const std::string& ext) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return name;
  // The dot is kept: replaceExt("m.mpg", "idx") gives "m.idx".
  return name.substr(0, dot + 1) + ext;
}

namespace {

std::vector<std::string> candidates(const std::string& name, const std::string& registryPath) {
  std::vector<std::string> list;
  const std::string base = baseName(name);
  std::string path = registryPath;
  // The settings path is written with backslashes because readRegistryValue splits it at them.
  std::replace(path.begin(), path.end(), '/', '\\');
  if (auto data = readRegistryValue(path)) list.push_back(*data + "/" + base);
  list.push_back(name);
  list.push_back(base);
  list.push_back(tempFolder() + "/" + base);
  return list;
}

}  // namespace

namespace {

// Opens a candidate without blocking; a folder, FIFO or device is passed
// over without a message (it holds no file to load or replace).
FILE* openCandidate(const std::string& name, const char* mode) {
  const std::size_t errors = ErrorList::count();
  FILE* f = openRegularFile(name, mode);
  while (ErrorList::count() > errors) ErrorList::popLast();
  return f;
}

}  // namespace

std::string findLoadPath(const std::string& name, const std::string& registryPath) {
  for (const auto& c : candidates(name, registryPath)) {
    if (c.empty()) continue;
    if (FILE* f = openCandidate(c, "rb")) {
      std::fclose(f);
      return c;
    }
  }
  return {};
}

std::string findSavePath(const std::string& name, const std::string& registryPath) {
  for (const auto& c : candidates(name, registryPath)) {
    if (c.empty()) continue;
    struct stat st {};
    const bool existed = ::stat(c.c_str(), &st) == 0;
    // Append mode creates an absent file without truncating an existing one, so probing leaves
    // existing content as it was.
    FILE* f = openCandidate(c, "ab");
    if (!f) continue;
    std::fclose(f);
    // Remove only the empty file this probe created.
    if (!existed && ::stat(c.c_str(), &st) == 0 && st.st_size == 0) std::remove(c.c_str());
    return c;
  }
  return {};
}

}  // namespace cinelle
