// Video-CD track files: the MPEG stream of a RIFF CDXA ".dat" file (raw
// Mode 2 sectors of 2352 bytes after a 44-byte header) copied into a plain
// MPEG file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace cinelle {

inline constexpr long kCdxaHeaderSize = 44;
inline constexpr long kRawSectorSize = 2352;
inline constexpr long kSectorHeaderSize = 24;  // sync, header, subheader
inline constexpr long kSectorDataSize = 2324;  // Form 2 user data
inline constexpr int kSubmodeOffset = 18;

// A sector carries MPEG data when its submode has the real-time and Form 2
// bits and at least one of the video, audio and data bits, and neither the
// end-of-file nor the trigger bit.
constexpr bool isMpegSector(uint8_t submode) { return (submode & 0xF0) == 0x60 && (submode & 0x07) != 0; }

// Called with the input file position reached after an MPEG sector; a
// non-zero answer stops the conversion.
using VcdProgress = std::function<int(long long)>;

// Copies the user data of every MPEG sector of input into output, calling
// progress whenever more than frequency bytes were read since the last
// call. Returns an empty string on success, otherwise the message for the
// user: the input cannot be opened or read or is not a CDXA file, the output
// cannot be written, or both names denote the same file. No output file is
// created when the input is refused.
std::string convertVcd(const std::string& input, const std::string& output, long long frequency,
                       const VcdProgress& progress);

}  // namespace cinelle
