// Both walks of one picture's bytes, the decoder's macroblock records and the
// lean DC scan, compared: they must lose the same macroblocks and agree, for
// every other one, on its type, directions, vectors and the DC coefficients
// of its coded blocks (used by the corpus test and the DC scan fuzzer).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "BitBuffer.h"
#include "DcScan.h"
#include "Picture.h"

namespace cinelle::test {

struct WalkComparison {
  std::string mismatch;  // the first difference, empty when none
  int lost = 0;          // macroblocks both walks lost
};

// One macroblock of both walks; an empty string when they agree.
inline std::string compareMacroblock(const Macroblock& r, const DcMacroblock& d, int type,
                                     const int scale[4]) {
  if ((r.decoded || r.skipped) != d.read) return "read";
  if (!d.read) return "";
  // Only skipped B macroblocks take type fields (those of the macroblock
  // before them); the records of other skipped ones keep theirs.
  if (!r.skipped || type == kBPicture) {
    if (r.intra != d.intra) return "intra";
    if (!r.intra && (r.motionForward != d.forward || r.motionBackward != d.backward))
      return "directions";
  }
  for (int k = 0; k < 4; ++k)
    if (r.vectors[k] * scale[k] != d.vectors[k]) return "vector " + std::to_string(k);
  for (int b = 0; b < 6 && !r.skipped; ++b)
    if ((r.intra || (r.codedBlockPattern & (32 >> b))) && r.blocks[b].coefficients[0] != d.dc[b])
      return "DC of block " + std::to_string(b);
  return "";
}

// Both walks of bytes (without padding), a picture coded as `like`.
inline WalkComparison compareWalks(const PictureHeader& like, std::vector<uint8_t> bytes) {
  const size_t size = bytes.size();
  bytes.resize(size + kBitBufferPadding, 0);
  PictureHeader p;
  p.type = like.type;
  p.sequence = like.sequence;
  p.fullPelForward = like.fullPelForward;
  p.forwardFCode = like.forwardFCode;
  p.forwardRSize = like.forwardRSize;
  p.forwardF = like.forwardF;
  p.fullPelBackward = like.fullPelBackward;
  p.backwardFCode = like.backwardFCode;
  p.backwardRSize = like.backwardRSize;
  p.backwardF = like.backwardF;
  parsePicture(p, bytes.data(), size);
  const PictureState* records = pictureState(p);
  std::vector<DcMacroblock> mbs;
  const int read = scanDcPicture(DcPictureCoding::of(like), bytes.data(), size, mbs);
  WalkComparison c;
  if (size_t(records->mbCount) != mbs.size()) return {"macroblock count", 0};
  const int scale[4] = {like.fullPelForward ? 2 : 1, like.fullPelForward ? 2 : 1,
                        like.fullPelBackward ? 2 : 1, like.fullPelBackward ? 2 : 1};
  for (size_t a = 0; a < mbs.size(); ++a) {
    const std::string m = compareMacroblock(records->macroblocks[a], mbs[a], like.type, scale);
    if (!m.empty()) return {"macroblock " + std::to_string(a) + ": " + m, c.lost};
    c.lost += !mbs[a].read;
  }
  if (read != int(mbs.size()) - c.lost) c.mismatch = "count of macroblocks read";
  return c;
}

}  // namespace cinelle::test
