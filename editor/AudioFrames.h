// MPEG-1 audio frame headers inside packet payloads: the length and duration
// of a frame from its header, and the chain of frames that a payload holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cinelle {

// Length in bytes of the MPEG-1 audio frame whose header starts at header
// (at least 4 bytes), or a value outside 1..2016 when it is none.
int audioFrameLength(const uint8_t* header);

// Duration of that frame in 90 kHz ticks (384 or 1152 samples at its
// sampling rate), or 0 when the header does not give one.
double audioFrameTicks(const uint8_t* header);

// True when a frame header (0xFF and five 1 bits) starts at p; n bytes
// are readable from p.
inline bool isAudioSync(const uint8_t* p, size_t n) {
  return n >= 2 && p[0] == 0xFF && (p[1] & 0xF8) == 0xF8;
}

// The headers of the frame chain of a payload, in order: from the first
// sync, frames are followed by their lengths; a sync that is not followed
// by another frame where its length says abandons the chain, and scanning
// resumes one byte after the chain's first header. The last header kept is
// the one at which the scan ended.
std::vector<size_t> audioFrameChain(const uint8_t* payload, size_t n);

}  // namespace cinelle
