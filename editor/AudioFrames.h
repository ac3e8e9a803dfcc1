// Audio frame headers inside packet payloads (MPEG audio, and the AC-3 and
// LPCM of DVD program streams): the length and duration of a frame from its header,
// and the chain of frames that a payload holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cinelle {

enum class AudioCoding { Mpeg, Ac3, Lpcm };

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

// Length in bytes of the AC-3 sync frame whose header starts at header (at
// least 5 bytes), 0 when it is none; its duration is 1536 samples.
int ac3FrameLength(const uint8_t* header);
double ac3FrameTicks(const uint8_t* header);
inline bool isAc3Sync(const uint8_t* p, size_t n) { return n >= 2 && p[0] == 0x0B && p[1] == 0x77; }

// DVD LPCM in private stream 1: its 7-byte substream header (id, frame
// count, first access unit pointer, emphasis and frame number, sample size,
// rate and channels, dynamic range) comes before frames of 1/600 s each;
// the frame length in bytes from that header, 0 for a reserved sample size.
inline constexpr double kLpcmFrameTicks = 150.0;
int lpcmFrameLength(const uint8_t* header);

// The duration of the frame at header in the given coding.
double frameTicks(const uint8_t* header, AudioCoding coding);

// The headers of the frame chain of a payload, in order: from the first
// sync, frames are followed by their lengths; a sync that is not followed
// by another frame where its length says abandons the chain, and scanning
// resumes one byte after the chain's first header. The last header kept is
// the one at which the scan ended.
std::vector<size_t> audioFrameChain(const uint8_t* payload, size_t n,
                                    AudioCoding coding = AudioCoding::Mpeg);

}  // namespace cinelle
