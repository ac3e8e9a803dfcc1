// What the shot detectors need from a movie: pictures by frame number (with
// or without their macroblock layer), the GOP structure, the frame count and
// the picture size in force at frame 0. MoviePictures answers from an open
// Movie; tests supply pictures of their own.
#pragma once

#include "Movie.h"
#include "MovieIndex.h"
#include "VideoRecords.h"

namespace cinelle {

class PictureSource {
 public:
  virtual ~PictureSource() = default;
  // The picture of frame, read as far as asked; or nullptr. The pointer is
  // valid until the next call.
  virtual const PictureHeader* picture(int frame, PictureRead read) = 0;
  // The second field of a field pair whose first field `picture` gave, read
  // as far as asked; or nullptr. Valid until the next call of either.
  virtual const PictureHeader* secondField(const PictureHeader&, PictureRead) { return nullptr; }
  // Last frame of the GOP holding frame, or -1 when there is none.
  virtual int gopLast(int frame) = 0;
  virtual int frameCount() = 0;
  // Picture size from the sequence header covering frame 0 (0 when none).
  virtual int width() = 0;
  virtual int height() = 0;
};

class MoviePictures : public PictureSource {
 public:
  explicit MoviePictures(Movie& movie)
      : movie_(movie.index()), pictures_(movie.decoder().pictures()) {}
  const PictureHeader* picture(int frame, PictureRead read) override;
  const PictureHeader* secondField(const PictureHeader& first, PictureRead read) override {
    return pictures_.secondField(first, read);
  }
  int gopLast(int frame) override;
  int frameCount() override { return movie_.nFrames(); }
  int width() override;
  int height() override;

 private:
  MovieIndex& movie_;
  PictureStore& pictures_;
};

}  // namespace cinelle
