// "-" on the command line: standard input for a movie, standard output for
// an output. A movie is read more than once (its index, then its pictures),
// so standard input is first copied whole into a temporary file; an output
// is written to a temporary file and copied to standard output once it is
// complete, so writers that seek work unchanged.
#pragma once

#include <string>

namespace cinelle::cli {

// When path is "-": copies standard input into a temporary file (removed at
// exit) and answers its name; prints the reason and answers "" when that
// fails. Any other path is answered as it is.
std::string movieInput(const std::string& path);

// An output named "-": the name to write to instead, and the copy to
// standard output after.
class StandardOutputFile {
 public:
  // Replaces "-" in name by a temporary file's name; other names stay.
  explicit StandardOutputFile(std::string& name);
  ~StandardOutputFile();
  StandardOutputFile(const StandardOutputFile&) = delete;
  StandardOutputFile& operator=(const StandardOutputFile&) = delete;
  bool active() const { return !temporary_.empty(); }
  // Copies the written file to standard output; false (reason printed)
  // when it cannot be read or standard output takes it not whole.
  bool deliver();

 private:
  std::string temporary_;
};

// Flushes standard output; false (reason printed) when what was written to
// it did not all arrive (a full disk, a closed pipe).
bool flushStandardOutput();

}  // namespace cinelle::cli
