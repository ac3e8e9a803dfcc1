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
// The one "is this an input?" check of every writer: true when output
// names the existing file input, by whatever spelling or link (both names
// lead to the same device and inode), so that writing output would destroy
// input. False when either does not exist: there is nothing to destroy.
bool overwritesInput(const std::string& output, const std::string& input);

}  // namespace cinelle
