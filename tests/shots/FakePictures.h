// Pictures made in memory for the shot-detection tests: a movie of given
// size, GOPs and picture types whose macroblock records (DC coefficients,
// motion flags and vectors) the test writes directly.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "Picture.h"
#include "PictureSource.h"

namespace cinelle::test {

class FakePictures : public PictureSource {
 public:
  FakePictures(int width, int height) : width_(width), height_(height) {}

  // Adds frame `frame` of the given type with a macroblock grid of
  // mbWidth x mbHeight (default: the movie's size rounded up); every
  // macroblock intra with DC coefficients 0 until the test writes them.
  PictureHeader& add(int frame, int type, int forwardRef = -1, int backwardRef = -1, int mbWidth = -1,
                     int mbHeight = -1) {
    auto p = std::make_unique<PictureHeader>(frame, frame, kNoPos);
    p->type = type;
    p->forwardRef = forwardRef;
    p->backwardRef = backwardRef;
    auto state = std::make_unique<PictureState>();
    state->allocate(mbWidth < 0 ? (width_ + 15) / 16 : mbWidth, mbHeight < 0 ? (height_ + 15) / 16 : mbHeight,
                    *p, defaultIntraWeights(), defaultNonIntraWeights());
    // Coefficients are written directly; marking every block written makes
    // the record pool clear them before the records are used again.
    for (int i = 0; i < state->mbCount; ++i) state->macroblocks[size_t(i)].written = 0x3F;
    p->data = std::move(state);
    PictureHeader& ref = *p;
    pictures_[frame] = std::move(p);
    frames_ = std::max(frames_, frame + 1);
    return ref;
  }
  Macroblock& mb(int frame, int x, int y) {
    PictureState& s = *pictureState(*pictures_.at(frame));
    return s.macroblocks[size_t(y * s.mbWidth + x)];
  }
  // Sets the DC value (block mean) v of block b: coefficient 0 = 8 v.
  void setDc(int frame, int x, int y, int b, int v) { mb(frame, x, y).blocks[b].coefficients[0] = int16_t(8 * v); }
  // Intra picture whose DC image is value(column, row).
  template <class F>
  void intra(int frame, F value) {
    add(frame, kIPicture);
    const PictureState& s = *pictureState(*pictures_.at(frame));
    for (int y = 0; y < s.mbHeight; ++y)
      for (int x = 0; x < s.mbWidth; ++x)
        for (int b = 0; b < 4; ++b) setDc(frame, x, y, b, value(2 * x + (b & 1), 2 * y + (b >> 1)));
  }
  // B picture with `forward` macroblocks predicted forward only, `backward`
  // backward only, `both` in both directions and the rest intra.
  void bPicture(int frame, int fwdRef, int bwdRef, int forward, int backward, int both = 0) {
    add(frame, kBPicture, fwdRef, bwdRef);
    PictureState& s = *pictureState(*pictures_.at(frame));
    for (int i = 0; i < s.mbCount; ++i) {
      Macroblock& m = s.macroblocks[size_t(i)];
      const bool f = i < forward || (i >= forward + backward && i < forward + backward + both);
      const bool b = (i >= forward && i < forward + backward + both);
      m.intra = !(f || b);
      m.motionForward = f;
      m.motionBackward = b;
    }
  }
  void remove(int frame) { pictures_.erase(frame); }
  void setGops(std::vector<int> lastFrames) { gopLasts_ = std::move(lastFrames); }

  const PictureHeader* picture(int frame, PictureRead read) override {
    ++(read == PictureRead::HeaderOnly ? headerRequests : fullRequests);
    auto it = pictures_.find(frame);
    return it == pictures_.end() ? nullptr : it->second.get();
  }
  int gopLast(int frame) override {
    for (int last : gopLasts_)
      if (last >= frame) return last;
    return frame < frames_ ? frames_ - 1 : -1;
  }
  int frameCount() override { return frames_; }
  int width() override { return width_; }
  int height() override { return height_; }

  int headerRequests = 0, fullRequests = 0;

 private:
  int width_, height_;
  int frames_ = 0;
  std::map<int, std::unique_ptr<PictureHeader>> pictures_;
  std::vector<int> gopLasts_;
};

}  // namespace cinelle::test
