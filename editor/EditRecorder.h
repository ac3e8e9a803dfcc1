// The editor's output: a new MPEG-1 file assembled from clips [in, out]
// (display-order frame numbers, both included) of source movies. Pictures
// are copied byte for byte wherever the coded stream allows; the pictures at
// a clip's ends that depend on pictures outside the copy are decoded and
// re-encoded as intra pictures. A system stream source gives a system stream
// output with the clip's audio and every time stamp moved onto the output's
// time line; a video-only source gives a video-only output. The first clip
// fixes the kind. Each clip is planned first (ClipPlan: what is copied and
// what re-encoded), then written in steps: the clip header, the sequence and
// GOP headers, the head pictures, the copy, the tail pictures.
//
//   EditRecorder rec("out.mpg");          // pushes "Cannot write to file ..."
//   rec.setGopAccurate(false);            //   when the file cannot be made
//   rec.cut(movie, 100, 250);             // -1: refused, see the ErrorList
//   ...                                   // destruction completes the file
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BitStream.h"
#include "ClipPlan.h"
#include "Movie.h"
#include "MovieIndex.h"
#include "SystemCopier.h"
#include "SystemStream.h"

namespace cinelle {

enum OutputKind { kUnknownKind = 0, kSystemKind = 1, kVideoOnlyKind = 2, kAudioOnlyKind = 3 };

// The name of a stream kind as messages use it ("a Systems stream", ...).
const char* kindName(int kind);

inline constexpr const char* kCutMpeg2Refusal = "Cutting MPEG-2 movies is not supported yet.";
inline constexpr const char* kCutTransportRefusal =
    "Cutting transport streams (.ts, .m2ts, .mts) is not supported yet.";

class EditRecorder {
 public:
  explicit EditRecorder(std::string outputName);
  ~EditRecorder();
  EditRecorder(const EditRecorder&) = delete;
  EditRecorder& operator=(const EditRecorder&) = delete;

  void setGopAccurate(bool on) { gopAccurate_ = on; }
  bool gopAccurate() const { return gopAccurate_; }

  // Appends the clip [in, out] of the open movie; kind 0 follows the
  // source. 0, or -1 when the clip is refused (nothing of it written; an
  // MPEG-2 movie is refused with kCutMpeg2Refusal, a transport stream with
  // kCutTransportRefusal). Warnings and errors go
  // to the ErrorList.
  int cut(Movie& movie, int in, int out, int kind = 0);

  // Terminates the output now (as destruction does); later cuts are refused.
  // The output appears under its name only when every write succeeded;
  // otherwise "Cannot write `NAME'." is pushed and no file is left.
  void finish();

  const std::string& outputName() const { return outputName_; }
  int outputKind() const { return outputKind_; }
  int framesWritten() const { return framesWritten_; }
  // The source frames that the last cut re-encoded as intra pictures, in the
  // order written.
  const std::vector<int>& reencodedFrames() const { return reencoded_; }
  int64_t clock() const { return clock_; }

 private:
  struct ClipCut;
  bool createOutput(int kind);
  int cutClip(Movie& source, int in, int out);
  // The steps of one clip.
  void startSystemClip(ClipCut& cut);
  void writeHead(ClipCut& cut);
  void copyRuns(ClipCut& cut);
  void writeTail(ClipCut& cut);
  void endClip(ClipCut& cut);
  void reencode(ClipCut& cut, const PlanPicture& picture, int temporalReference,
                std::optional<PictureTimes> times);

  std::string outputName_;
  bool gopAccurate_ = false;
  bool finished_ = false;
  int outputKind_ = kUnknownKind;
  std::unique_ptr<MuxWrBitStream> mux_;
  std::unique_ptr<char[]> fileBuffer_;     // stdio buffer of file_, outlives it
  std::unique_ptr<FileWrBitStream> file_;  // video-only output
  WrBitStream* writer_ = nullptr;          // the unit writer of the output
  int framesWritten_ = 0;
  std::vector<int> reencoded_;
  int64_t clock_ = 10000;
  // Of the first clip, for the compatibility warnings.
  int width_ = 0, height_ = 0, bitRate_ = 0;
  float pictureRate_ = 0;
  OutputTimeLine timeLine_;  // carried across clips
};

}  // namespace cinelle
