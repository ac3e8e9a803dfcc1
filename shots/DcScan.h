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

#include "MacroblockSyntax.h"
#include "VideoRecords.h"

namespace cinelle {

struct DcMacroblock {
  bool read = false;  // false: lost with a damaged slice (or never coded)
  bool skipped = false;
  bool intra = false;
  bool forward = false, backward = false;
  // Forward prediction from the first field of the same frame (a second
  // field's P macroblock that selects the field of the other parity).
  bool otherField = false;
  // Forward x, y, backward x, y in half pels of the picture's own lines (a
  // field picture's: field lines).
  int16_t vectors[4] = {0, 0, 0, 0};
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
  int mbWidth = 0, mbHeight = 0;  // the frame's coded size in macroblocks
  // MPEG-2: the picture's macroblock-layer coding (a field picture's grid
  // has half the frame's rows), and whether it is a frame's second field.
  bool mpeg2 = false;
  SliceCoding slice;
  bool secondField = false;

  static DcPictureCoding of(const PictureHeader& picture);
  // The picture's own grid: a field picture has half the frame's rows.
  int gridHeight() const { return mpeg2 ? slice.mbHeight : mbHeight; }
};

// The block means of a field-DCT macroblock: its blocks 0 and 2 (1 and 3)
// are the two fields of the macroblock's left (right) half, whose common
// mean stands for both 8x8 blocks of that half.
inline void foldFieldDct(int16_t dc[6]) {
  for (int b = 0; b < 2; ++b) {
    const int sum = dc[b] + dc[b + 2];
    dc[b] = dc[b + 2] = int16_t(sum >> 1);
  }
}

// The vectors of an MPEG-2 macroblock's prediction as the DC planes use
// them, one per direction: a frame picture's field prediction is the mean
// of its two field vectors (in frame lines, each moved by the line between
// the field it predicts and the field it selects), dual prime its
// same-parity vector, 16x8 prediction of a field picture the mean of its
// halves'. In a P field that is a frame's second field, a forward
// prediction from the other parity leans on the frame's first field.
void setDcMotion2(const SliceCoding& c, const MacroblockMotion& m, bool secondField,
                  DcMacroblock& out);

// Scans the coded bytes of one picture (from after its picture start code;
// `data` readable kBitBufferPadding bytes past size) into mbs, resized to
// mbWidth * mbHeight. Returns the number of macroblocks read (coded or
// skipped), each counted once however many slices cover it.
int scanDcPicture(const DcPictureCoding& coding, const uint8_t* data, size_t size,
                  std::vector<DcMacroblock>& mbs);

}  // namespace cinelle
