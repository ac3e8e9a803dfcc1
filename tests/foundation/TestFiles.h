// Small helpers for tests that need real files.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace cinelle::test {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the build's temporary area, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "cinelle-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place with a unique suffix and creates the folder.
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  // Joins the parts with a slash; any subfolders in the name are not created.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void writeFile(const std::string& name, const Bytes& bytes) {
  // An existing file is truncated first.
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes readFile(const std::string& name) {
  // A missing file yields empty Bytes.
  std::ifstream in(name, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void append(Bytes& b, std::initializer_list<int> values) {
  // Each int keeps only its low 8 bits.
  for (int v : values) b.push_back(static_cast<uint8_t>(v));
}

}  // namespace cinelle::test
