#include "IndexPlace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "FileInfo.h"
#include "IndexFile.h"
#include "SearchPath.h"
#include "Settings.h"

namespace cinelle {
namespace {

// What the first bytes of an existing file say about it.
struct IndexHead {
  bool ours = false;                 // an index file of either variant, or the headless form
  std::optional<int64_t> movieSize;  // the size of the movie it was made for, when it records one
};

uint64_t bigEndian(const unsigned char* bytes, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | bytes[i];
  return v;
}

IndexHead readHead(const std::string& path) {
  IndexHead head;
  // Non-blocking, and only a regular file: a FIFO at the name is never waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return head;
  struct stat st {};
  unsigned char b[16] = {};
  const ssize_t got =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::read(fd, b, sizeof b) : ssize_t(-1);
  ::close(fd);
  if (got < 4) return head;
  const size_t n = size_t(got);
  const uint64_t magic = bigEndian(b, 4);
  if (magic == 0x49445800u && n >= 8) {  // variant 1: "IDX" 00, 32-bit size
    head.ours = true;
    head.movieSize = static_cast<int64_t>(static_cast<int32_t>(bigEndian(b + 4, 4)));
  } else if (magic == 0x49445802u && n >= 16 && bigEndian(b + 4, 4) == 0x1B9u) {
    head.ours = true;  // variant 2: "IDX" 02, an end code, 64-bit size
    head.movieSize = static_cast<int64_t>(bigEndian(b + 8, 8));
  } else if (magic == 0x1B3u) {
    head.ours = true;  // the headless form opens on its sequence list
  }
  return head;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string folderOf(const std::string& name) {
  const auto sep = name.find_last_of('/');
  if (sep == std::string::npos) return ".";
  return sep == 0 ? "/" : name.substr(0, sep);
}

// Whether another regular file beside the movie shares the index file's
// name up to its "idx" (x.mpg and x.m1v share x.idx) and, when size is
// given, has that size.
bool sameStemSibling(const std::string& movieName, const std::optional<int64_t>& size) {
  const std::string idx = indexFileName(movieName);
  const std::string stem = baseName(idx.substr(0, idx.size() - 3));
  const std::string folder = folderOf(movieName);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (found || name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0 ||
        name.find('.', stem.size()) != std::string::npos || name == baseName(idx) ||
        name == baseName(movieName))
      continue;
    struct stat st {};
    const std::string other = folder + "/" + name;
    if (::stat(other.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    found = !size || st.st_size == *size;
  }
  ::closedir(dir);
  return found;
}

// Whether the existing file at place may be loaded as, or replaced by, the
// movie's index: ours, not the movie itself, and not made for another
// movie. Beside the movie, an index recording another size belongs to a
// same-stem movie of that size when there is one (else it is this movie's,
// out of date); elsewhere the size must match.
bool belongsToMovie(const std::string& place, const std::string& movieName, bool beside) {
  if (overwritesInput(place, movieName)) return false;
  const IndexHead head = readHead(place);
  if (!head.ours) return false;
  if (!head.movieSize) return !beside || !sameStemSibling(movieName, std::nullopt);
  if (*head.movieSize == fileSize(movieName)) return true;
  return beside && !sameStemSibling(movieName, head.movieSize);
}

struct Place {
  std::string path;
  bool beside;  // in the movie's own folder
};

// The search path's places for the index file's name, the data folder first.
std::vector<Place> places(const std::string& movieName, const std::string& registryPath) {
  const std::string idx = indexFileName(movieName);
  std::vector<Place> list;
  std::string key = registryPath;
  for (char& c : key)
    if (c == '/') c = '\\';
  if (auto data = readRegistryValue(key); data && !data->empty())
    list.push_back({*data + "/" + baseName(idx), false});
  list.push_back({idx, true});
  return list;
}

bool writable(const std::string& path) {
  if (exists(path)) return ::access(path.c_str(), W_OK) == 0;
  return ::access(folderOf(path).c_str(), W_OK | X_OK) == 0;
}

uint64_t fnv1a(const std::string& text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

bool makeFolders(const std::string& folder) {
  for (size_t sep = folder.find('/', 1);; sep = folder.find('/', sep + 1)) {
    const std::string part = sep == std::string::npos ? folder : folder.substr(0, sep);
    if (::mkdir(part.c_str(), 0700) != 0 && !exists(part)) return false;
    if (sep == std::string::npos) return true;
  }
}

std::string cacheFolder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/cinelle-pro";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.cache/cinelle-pro";
  return {};
}

}  // namespace

std::string indexCachePath(const std::string& movieName) {
  const std::string folder = cacheFolder();
  struct stat st {};
  if (folder.empty() || ::stat(movieName.c_str(), &st) != 0) return {};
  char* real = ::realpath(movieName.c_str(), nullptr);
  const std::string full = real ? real : movieName;
  std::free(real);
  const std::string key = full + '\n' + std::to_string(st.st_size) + '\n' +
                          std::to_string(st.st_mtim.tv_sec) + '.' +
                          std::to_string(st.st_mtim.tv_nsec);
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(key)));
  return folder + "/" + baseName(movieName) + "-" + hash + ".idx";
}

std::string indexLoadPath(const std::string& movieName, const std::string& registryPath) {
  for (const Place& p : places(movieName, registryPath))
    if (exists(p.path) && belongsToMovie(p.path, movieName, p.beside)) return p.path;
  const std::string cached = indexCachePath(movieName);
  if (!cached.empty() && exists(cached) && readHead(cached).ours) return cached;
  return {};
}

std::string indexSavePath(const std::string& movieName, const std::string& registryPath) {
  for (const Place& p : places(movieName, registryPath)) {
    if (!writable(p.path)) continue;
    if (!exists(p.path) || belongsToMovie(p.path, movieName, p.beside)) return p.path;
  }
  const std::string cached = indexCachePath(movieName);
  if (cached.empty() || !makeFolders(folderOf(cached))) return {};
  if (exists(cached) && !readHead(cached).ours) return {};
  return writable(cached) ? cached : std::string();
}

}  // namespace cinelle
