// Facts about named files that readers and writers check before they
// touch them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace cinelle {

// True when name is a regular file. Otherwise pushes "`NAME' is a folder,
// not a file." or "`NAME' is not a regular file." and returns false; a name
// that does not exist is left to the open that follows.
bool checkRegularFile(const std::string& name);

// Opens name for reading ("rb") or appending ("ab") without ever blocking
// on a FIFO or a device: the file is opened non-blocking and refused unless
// it is a regular file ("`NAME' is a folder, not a file." or "`NAME' is not
// a regular file." pushed). nullptr also when it cannot be opened (nothing
// pushed then: the caller names the failure).
std::FILE* openRegularFile(const std::string& name, const char* mode = "rb");

// Which file a name leads to, by device and inode: two names are the same
// file exactly when their identities are equal, whatever their spellings,
// links or the working folder at the time of the question.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> fileIdentity(const std::string& name);
std::optional<FileIdentity> fileIdentity(std::FILE* file);
// True when name exists and is the file of identity.
bool isFile(const std::string& name, const std::optional<FileIdentity>& identity);

// Size of an open file in bytes now, or -1.
int64_t openFileSize(std::FILE* file);
// Size of a regular file in bytes, or -1 (no such file, or not a regular one).
int64_t fileSize(const std::string& name);
// The one "is this an input?" check of every writer: true when output
// names the existing file input, by whatever spelling or link (both names
// lead to the same device and inode), so that writing output would destroy
// input. False when either does not exist: there is nothing to destroy.
bool overwritesInput(const std::string& output, const std::string& input);

}  // namespace cinelle
