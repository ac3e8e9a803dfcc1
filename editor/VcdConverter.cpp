/*
 * Copies the MPEG user data of a RIFF CDXA Video-CD file into a plain output file. convertVcd
 * first checks the "RIFF" and "CDXAfmt " signatures and refuses an output that names the input,
 * and only then opens the output. It then walks the raw sectors that follow the header, and each
 * sector's submode byte decides whether its Form 2 user data is copied or the whole sector is
 * passed over. The output is committed only after the sector loop ends.
 */
#include "VcdConverter.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "BitStream.h"
#include "ErrorList.h"
#include "FileInfo.h"
#include "OutputFile.h"

namespace cinelle {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

std::string convertVcd(const std::string& input, const std::string& output, long long frequency,
                       const VcdProgress& progress) {
  // A device or FIFO could block or never end.
  const std::size_t errors = ErrorList::count();
  File in(openRegularFile(input));
  // An error record pushed by the open (the count grew) is taken off the list and its message
  // returned; only without one is the generic message used.
  if (!in && ErrorList::count() > errors) return ErrorList::popLast().message;
  if (!in) return "Cannot open input file for reading";
  char riff[4], form[8];
  // The four bytes between the signatures are not checked; the seek passes over them so that
  // "CDXAfmt " is compared at offset 8.
  if (std::fread(riff, 1, 4, in.get()) != 4 || std::fseek(in.get(), 8, SEEK_SET) != 0 ||
      std::fread(form, 1, 8, in.get()) != 8)
    return "Cannot read from input file";
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(form, "CDXAfmt ", 8) != 0)
    return "Input file does not start with a VCD header";
  if (overwritesInput(output, input)) return "Output file is the same as the input file";
  OutputFile out(output);
  if (!out.isOpen()) return "Cannot open output file for writing";

  // Sectors start after the 44-byte header. An MPEG sector is read as 24 header bytes and 2324
  // data bytes and then 4 skipped bytes; any other sector is read as 24 header bytes and then 2328
  // skipped bytes.
  if (std::fseek(in.get(), kCdxaHeaderSize, SEEK_SET) != 0) return "Cannot read from input file";
  long long lastReported = 0;
  uint8_t header[kSectorHeaderSize];
  uint8_t data[kSectorDataSize];
  for (;;) {
    if (std::fread(header, 1, sizeof header, in.get()) != sizeof header) break;
    if (isMpegSector(header[kSubmodeOffset])) {
      const size_t got = std::fread(data, 1, sizeof data, in.get());
      if (got > 0 && std::fwrite(data, 1, got, out.handle()) != got)
        return "Cannot write to output file";
      // A short final read still has its bytes copied before the loop ends.
      if (got < sizeof data) break;
      if (std::fseek(in.get(), kRawSectorSize - kSectorHeaderSize - kSectorDataSize, SEEK_CUR) != 0)
        break;
      // Progress counts input bytes, so that a bar over the input size ends
      // at its end.
      const long long position = std::ftell(in.get());
      if (position - lastReported > frequency) {
        // A non-zero answer ends the loop, but the copy made so far is still committed below.
        if (progress && progress(position) != 0) break;
        lastReported = position;
      }
    } else if (std::fseek(in.get(), kRawSectorSize - kSectorHeaderSize, SEEK_CUR) != 0) {
      break;
    }
    // fseek past the end succeeds; the next header read then finds nothing.
  }
  if (!out.commit()) return "Cannot write to output file";
  return {};
}

}  // namespace cinelle
