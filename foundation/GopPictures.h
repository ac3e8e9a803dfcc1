// The picture headers of a GOP, read from the movie when asked for (the index
// keeps GOPs only), and the navigation that needs them: the I pictures before
// and after a frame, the frame at a file position.
#pragma once

#include <optional>
#include <vector>

#include "Demux.h"
#include "MovieIndex.h"

namespace cinelle {

// The headers of gop's pictures in stream order, read with r (which is left
// anywhere), each with its frame and the frames of its reference pictures:
// an I picture has none, a P picture the reference picture before it, a B
// picture the two around it (the leading B pictures of an open GOP lean on
// the frame before the GOP). Two field pictures of opposite parity with the
// same temporal reference are one frame: both are read, marked firstField
// and secondField, and both get the frame's references (a P field after an
// I field leans on the anchor frame before the frame, and on the first
// field). Reading stops once the GOP's frames are read, or at the first
// start code that cannot belong to the GOP. Only the GOP's
// position, frames and sequence are used, so readers of their own may call
// this at once on one index.
std::vector<PictureHeader> readGopPictures(const GOPHeader& gop, DemuxRdBitStream& r);

// The header of frame's picture, read through the index's reader; none when
// the index has no such picture.
std::optional<PictureHeader> pictureAt(MovieIndex& index, int frame);

// The frame of the first I picture at or after frame (in frame's GOP or the
// one after), or of the last one at or before it (frame's GOP or the one
// before); -1 when there is none.
int nextIFrame(MovieIndex& index, int frame);
int prevIFrame(MovieIndex& index, int frame);

// The frame of the first picture, from startFrame's GOP on, whose start code
// lies at or after target; -1 when none does.
int frameFromOffset(MovieIndex& index, StreamPos target, int startFrame);

}  // namespace cinelle
