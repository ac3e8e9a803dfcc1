// What the scan that builds the movie index reads of each start code it
// meets, so that the codes found by several readers at once can be taken
// into the index in stream order as one reader would (MovieIndex::applyCode).
#pragma once

#include <memory>
#include <vector>

#include "Demux.h"
#include "ErrorList.h"
#include "VideoRecords.h"

namespace cinelle {

// What most codes (pictures) do not need, apart.
struct ScannedHeader {
  GOPHeader gop;                             // GOP headers: the fields read
  std::unique_ptr<SequenceHeader> sequence;  // sequence headers: the fields read
  std::vector<ErrorRecord> errors;           // pushed since the code before, oldest first
};

struct ScannedCode {
  int code = 0;
  int temporalReference = 0;  // pictures
  StreamPos pos = kNoPos;     // of the code byte
  std::unique_ptr<ScannedHeader> header;

  ScannedHeader& headers() {
    if (!header) header = std::make_unique<ScannedHeader>();
    return *header;
  }
};

// Reads what the index needs of the code the reader stands on (its code
// byte next) and leaves the reader where the one-reader scan leaves it.
// readPictures: a picture's temporal reference is read only once the
// stream had a sequence and a GOP header (the index counts no picture
// before them).
ScannedCode readCode(DemuxRdBitStream& r, int code, bool readPictures);

// Empties this thread's ErrorList, oldest record first.
std::vector<ErrorRecord> takeErrors();

}  // namespace cinelle
