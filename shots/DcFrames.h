// The DC planes of every frame of a movie, in display order, in one pass
// over its compressed data: luminance (one value per 8x8 block) and the two
// chrominance planes (one value per macroblock), built as DC images are
// (intra blocks give their means, predicted blocks motion-compensate the
// references' planes and add their residual means) from a lean scan of
// each picture. Pictures are read GOP by GOP in stream order, so the file
// is read forwards and only the planes of one GOP and of the last
// reference pictures are held.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DcPlanes.h"
#include "DcScan.h"
#include "Movie.h"
#include "MovieIndex.h"
#include "ProgressCallback.h"

namespace cinelle {

// The planes of the last reference pictures (I and P) scanned, which the
// predicted pictures after them are built on.
class DcReferences {
 public:
  struct Reference {
    int frame = -1;
    bool trusted = false;
    DcPlanes planes;
  };
  // The reference picture of frame, or nullptr when it is not held.
  const Reference* find(int frame) const;
  // Keeps frame's planes in place of the oldest held.
  void keep(int frame, bool trusted, const DcPlanes& planes);
  void clear();

 private:
  std::vector<Reference> held_ = std::vector<Reference>(3);
  int next_ = 0;
};

// The DC planes of the frames of GOPs scanned in stream order. Keeps the
// last reference pictures' planes, so that each GOP's leading B pictures
// find the reference before them.
class DcGopScanner {
 public:
  // A leading B picture of a GOP scanned but not built, because its forward
  // reference lies before the GOPs this scanner saw (a run of GOPs scanned
  // on its own): built later by completeLeading() from that reference.
  struct Deferred {
    int frame = 0, forwardRef = -1, backwardRef = -1;
    bool damaged = false;
    int referencesBefore = 0;  // the GOP's reference pictures scanned before it
    std::vector<DcMacroblock> mbs;
  };
  struct Result {
    int first = 0, last = -1;  // the GOP's frames
    int mbWidth = 0, mbHeight = 0;
    std::vector<DcPlanes> planes;
    std::vector<signed char> state;  // per frame: 0 none, 1 trusted, -1 untrusted
    std::vector<int> damaged;        // frames whose pictures lost macroblocks
    std::vector<int> references;     // frames kept as references, in stream order
    std::vector<Deferred> deferred;
    // Some predicted picture's reference lies before the GOPs scanned
    // since the scanner was made (not found).
    bool referenceMissing = false;
  };

  // Reads the movie with reader (the index's own, or one of a thread's own:
  // the index is only looked up, never changed).
  DcGopScanner(const MovieIndex& movie, DemuxRdBitStream& reader,
               DcRounding rounding = DcRounding::Nearest);
  // Scans gop's pictures (frames up to `last` at most); false when the
  // GOP is not usable (no frames, too many). With deferLeading, the B
  // pictures that lead the GOP and lean on the GOP before it (those read
  // before its first P picture) are scanned into out.deferred, not built.
  // Field pictures are scanned field by field and their frame built from
  // both fields; they are never deferred (a run leading with them is
  // scanned again on one thread).
  bool scan(const GOPHeader* gop, int last, Result& out, bool deferLeading = false);
  // Forgets the GOPs scanned so far, as if the scanner were new.
  void restart();
  // The reference pictures held after the GOPs scanned.
  const DcReferences& references() const { return references_; }

  // Builds the deferred pictures of gop, given the reference pictures held
  // after the GOP before it was scanned (updated as a scan of gop would);
  // false when a forward reference is not among them.
  static bool completeLeading(Result& gop, DcReferences& before, DcRounding rounding);

 private:
  // A field picture's planes built on its references; the frame is made
  // once its second field is.
  void scanField(const PictureHeader& p, const DcPictureCoding& coding, bool damaged, int first,
                 Result& out);
  void finishFrame(const PictureHeader& p, const DcPlanes& firstField, const DcPlanes& secondField,
                   bool trusted, int first, Result& out);

  const MovieIndex& movie_;
  DemuxRdBitStream& reader_;
  DcRounding rounding_;
  // The planes' size in macroblocks (the rows that hold the picture's own
  // height: an interlaced MPEG-2 sequence codes up to 16 more) and the
  // pictures' coded size.
  int mbWidth_ = 0, mbHeight_ = 0;
  int codedMbWidth_ = 0, codedMbHeight_ = 0;
  // The first field of the frame being read, and the planes of a field
  // picture's references seen as fields.
  struct FirstField {
    int frame = -1;
    int structure = 0;
    int type = 0;
    bool trusted = false;
    DcPlanes planes;
  } firstField_;
  DcPlanes secondField_, fieldForward_, fieldBackward_;
  int firstScanned_ = -1;  // first frame of the first GOP scanned
  std::vector<uint8_t> bytes_;
  std::vector<DcMacroblock> mbs_;
  DcReferences references_;
};

class DcFrameScan {
 public:
  // frame, and its planes or nullptr when they cannot be trusted (its
  // picture is missing or damaged, or a reference it needs is). Returns
  // false to stop the scan.
  using Sink = std::function<bool(int frame, const DcPlanes* planes)>;

  explicit DcFrameScan(MovieIndex& movie, DcRounding rounding = DcRounding::Nearest)
      : movie_(movie), rounding_(rounding) {}
  // Every frame 0 .. nFrames - 1 goes to sink once, in order. The callback
  // (may be null) sees every frame number that is a multiple of frequency.
  // Returns false when the callback or the sink stopped the scan.
  bool run(const Sink& sink, ProgressCallback callback, void* callbackData, int frequency);
  // The same with the pictures read on `threads` threads, each with a reader
  // of its own on source (the open movie whose index this scan reads): runs of GOPs, each scanned after
  // the GOP before it (whose reference pictures its leading B pictures need). The frames and planes
  // are the same as one thread gives (a stream whose GOPs lean on GOPs further back is scanned
  // again on one thread).
  bool run(const Sink& sink, ProgressCallback callback, void* callbackData, int frequency,
           int threads, const Movie* source);

  // Pictures found damaged (macroblocks lost) or missing, and the first and
  // last frame concerned (-1 when none).
  int damagedPictures() const { return damaged_; }
  int firstDamaged() const { return firstDamaged_; }
  int lastDamaged() const { return lastDamaged_; }

 private:
  class Delivery;
  bool scanInOrder(Delivery& delivery);
  void noteDamage(int frame);

  MovieIndex& movie_;
  DcRounding rounding_;
  int damaged_ = 0, firstDamaged_ = -1, lastDamaged_ = -1;
};

}  // namespace cinelle
