// A lean reading of a picture's macroblock layer for shot detection: per
// macroblock only its prediction flags, its motion vectors and the mean
// (DC) of each of its six blocks. The AC coefficients are passed over
// without being dequantised or stored, which makes this several times
// cheaper than the decoder's full parse. Damaged slices are abandoned and
// their macroblocks left unread; scanning goes on at the next slice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "VideoRecords.h"

namespace cinelle {

struct DcMacroblock {
  bool read = false;  // false: lost with a damaged slice (or never coded)
  bool skipped = false;
  bool intra = false;
  bool forward = false, backward = false;
  int16_t vectors[4] = {0, 0, 0, 0};  // forward x, y, backward x, y in half pels
  // In eighths of a grey level: intra, the block mean (0..255 * 8);
  // otherwise the residual's mean (its dequantised DC coefficient), which
  // the planes round to whole grey levels.
  int16_t dc[6] = {0, 0, 0, 0, 0, 0};
};

// What the scan needs to know of a picture besides its bytes.
struct DcPictureCoding {
  int type = kUnknownPicture;
  int forwardF = 1, forwardRSize = 0, backwardF = 1, backwardRSize = 0;
  bool fullPelForward = false, fullPelBackward = false;
  int nonIntraWeight = 16;  // the non-intra matrix entry of the DC coefficient
  int mbWidth = 0, mbHeight = 0;

  static DcPictureCoding of(const PictureHeader& picture);
};

// Scans the coded bytes of one picture (from after its picture start code;
// `data` readable kBitBufferPadding bytes past size) into mbs, resized to
// mbWidth * mbHeight. Returns the number of macroblocks read (coded or
// skipped), each counted once however many slices cover it.
int scanDcPicture(const DcPictureCoding& coding, const uint8_t* data, size_t size,
                  std::vector<DcMacroblock>& mbs);

}  // namespace cinelle
