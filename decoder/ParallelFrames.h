// Decoding a range of frames on several threads. The range is cut into
// runs of whole GOPs (each with the leading B pictures of the GOP after it,
// which need its last reference picture), shorter towards the end so that
// every thread stays busy to the last frame; each thread decodes runs with
// its own reader and decoder over the movie's one index (the movie's own
// decoder serves one of them). The frames reach
// the receiver in display order, the same frames as one thread makes: the
// thread decoding the next frame to deliver hands it over straight from its
// decoder; frames decoded ahead wait, moved out of the decoder's store (B
// pictures, which nothing refers to) or shared with it (reference pictures).
#pragma once

#include <functional>

#include "Image.h"
#include "Movie.h"

namespace cinelle {

struct ParallelFrames {
  // Receives the frames in display order, one call at a time, on whichever
  // decoding thread holds the next frame; false stops the run. The frame is
  // valid during the call only.
  std::function<bool(int frame, const YUVFrame& yuv)> deliver;
};

// The number of threads `-j 0` stands for: the processor's cores.
int defaultThreads();

// Decodes frames first..last of the open movie on `threads` threads. Returns -1 when every frame
// was delivered, the number of the first frame that cannot be decoded (its error records are left
// on the calling thread's ErrorList), or -2 when deliver stopped the run. The movie's decoder
// is used by one of the threads meanwhile (on one thread, the calling one); the frames of
// B pictures leave its store once delivered, so that the next B picture reuses their planes while they
// are in the processor's cache. One thread decodes as FrameDecoder::frame does, frame after frame.
int decodeFramesInParallel(Movie& movie, int first, int last, int threads,
                           const ParallelFrames& work);

}  // namespace cinelle
