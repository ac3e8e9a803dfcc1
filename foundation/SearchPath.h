// The search path for a movie's companion files (index files, shots files):
// the data folder named by a settings value, the name itself, its base name
// in the current folder, and the temporary folder.
#pragma once

#include <string>

namespace cinelle {

// The first candidate that is a regular file and opens for reading, or "".
std::string findLoadPath(const std::string& name, const std::string& registryPath);
// The first candidate that can be written (absent, or a regular file), or "".
std::string findSavePath(const std::string& name, const std::string& registryPath);
// The last path component of name.
std::string baseName(const std::string& name);
// Name up to and including its last ".", followed by ext; unchanged when
// the name holds no ".".
std::string replaceExt(const std::string& name, const std::string& ext);

}  // namespace cinelle
