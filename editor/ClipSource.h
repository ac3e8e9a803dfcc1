// The source movie of the clip being cut, as the editor reads it: the GOPs
// of its index with the positions of their pictures and ends (the input of a
// ClipPlan), and its video stream to copy from. A system stream source also
// gets a raw reader and a SystemCopier on it that copies into the output mux.
// Positions are those of ClipPlan: a system stream's are video packet
// offsets, a video-only stream's are file offsets.
//
//   ClipSource source(movie, mux);     // mux null for a video-only output
//   if (!source.open()) return -1;     // "Cannot open file NAME"
//   PlanGop gop = source.gop(index.gops.getGOP(in));
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ClipPlan.h"
#include "Movie.h"
#include "MovieIndex.h"
#include "SystemCopier.h"
#include "SystemStream.h"

namespace cinelle {

class ClipSource {
 public:
  ClipSource(Movie& movie, MuxWrBitStream* mux);

  // Opens the raw reader of a system stream; pushes "Cannot open file NAME"
  // on failure.
  bool open();

  MovieIndex& index() { return index_; }
  FrameDecoder& decoder() { return decoder_; }
  DemuxRdBitStream& stream() { return stream_; }
  bool isSystem() const { return system_; }
  // The copier of a system stream source, null for a video-only one.
  SystemCopier* copier() { return copier_.get(); }

  // The pictures of a GOP in coded order, with their start positions.
  std::vector<PlanPicture> pictures(const GOPHeader* gop);
  // The same with where the GOP's bytes end.
  PlanGop gop(const GOPHeader* gop);

  // The position n bytes after p in the video stream; kNoPos when it leaves
  // the stream.
  StreamPos ahead(StreamPos p, int n);
  // The video byte at p.
  int byteAt(StreamPos p);
  // Copies the video stream [from, to) to w with the patched bytes replaced.
  void copyVideo(StreamPos from, StreamPos to, const std::vector<BytePatch>& patches,
                 WrBitStream& w);

 private:
  StreamPos startOf(StreamPos codeByte);
  void seek(StreamPos p);
  // Where a GOP's bytes end: at the sequence header that changes the
  // parameters for the next GOP, or at the next GOP header; for the last GOP
  // at the sequence end code after it, or at the end of the file.
  StreamPos endOf(const GOPHeader* gop, const std::vector<PlanPicture>& pictures, bool& endsSource);

  MovieIndex& index_;
  FrameDecoder& decoder_;
  DemuxRdBitStream& stream_;
  MuxWrBitStream* mux_;
  bool system_ = false;
  std::unique_ptr<MpegRdBitStream> reader_;
  std::unique_ptr<SystemCopier> copier_;
  int64_t sourceEnd_ = 0;
};

}  // namespace cinelle
