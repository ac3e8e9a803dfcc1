// A file written whole or not at all. The bytes go to a temporary file in
// the destination's folder, which replaces the destination only when every
// write and the close succeeded; a full disk or a failed close leaves the
// destination as it was and no partial file behind. A destination that is
// not a regular file (a device such as /dev/null, a FIFO) is written
// directly, and so is one whose folder admits no new file.
//
//   OutputFile out("shots.txt");
//   if (!out.isOpen()) ...              // cannot be created
//   std::fputs(text, out.handle());
//   if (!out.commit()) ...              // nothing was written
#pragma once

#include <cstdio>
#include <string>

namespace cinelle {

// Temporary files of outputs still being written are removed when the
// process ends before they are committed: at exit() (a script's `exit` from
// a progress callback) and on SIGINT or SIGTERM, whose default action
// follows. Installs the handlers once; a signal the process ignores or
// handles itself is left alone.
void removeTemporariesAtExit();

class OutputFile {
 public:
  OutputFile() = default;
  // Opens a temporary file for name with an fopen mode ("wb", "wb+", "w").
  explicit OutputFile(const std::string& name, const char* mode = "wb") { open(name, mode); }
  // Discards what was written unless commit() succeeded.
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool open(const std::string& name, const char* mode = "wb");
  bool isOpen() const { return file_ != nullptr; }
  std::FILE* handle() const { return file_; }
  const std::string& name() const { return name_; }
  // The file the bytes go to until commit(): the temporary file, or the
  // destination itself when it is written directly.
  const std::string& writtenName() const { return writtenName_; }

  // Flushes, checks that every write succeeded, closes and moves the file
  // into place. False on any failure: the temporary file is removed then.
  bool commit();
  // Closes and removes what was written.
  void discard();

 private:
  std::FILE* file_ = nullptr;
  std::string name_;
  std::string writtenName_;
  bool direct_ = false;
};

}  // namespace cinelle
