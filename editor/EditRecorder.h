// The editor's output: a new MPEG file assembled from clips [in, out]
// (display-order frame numbers, both included) of source movies. Pictures
// are copied byte for byte wherever the coded stream allows; the pictures at
// a clip's ends that depend on pictures outside the copy are decoded and
// re-encoded as intra pictures of the source's kind (MPEG-1, or MPEG-2 with
// the source's sequence parameters and field order). A system stream source
// gives a system stream output with the clip's audio and every time stamp
// moved onto the output's time line (an MPEG-2 program stream gives a
// program stream); a video-only source gives a video-only output. The first
// clip fixes the kind and the container; MPEG-2 clips joined to it must have
// its size and frame rate (and every MPEG-2 clip 4:2:0 pictures). Each clip
// is planned first (ClipPlan: what is copied and what re-encoded), then
// written in steps: the clip header, the sequence and GOP headers, the head
// pictures, the copy, the tail pictures.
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
#include "FileInfo.h"
#include "Movie.h"
#include "MovieIndex.h"
#include "SystemCopier.h"
#include "SystemStream.h"

namespace cinelle {

enum OutputKind { kUnknownKind = 0, kSystemKind = 1, kVideoOnlyKind = 2, kAudioOnlyKind = 3 };

// The name of a stream kind as messages use it ("a Systems stream", ...).
const char* kindName(int kind);

// How the output's bytes are laid out; decided once, by the first clip's
// source (containerFor).
enum class Container { Unset, VideoElementary, Mpeg1System, Mpeg2Program };

inline constexpr const char* kJoinMpeg1Mpeg2Refusal =
    "Cannot join MPEG-1 and MPEG-2 movies in one output.";
inline constexpr const char* kJoinMpeg2SizeRefusal =
    "Cannot join MPEG-2 movies of different picture sizes.";
inline constexpr const char* kJoinMpeg2RateRefusal =
    "Cannot join MPEG-2 movies of different frame rates.";
inline constexpr const char* kCutMpeg2FieldsRefusal =
    "Cutting MPEG-2 movies coded as field pictures is not supported.";
inline constexpr const char* kCutMpeg2MatricesRefusal =
    "Cutting MPEG-2 movies whose pictures load their own quantiser matrices is not supported.";
inline constexpr const char* kCutMpeg2ChromaRefusal =
    "Cutting MPEG-2 movies is supported for 4:2:0 pictures only.";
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
  // source. 0, or -1 when the clip is refused (nothing of it written; a
  // transport stream is refused with kCutTransportRefusal). Warnings and
  // errors go to the ErrorList.
  int cut(Movie& movie, int in, int out, int kind = 0);

  // Terminates the output now (as destruction does); later cuts are refused.
  // The output appears under its name only when the whole job succeeded:
  // every clip and every write, and the name is none of the job's sources.
  // Otherwise the reason is pushed, no file is left and an existing file of
  // that name keeps its bytes.
  void finish();
  // Marks the job as failed (a clip the caller could not even open): later
  // cuts are refused and finish() writes nothing.
  void abandon() { failed_ = true; }
  bool failed() const { return failed_; }
  // True when name leads to a source of a clip cut so far.
  bool isSource(const std::string& name) const;

  const std::string& outputName() const { return outputName_; }
  int outputKind() const { return outputKind_; }
  int framesWritten() const { return framesWritten_; }
  // The source frames that the last cut re-encoded as intra pictures, in the
  // order written.
  const std::vector<int>& reencodedFrames() const { return reencoded_; }
  int64_t clock() const { return clock_; }

 private:
  struct ClipCut;
  bool createOutput(int kind, bool mpeg2);
  // Refuses an MPEG-2 clip the output cannot take (pushes why).
  bool mpeg2Compatible(const SequenceHeader& first);
  int checkedCut(Movie& movie, int in, int out, int kind);
  void discardOutput();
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
  bool failed_ = false;
  std::vector<FileIdentity> sources_;  // of the clips cut so far
  int outputKind_ = kUnknownKind;
  Container container_ = Container::Unset;
  std::unique_ptr<MuxWrBitStream> mux_;
  std::unique_ptr<char[]> fileBuffer_;     // stdio buffer of file_, outlives it
  std::unique_ptr<FileWrBitStream> file_;  // video-only output
  WrBitStream* writer_ = nullptr;          // the unit writer of the output
  int framesWritten_ = 0;
  std::vector<int> reencoded_;
  int64_t clock_ = 10000;
  // Of the first clip, for the compatibility warnings and refusals.
  int width_ = 0, height_ = 0, bitRate_ = 0, rateCode_ = 0;
  bool mpeg2_ = false;
  float pictureRate_ = 0;
  OutputTimeLine timeLine_;  // carried across clips
};

}  // namespace cinelle
