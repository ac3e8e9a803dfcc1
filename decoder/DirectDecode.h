// Decoding a picture straight from its coded bytes into its frame: each
// macroblock's header is read, its prediction made, and each block's
// coefficients are read into one reused buffer and inverse transformed into
// the frame at once, with no macroblock records. The result is the one
// reconstruction from the records (Reconstruct.h) gives, byte for byte:
// both read the same bits through the same functions (MacroblockSyntax.h)
// and draw with the same pixel functions (MacroblockPixels.h); pictures
// whose slices are damaged or overlap are left to the records, which have
// the rules for those.
#pragma once

#include "Picture.h"

namespace cinelle {

// Decodes an I, P or B picture whose state holds its coded bytes into the
// state's frame (allocated when missing); a reference may be nullptr or
// unusable (Reconstruct.h). False, with the frame's content undefined, when
// the picture is damaged beyond a regular run of slices.
bool decodePictureDirect(const PictureHeader& picture, PictureState& state, const YUVFrame* forward,
                         const YUVFrame* backward);

// The frame of a picture: from its records when something has read them,
// else decoded directly, and from the records when direct decoding gives up.
// True when it was decoded directly.
bool decodePicture(PictureHeader& picture, const YUVFrame* forward, const YUVFrame* backward);

}  // namespace cinelle
