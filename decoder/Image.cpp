/*
 * Turns decoded 4:2:0 frames into interleaved RGB images and resamples them. YUVFrame takes its
 * three planes from a mutex-guarded pool and hands them back when destroyed, so a new frame may
 * start with an old frame's bytes. The RGBImage constructors convert at the frame's own size
 * through convertFrom, may copy out the top-left part, and then call scaleImage to reach the
 * zoomed size. convertFrom walks pairs of rows, using the dispatched convertRows kernel for full
 * range and a local table loop for video range. scaleImage copies equal sizes, handles
 * whole-number factors directly, and otherwise runs horizontalPass into a 32-bit temporary and
 * then verticalPass.
 */
#include "Image.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "Kernels.h"

namespace cinelle {

namespace {

inline uint8_t saturate(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

inline uint8_t toByte(double v) {
  // The negated test also sends NaN to 0; values in between are truncated, so 254.9 becomes 254.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return uint8_t(v);
}

// Horizontal pass of the general resampler: source rows into a dw x sh
// temporary of 32-bit weighted values. Returns the scale factor the
// vertical pass applies.
float horizontalPass(const uint8_t* src, int sw, int sh, uint32_t* tmp, int dw, int bpp,
                     int algorithm) {
  if (sw < dw) {
    // Enlarging maps the first and last destination samples onto the first and last source ones;
    // dw > sw >= 1 here, so dw - 1 is never zero. For example, sw = 3 and dw = 5 give r = 0.5.
    const float r = float(double(sw - 1) / double(dw - 1));
    for (int y = 0; y < sh; ++y) {
      const uint8_t* s = src + size_t(y) * sw * bpp;
      uint32_t* t = tmp + size_t(y) * dw * bpp;
      for (int x = 0; x < dw; ++x) {
        if (algorithm == 0) {
          int i = int(double(x) * r + 0.5);
          if (i > sw - 1) i = sw - 1;
          for (int c = 0; c < bpp; ++c) t[x * bpp + c] = s[i * bpp + c];
        } else {
          const double p = double(x) * r;
          int i = int(p);
          // Fraction toward the next sample in 1/256 steps, so each value carries a factor 256: x
          // = 3 with r = 0.5 gives i = 1 and f = 128, an equal mix of samples 1 and 2.
          int f = int((p - i) * 256);
          // The last source sample has no right neighbour; putting weight 256 on it keeps the read
          // inside the row.
          if (i >= sw - 1) {
            i = sw - 1;
            f = 0;
          }
          for (int c = 0; c < bpp; ++c)
            t[x * bpp + c] = f == 0 ? uint32_t(s[i * bpp + c]) * 256
                                    : uint32_t(s[i * bpp + c]) * uint32_t(256 - f) +
                                          uint32_t(s[(i + 1) * bpp + c]) * uint32_t(f);
        }
      }
    }
    return algorithm == 0 ? 1.0f : 1.0f / 256.0f;
  }
  // Reducing or keeping the width: r source samples per destination sample, e.g. sw = 5 and dw = 2
  // give 2.5.
  const float r = float(double(sw) / double(dw));
  for (int y = 0; y < sh; ++y) {
    const uint8_t* s = src + size_t(y) * sw * bpp;
    uint32_t* t = tmp + size_t(y) * dw * bpp;
    if (algorithm == 0) {
      for (int x = 0; x < dw; ++x) {
        int i = int(double(x) * r);
        if (i > sw - 1) i = sw - 1;
        for (int c = 0; c < bpp; ++c) t[x * bpp + c] = s[i * bpp + c];
      }
      continue;
    }
    // Area averaging as a sliding window: pos is the right edge of the current output in source
    // units and next the right edge of source sample si. Whole samples inside the window add 256
    // times their value to acc, while the sample straddling the edge gives frac/256 of itself now
    // and the rest to the next output. With r = 2.5, t[0] = 256*s0 + 256*s1 + 128*s2 and t[1] =
    // 128*s2 + 256*s3 + 256*s4.
    for (int c = 0; c < bpp; ++c) {
      uint64_t acc = 0;
      double pos = 0.0;
      double next = 1.0;
      int si = 0;
      for (int x = 0; x < dw; ++x) {
        pos += r;
        while (next < pos) {
          if (si < sw) acc += uint64_t(s[si * bpp + c]) * 256;
          ++si;
          next += 1.0;
        }
        // Once every source sample is used up, the output takes only what acc holds, and nothing
        // past the row is read.
        if (si >= sw) {
          t[x * bpp + c] = uint32_t(acc);
          acc = 0;
          continue;
        }
        const float frac = float((pos - (next - 1.0)) * 256.0);
        const uint32_t v = s[si * bpp + c];
        // part is truncated toward zero and acc keeps exactly the remainder, so no weight is lost
        // between outputs.
        const uint64_t part = uint64_t(double(v) * double(frac));
        t[x * bpp + c] = uint32_t(part + acc);
        acc = uint64_t(v) * 256 - part;
        ++si;
        next += 1.0;
      }
    }
  }
  // Each output sums about r samples weighted 256, so 1 / (256 * r) brings it back to 0..255; r =
  // 2.5 gives 1/640.
  return algorithm == 0 ? 1.0f : float(1.0 / (256.0 * double(sw) / double(dw)));
}

// Writes dh rows of bytes from the sh temporary rows of dw * bpp values each, multiplying by
// hscale and by its own weight so that both passes' factors cancel. With algorithm 0, both passes
// only copy, so the values are still bytes and are just saturated.
void verticalPass(const uint32_t* tmp, int sh, uint8_t* dst, int dw, int dh, int bpp, int algorithm,
                  float hscale) {
  const int rowValues = dw * bpp;
  if (sh < dh) {
    const float r = float(double(sh - 1) / double(dh - 1));
    for (int y = 0; y < dh; ++y) {
      uint8_t* d = dst + size_t(y) * rowValues;
      if (algorithm == 0) {
        int i = int(double(y) * r + 0.5);
        if (i > sh - 1) i = sh - 1;
        for (int k = 0; k < rowValues; ++k) d[k] = saturate(int(tmp[size_t(i) * rowValues + k]));
        continue;
      }
      const double p = double(y) * r;
      int i = int(p);
      int f = int((p - i) * 256);
      if (i >= sh - 1) {
        i = sh - 1;
        f = 0;
      }
      // Undoes this pass's 256 weights while hscale undoes the horizontal ones: a sample of 100,
      // stored as 25600 in tmp, gives 25600 * 256 / 256 / 256 = 100.
      const float scale = 1.0f / 256.0f;
      for (int k = 0; k < rowValues; ++k) {
        const double a = tmp[size_t(i) * rowValues + k];
        const double v =
            f == 0 ? a * 256 : a * (256 - f) + double(tmp[size_t(i + 1) * rowValues + k]) * f;
        d[k] = toByte(v * double(hscale) * double(scale));
      }
    }
    return;
  }
  // Reduction uses the horizontal pass's sliding window, here in double and down each of the dw *
  // bpp columns of tmp.
  const float r = float(double(sh) / double(dh));
  if (algorithm == 0) {
    for (int y = 0; y < dh; ++y) {
      int i = int(double(y) * r);
      if (i > sh - 1) i = sh - 1;
      for (int k = 0; k < rowValues; ++k)
        dst[size_t(y) * rowValues + k] = saturate(int(tmp[size_t(i) * rowValues + k]));
    }
    return;
  }
  const float scale = float(1.0 / (256.0 * double(sh) / double(dh)));
  for (int k = 0; k < rowValues; ++k) {
    double acc = 0;
    double pos = 0.0;
    double next = 1.0;
    int si = 0;
    for (int y = 0; y < dh; ++y) {
      pos += r;
      while (next < pos) {
        if (si < sh) acc += double(tmp[size_t(si) * rowValues + k]) * 256;
        ++si;
        next += 1.0;
      }
      double value;
      if (si >= sh) {
        value = acc;
        acc = 0;
      } else {
        const float frac = float((pos - (next - 1.0)) * 256.0);
        const double v = tmp[size_t(si) * rowValues + k];
        // Truncated through uint64_t like the horizontal part, so both passes share one rounding
        // rule.
        const double part = double(uint64_t(v * double(frac)));
        value = part + acc;
        acc = v * 256 - part;
        ++si;
        next += 1.0;
      }
      dst[size_t(y) * rowValues + k] = toByte(value * double(hscale) * double(scale));
    }
  }
}

// Planes of frames that left the cache, reused for new frames (the
// reconstruction writes every macroblock of a frame). Shared by the decoding threads.
struct PlanePool {
  // At most this many buffers are kept.
  static constexpr size_t kMaxFree = 48;
  std::mutex mutex;
  std::vector<std::pair<size_t, std::unique_ptr<uint8_t[]>>> free;
  std::unique_ptr<uint8_t[]> take(size_t size) {
    std::lock_guard<std::mutex> lock(mutex);
    // Searches newest first for an exact size match; the i-- > 0 form also handles an empty list.
    for (size_t i = free.size(); i-- > 0;)
      if (free[i].first == size) {
        auto p = std::move(free[i].second);
        free.erase(free.begin() + long(i));
        return p;
      }
    return std::make_unique_for_overwrite<uint8_t[]>(size);  // every byte is written before use
  }
  void give(size_t size, std::unique_ptr<uint8_t[]> p) {
    // A moved-from frame hands back null planes, and these are ignored.
    if (!p) return;
    std::lock_guard<std::mutex> lock(mutex);
    // When the list is full, the oldest entry at the front is freed to make room.
    if (free.size() >= kMaxFree) free.erase(free.begin());
    free.emplace_back(size, std::move(p));
  }
};
PlanePool& planePool() {
  static PlanePool* pool = new PlanePool;  // outlives every frame
  return *pool;
}

}  // namespace

// trunc(w) <= kMaxZoomedSide exactly when w < kMaxZoomedSide + 1: 16384.9 passes and becomes
// 16384, while 16385.0 fails.
bool zoomFits(int width, int height, float zoom) {
  const double w = static_cast<double>(width) * zoom;
  const double h = static_cast<double>(height) * zoom;
  return w >= 1.0 && h >= 1.0 && w < kMaxZoomedSide + 1.0 && h < kMaxZoomedSide + 1.0;
}

YUVFrame::YUVFrame(int w, int h) {
  width = w;
  height = h;
  // Chroma planes are half width and half height, a quarter of the luma size each; 352 x 288 gives
  // 101376 and 25344 bytes.
  const size_t luma = size_t(w) * size_t(h);
  y = planePool().take(luma);
  cb = planePool().take(luma / 4);
  cr = planePool().take(luma / 4);
  incomplete = false;
}

YUVFrame::~YUVFrame() {
  // These sizes must equal the constructor's, or the pool would file the buffers under the wrong
  // size.
  const size_t luma = size_t(width) * size_t(height);
  planePool().give(luma, std::move(y));
  planePool().give(luma / 4, std::move(cb));
  planePool().give(luma / 4, std::move(cr));
}

PixelImage::PixelImage(int w, int h, int bpp) : bytesPerPixel(bpp) {
  // Negative sizes become 0; make_unique value-initialises the pixels, so a new image is all zero,
  // i.e. black.
  width = w > 0 ? w : 0;
  height = h > 0 ? h : 0;
  pixels = std::make_unique<uint8_t[]>(size_t(width) * size_t(height) * size_t(bpp));
  incomplete = false;
}

const ColourTables& colourTables() {
  static const ColourTables tables = [] {
    ColourTables t{};
    // int() truncates toward zero, so d = 10 gives rcr = int(14.52) = 14 and d = -10 gives
    // int(-13.52) = -13.
    for (int i = 0; i < 256; ++i) {
      const double d = i - 128;
      t.rcr[i] = int(0.5 + 1.402 * d);
      t.gcb[i] = int(0.5 - 0.34414 * d);
      t.gcr[i] = int(0.5 + 0.71414 * d);
      t.bcb[i] = int(0.5 + 1.772 * d);
    }
    return t;
  }();
  return tables;
}

namespace {

// BT.601 video range in 1/256 steps: luma (Y - 16) * 255/219, chroma
// (C - 128) * 255/224 times the full-range coefficients.
struct VideoRangeTables {
  int luma[256], rcr[256], gcb[256], gcr[256], bcb[256];
};

const VideoRangeTables& videoRangeTables() {
  static const VideoRangeTables tables = [] {
    VideoRangeTables t{};
    // Both scales carry the factor 256: luma[16] = 0 and luma[235] = lround(256 * 255) = 65280,
    // which videoSample turns into 255.
    const double ys = 256.0 * 255.0 / 219.0, cs = 256.0 * 255.0 / 224.0;
    for (int i = 0; i < 256; ++i) {
      const double d = i - 128;
      t.luma[i] = int(std::lround(ys * (i - 16)));
      t.rcr[i] = int(std::lround(cs * 1.402 * d));
      t.gcb[i] = int(std::lround(-cs * 0.344136 * d));
      t.gcr[i] = int(std::lround(cs * 0.714136 * d));
      t.bcb[i] = int(std::lround(cs * 1.772 * d));
    }
    return t;
  }();
  return tables;
}

// Adding 128 before the shift rounds the 1/256 fixed point to nearest: 65280 gives 65408 >> 8 =
// 255, and -300 gives -1, which saturates to 0.
uint8_t videoSample(int value) { return saturate((value + 128) >> 8); }

// One pair of rows, as the convertRows kernels do for the full range.
void convertRowsVideoRange(const uint8_t* y0, const uint8_t* y1, const uint8_t* cb,
                           const uint8_t* cr, uint8_t* d0, uint8_t* d1, int width) {
  const VideoRangeTables& t = videoRangeTables();
  // Each step covers two columns that share one chroma sample and writes two RGB pixels (6 bytes)
  // per row, so width must be even.
  for (int x = 0; x < width; x += 2, d0 += 6, d1 += 6) {
    const int u = cb[x >> 1], v = cr[x >> 1];
    // The chroma terms are looked up once and added to all four luma values of the 2x2 block.
    const int rt = t.rcr[v], gt = t.gcb[u] - t.gcr[v], bt = t.bcb[u];
    const int l[4] = {t.luma[y0[x]], t.luma[y0[x + 1]], t.luma[y1[x]], t.luma[y1[x + 1]]};
    uint8_t* out[4] = {d0, d0 + 3, d1, d1 + 3};
    for (int k = 0; k < 4; ++k) {
      out[k][0] = videoSample(l[k] + rt);
      out[k][1] = videoSample(l[k] + gt);
      out[k][2] = videoSample(l[k] + bt);
    }
  }
}

}  // namespace

RGBImage::RGBImage(const YUVFrame& frame, float zoom, ColourRange range)
    : PixelImage(int(double(frame.width) * double(zoom)), int(double(frame.height) * double(zoom)),
                 3),
      range(range) {
  if (width < 1 || height < 1) return;
  // At zoom 1 the image already has the frame's size, which convertFrom requires.
  if (zoom == 1.0f) {
    convertFrom(frame);
    return;
  }
  // Otherwise the frame is converted at full size and the RGB is resampled with averaging
  // (algorithm 1).
  RGBImage full(frame.width, frame.height, range);
  full.convertFrom(frame);
  scaleImage(full.pixels.get(), full.width, full.height, pixels.get(), width, height, 3, 1);
}

RGBImage::RGBImage(const YUVFrame& frame, float zoom, int shownWidth, int shownHeight,
                   ColourRange range)
    : PixelImage(int(double(shownWidth) * double(zoom)), int(double(shownHeight) * double(zoom)),
                 3),
      range(range) {
  // Requests out of range keep the zero-filled, black pixels made by the base constructor.
  if (width < 1 || height < 1 || shownWidth > frame.width || shownHeight > frame.height) return;
  RGBImage full(frame.width, frame.height, range);
  full.convertFrom(frame);
  RGBImage cut(shownWidth, shownHeight);
  // Rows are copied from the frame's stride of frame.width * 3 bytes into the tight stride of
  // shownWidth * 3.
  for (int y = 0; y < shownHeight; ++y)
    std::memcpy(cut.pixels.get() + size_t(y) * size_t(shownWidth) * 3,
                full.pixels.get() + size_t(y) * size_t(frame.width) * 3, size_t(shownWidth) * 3);
  if (zoom == 1.0f) {
    // At zoom 1, width equals shownWidth, so the cropped buffer can simply replace this one.
    pixels = std::move(cut.pixels);
    return;
  }
  scaleImage(cut.pixels.get(), shownWidth, shownHeight, pixels.get(), width, height, 3, 1);
}

void RGBImage::convertFrom(const YUVFrame& frame) {
  const size_t bytes = size_t(width) * size_t(height) * 3;
  // An incomplete frame or a size mismatch gives black instead of reading planes of another size.
  if (frame.incomplete || frame.width != width || frame.height != height) {
    std::memset(pixels.get(), 0, bytes);
    return;
  }
  const ColourTables& t = colourTables();
  const ConvertRowsKernel convertRows = kernels().convertRows;
  const int cw = frame.chromaWidth();
  // Rows go in pairs that share one chroma row (y / 2); frame heights are multiples of 16, so y +
  // 1 is always a row.
  for (int y = 0; y < height; y += 2) {
    const uint8_t* y0 = frame.y.get() + size_t(y) * width;
    const uint8_t* y1 = y0 + width;
    const uint8_t* cb = frame.cb.get() + size_t(y / 2) * cw;
    const uint8_t* cr = frame.cr.get() + size_t(y / 2) * cw;
    uint8_t* d0 = pixels.get() + size_t(y) * width * 3;
    uint8_t* d1 = d0 + size_t(width) * 3;
    if (range == ColourRange::Video)
      convertRowsVideoRange(y0, y1, cb, cr, d0, d1, width);
    else
      convertRows(y0, y1, cb, cr, d0, d1, width, t);
  }
}

void RGBImage::getPixel(int row, int column, int& r, int& g, int& b) const {
  // Row-major with 3 bytes per pixel and no padding; row and column must lie inside the image,
  // since nothing here checks them.
  const uint8_t* p = pixels.get() + (size_t(row) * width + column) * 3;
  r = p[0];
  g = p[1];
  b = p[2];
}

void RGBImage::fill(int r, int g, int b) {
  uint8_t* p = pixels.get();
  // Each component is saturated, so fill(300, -5, 128) stores 255, 0, 128.
  for (size_t i = 0, n = size_t(width) * height; i < n; ++i, p += 3) {
    p[0] = saturate(r);
    p[1] = saturate(g);
    p[2] = saturate(b);
  }
}

void RGBImage::setPixel(int row, int column, int r, int g, int b) {
  uint8_t* p = pixels.get() + (size_t(row) * width + column) * 3;
  p[0] = saturate(r);
  p[1] = saturate(g);
  p[2] = saturate(b);
}

void scaleImage(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh, int bpp,
                int algorithm) {
  if (sw == dw && sh == dh) {
    std::memcpy(dst, src, size_t(sw) * sh * bpp);
    return;
  }
  // For whole-number reduction on both axes, nearest takes the top-left sample of each fx x fy
  // block, while averaging sums the block and divides with truncation: 10, 11, 12 and 14 give 47 /
  // 4 = 11.
  if (sw >= dw && sw % dw == 0 && sh >= dh && sh % dh == 0) {
    const int fx = sw / dw, fy = sh / dh;
    for (int y = 0; y < dh; ++y) {
      uint8_t* d = dst + size_t(y) * dw * bpp;
      for (int x = 0; x < dw; ++x) {
        for (int c = 0; c < bpp; ++c) {
          if (algorithm == 0) {
            d[x * bpp + c] = src[(size_t(y) * fy * sw + size_t(x) * fx) * bpp + c];
            continue;
          }
          uint32_t sum = 0;
          for (int j = 0; j < fy; ++j) {
            const uint8_t* s = src + ((size_t(y) * fy + j) * sw + size_t(x) * fx) * bpp + c;
            for (int i = 0; i < fx; ++i) sum += s[i * bpp];
          }
          d[x * bpp + c] = uint8_t(sum / uint32_t(fx * fy));
        }
      }
    }
    return;
  }
  // For whole-number enlargement, each sample is repeated fx times across and the finished row is
  // copied fy - 1 times below; either algorithm takes this path.
  if (dw >= sw && dw % sw == 0 && dh >= sh && dh % sh == 0) {
    const int fx = dw / sw, fy = dh / sh;
    for (int y = 0; y < sh; ++y) {
      uint8_t* row = dst + size_t(y) * fy * dw * bpp;
      const uint8_t* s = src + size_t(y) * sw * bpp;
      for (int x = 0; x < sw; ++x)
        for (int i = 0; i < fx; ++i)
          std::memcpy(row + (size_t(x) * fx + i) * bpp, s + size_t(x) * bpp, size_t(bpp));
      for (int j = 1; j < fy; ++j) std::memcpy(row + size_t(j) * dw * bpp, row, size_t(dw) * bpp);
    }
    return;
  }
  // Other ratios use a dw x sh temporary; verticalPass applies hscale so the horizontal weights
  // cancel.
  std::vector<uint32_t> tmp(size_t(dw) * sh * bpp);
  const float hscale = horizontalPass(src, sw, sh, tmp.data(), dw, bpp, algorithm);
  verticalPass(tmp.data(), sh, dst, dw, dh, bpp, algorithm, hscale);
}

}  // namespace cinelle
