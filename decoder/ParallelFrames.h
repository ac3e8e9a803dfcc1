// Decoding a range of frames on several threads. The range is cut into
// runs of whole GOPs (each with the leading B pictures of the GOP after it,
// which need its last reference picture); each thread decodes runs with its
// own copy of the open movie (Movie::openCopy), turns each frame into
// bytes and hands them over; the calling thread receives the bytes of every
// frame in display order, the same bytes as one thread would make.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Image.h"
#include "Movie.h"

namespace cinelle {

struct ParallelFrames {
  // The bytes of one decoded frame (called on the decoding threads).
  std::function<void(const YUVFrame& frame, std::vector<uint8_t>& bytes)> encode;
  // Receives the frames in order on the calling thread; false stops.
  std::function<bool(int frame, const std::vector<uint8_t>& bytes)> deliver;
};

// The number of threads `-j 0` stands for: the processor's cores.
int defaultThreads();

// Decodes frames first..last of the open movie on `threads` threads. Returns -1 when every frame
// was delivered, the number of the first frame that cannot be decoded (its error records are left
// on the calling thread's ErrorList), or -2 when deliver stopped the run.
int decodeFramesInParallel(Movie& movie, int first, int last, int threads,
                           const ParallelFrames& work);

}  // namespace cinelle
