// Facts about named files that readers and writers check before they
// touch them.
#pragma once

#include <cstdint>
#include <string>

namespace cinelle {

// True when name is a regular file. Otherwise pushes "`NAME' is a folder,
// not a file." or "`NAME' is not a regular file." and returns false; a name
// that does not exist is left to the open that follows.
bool checkRegularFile(const std::string& name);

// Size of a file in bytes, or -1 when it cannot be opened.
int64_t fileSize(const std::string& name);
// Whether both names denote the same existing file (same device and inode),
// so that writing one would overwrite the other.
bool isSameFile(const std::string& a, const std::string& b);

}  // namespace cinelle
