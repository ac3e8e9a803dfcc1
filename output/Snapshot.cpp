#include "Snapshot.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>

#include "Decoder.h"
#include "ErrorList.h"
#include "OutputFile.h"
#include "TiffLibrary.h"

namespace cinelle {

namespace {

void cannotOpen(const std::string& fileName) {
  pushError("Cannot open `" + fileName + "' for writing.");
}

// ---- TIFF ----

void silentTiffHandler(const char*, const char*, va_list) {}

// libtiff reports through process-wide handlers that print to standard
// error; our own messages go to the ErrorList instead, so the library's are
// muted while a file is written.
class MutedTiffMessages {
 public:
  explicit MutedTiffMessages(const TiffLibrary& tiff)
      : tiff_(tiff),
        error_(tiff.setErrorHandler(silentTiffHandler)),
        warning_(tiff.setWarningHandler(silentTiffHandler)) {}
  ~MutedTiffMessages() {
    tiff_.setErrorHandler(error_);
    tiff_.setWarningHandler(warning_);
  }
  MutedTiffMessages(const MutedTiffMessages&) = delete;
  MutedTiffMessages& operator=(const MutedTiffMessages&) = delete;

 private:
  const TiffLibrary& tiff_;
  TIFFErrorHandler error_;
  TIFFErrorHandler warning_;
};

// ---- JPEG ----

// Library errors jump back to the writer instead of ending the process.
struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void onJpegError(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, manager->message);
  std::longjmp(manager->jump, 1);
}

void onJpegMessage(j_common_ptr) {}  // warnings and traces are not shown

// Compresses either interleaved RGB rows or, when frame is given, its raw
// 4:2:0 planes. A library error comes back to the setjmp below through
// longjmp; the output file, made before it, is discarded explicitly then.
int compressJpeg(const char* fileName, int width, int height, const uint8_t* rgb,
                 const YUVFrame* frame) {
  OutputFile out(fileName);
  if (!out.isOpen()) {
    cannotOpen(fileName);
    return -1;
  }
  std::FILE* file = out.handle();
  jpeg_compress_struct cinfo{};
  JpegErrorManager errors{};
  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = onJpegError;
  errors.pub.output_message = onJpegMessage;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&cinfo);
    out.discard();
    pushError(std::string("Cannot write `") + fileName + "': " + errors.message);
    return -1;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = frame ? JCS_YCbCr : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  if (frame) {
    cinfo.raw_data_in = TRUE;
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c) {
      cinfo.comp_info[c].h_samp_factor = 1;
      cinfo.comp_info[c].v_samp_factor = 1;
    }
  }
  jpeg_start_compress(&cinfo, TRUE);
  if (frame) {
    // One call takes 16 luminance rows and 8 rows of each chroma plane;
    // frame heights are multiples of 16.
    const int chromaWidth = frame->chromaWidth();
    JSAMPROW yRows[16], cbRows[8], crRows[8];
    JSAMPARRAY planes[3] = {yRows, cbRows, crRows};
    while (cinfo.next_scanline < cinfo.image_height) {
      const int top = static_cast<int>(cinfo.next_scanline);
      for (int i = 0; i < 16; ++i) yRows[i] = frame->y.get() + static_cast<size_t>(top + i) * width;
      for (int i = 0; i < 8; ++i) {
        const size_t offset = static_cast<size_t>(top / 2 + i) * chromaWidth;
        cbRows[i] = frame->cb.get() + offset;
        crRows[i] = frame->cr.get() + offset;
      }
      jpeg_write_raw_data(&cinfo, planes, 16);
    }
  } else {
    while (cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW row =
          const_cast<JSAMPROW>(rgb + static_cast<size_t>(cinfo.next_scanline) * width * 3);
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // A delayed write failure (a full disk) shows up only here.
  if (!out.commit()) {
    pushError(std::string("Cannot write `") + fileName + "'.");
    return -1;
  }
  return 0;
}

}  // namespace

int writeTIFF(const RGBImage& image, const std::string& fileName) {
  const TiffLibrary* tiff = tiffLibrary();
  if (!tiff) return -1;
  MutedTiffMessages muted(*tiff);
  // libtiff writes the file made for the output under its own handle.
  OutputFile out(fileName);
  TIFF* tif = out.isOpen() ? tiff->open(out.writtenName().c_str(), "w") : nullptr;
  if (!tif) {
    cannotOpen(fileName);
    return -1;
  }
  const int width = image.width;
  const int height = image.height;
  // The design's strip height (62 rows for 352 pixels); at least one row
  // for images wider than 21845 pixels.
  const int rowsPerStrip = std::max(1, 8192 / ((3 * width + 7) / 8));
  tiff->setField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  tiff->setField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  tiff->setField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  tiff->setField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  tiff->setField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  tiff->setField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  tiff->setField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  tiff->setField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  tiff->setField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rowsPerStrip));
  tiff->setField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  for (int r = 0; r < height; ++r) {
    auto* row = const_cast<uint8_t*>(image.pixels.get() + static_cast<size_t>(r) * width * 3);
    if (tiff->writeScanline(tif, row, static_cast<uint32_t>(r), 0) < 0) {
      pushError("Error writing row " + std::to_string(r));
      tiff->flush(tif);
      tiff->close(tif);
      return -1;
    }
  }
  // The last strip and the directory are written here.
  const bool flushed = tiff->flush(tif) != 0;
  tiff->close(tif);
  if (!flushed || !out.commit()) {
    pushError("Cannot write `" + fileName + "'.");
    return -1;
  }
  return 0;
}

int writeJPEG(const RGBImage& image, const std::string& fileName) {
  return compressJpeg(fileName.c_str(), image.width, image.height, image.pixels.get(), nullptr);
}

int writeJPEG(const YUVFrame& frame, const std::string& fileName) {
  return compressJpeg(fileName.c_str(), frame.width, frame.height, nullptr, &frame);
}

int snapshot(FrameDecoder& decoder, int frame, const std::string& fileName, std::string_view format,
             float zoom) {
  const YUVFrame* yuv = decoder.frame(frame);
  if (!yuv) {
    pushError("Invalid frame.");
    return -1;
  }
  const auto [shownWidth, shownHeight] = decoder.shownSize(frame, *yuv);
  if (!zoomFits(shownWidth, shownHeight, zoom)) {
    pushError("Invalid zoom.");
    return -1;
  }
  const bool tiff = format == "tiff";
  const bool whole = shownWidth == yuv->width && shownHeight == yuv->height;
  // JFIF planes are full range: a video-range picture goes through RGB.
  if (!tiff && zoom == 1.0f && whole && decoder.colourRange() == ColourRange::Full)
    return writeJPEG(*yuv, fileName);
  const RGBImage* image = decoder.rgbFrame(frame, zoom);
  if (!image) {
    pushError("Invalid frame.");
    return -1;
  }
  return tiff ? writeTIFF(*image, fileName) : writeJPEG(*image, fileName);
}

}  // namespace cinelle
