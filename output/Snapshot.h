// Snapshots: one decoded frame saved as a JPEG or TIFF file.
//
// JPEG: baseline JFIF, quality 75, the library's default tables, 2x2
// luminance sampling. At zoom 1 with the decoder's full-range conversion the
// Y, Cb and Cr planes are written as they are (no colour conversion);
// otherwise the RGB image of the frame at that zoom is compressed.
// TIFF: LZW-compressed 8-bit RGB, contiguous samples, top row first,
// 8192 / ((3 * width + 7) / 8) rows per strip.
//
// Every function returns 0, or -1 after pushing an ErrorList record.
#pragma once

#include <string>
#include <string_view>

#include "Decoder.h"
#include "Image.h"

namespace cinelle {

int writeTIFF(const RGBImage& image, const std::string& fileName);
int writeJPEG(const RGBImage& image, const std::string& fileName);
int writeJPEG(const YUVFrame& frame, const std::string& fileName);

// Writes frame of the movie at zoom: TIFF when format is exactly "tiff",
// JPEG for any other word (from the planes at zoom 1 in full range, from RGB
// otherwise), in the decoder's colour range.
// "Invalid frame." when the frame cannot be decoded, "Invalid zoom." when
// the zoomed picture would be empty or too large; no file is touched then.
// The decoder keeps the RGB image made as its current image.
int snapshot(FrameDecoder& decoder, int frame, const std::string& fileName, std::string_view format,
             float zoom);

}  // namespace cinelle
