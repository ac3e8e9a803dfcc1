#include "SearchPath.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Settings.h"

namespace cinelle {

std::string baseName(const std::string& name) {
  const auto sep = name.find_last_of("/\\");
  return sep == std::string::npos ? name : name.substr(sep + 1);
}

std::string replaceExt(const std::string& name, const std::string& ext) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return name;
  return name.substr(0, dot + 1) + ext;
}

namespace {

std::vector<std::string> candidates(const std::string& name, const std::string& registryPath) {
  std::vector<std::string> list;
  const std::string base = baseName(name);
  std::string path = registryPath;
  std::replace(path.begin(), path.end(), '/', '\\');
  if (auto data = readRegistryValue(path)) list.push_back(*data + "/" + base);
  list.push_back(name);
  list.push_back(base);
  list.push_back(tempFolder() + "/" + base);
  return list;
}

}  // namespace

std::string findLoadPath(const std::string& name, const std::string& registryPath) {
  for (const auto& c : candidates(name, registryPath)) {
    if (c.empty()) continue;
    if (FILE* f = std::fopen(c.c_str(), "rb")) {
      // A folder opens for reading too, but holds no file to load.
      struct stat st {};
      const bool folder = ::fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
      std::fclose(f);
      if (!folder) return c;
    }
  }
  return {};
}

std::string findSavePath(const std::string& name, const std::string& registryPath) {
  for (const auto& c : candidates(name, registryPath)) {
    if (c.empty()) continue;
    struct stat st {};
    const bool existed = ::stat(c.c_str(), &st) == 0;
    FILE* f = std::fopen(c.c_str(), "ab");
    if (!f) continue;
    std::fclose(f);
    // Remove only the empty file this probe created.
    if (!existed && ::stat(c.c_str(), &st) == 0 && st.st_size == 0) std::remove(c.c_str());
    return c;
  }
  return {};
}

}  // namespace cinelle
