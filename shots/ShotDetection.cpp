/*
 * Builds a shot detector for each kind and runs it over a movie. detectShots starts a fresh index
 * of one shot, gives the adaptive detector its reading threads, then runs a split pass and a cull
 * pass through runShotPass and copies the adaptive detector's changes. Each pass checks
 * shotDetectionRefusal first, so an unsupported MPEG-2 stream leaves the index as it is and pushes
 * the refusal.
 */
#include "ShotDetection.h"

#include "Decoder.h"
#include "ErrorList.h"
#include "PictureSource.h"
#include "ShotChangeDetector.h"

namespace cinelle {

std::unique_ptr<ShotDetector> makeShotDetector(ShotDetectorKind kind) {
  switch (kind) {
    case ShotDetectorKind::Dissolves:
      return std::make_unique<DissolveDetector>();
    case ShotDetectorKind::Adaptive:
      return std::make_unique<ShotChangeDetector>();
    // Cuts, and any value outside the enum, fall through to CutDetector.
    case ShotDetectorKind::Cuts:
      break;
  }
  return std::make_unique<CutDetector>();
}

const char* shotDetectionRefusal(Movie& movie) {
  const SequenceHeader* s = movie.index().firstSequence();
  // No sequence header, or a stream that is not MPEG-2, is not refused.
  if (!s || !s->mpeg2) return nullptr;
  if (s->scalable()) return kMpeg2ScalableRefusal;
  if (s->chromaFormat == kChroma422) return kMpeg2ChromaRefusal;
  // 4:2:2 is tested first, so only the remaining formats other than 4:2:0 get this message.
  if (s->chromaFormat != kChroma420) return kMpeg2Chroma444Refusal;
  return nullptr;
}

std::string runShotPass(ShotDetector& detector, ShotPass pass, Movie& movie, ShotIndex& shots,
                        ProgressCallback callback, void* callbackData) {
  if (const char* refusal = shotDetectionRefusal(movie)) {
    pushError(refusal);
    return {};
  }
  MoviePictures pictures(movie);
  if (pass == ShotPass::Split) {
    shots.reset();
    detector.split(shots, pictures, callback, callbackData, 25);
  } else {
    detector.cull(shots, pictures, callback, callbackData, 1);
  }
  // Errors pushed by damaged pictures during the pass are dropped here.
  ErrorList::clear();
  // Only the adaptive detector has a warning; other kinds answer an empty string.
  const auto* shotChanges = dynamic_cast<const ShotChangeDetector*>(&detector);
  return shotChanges ? shotChanges->warning() : std::string();
}

DetectedShots detectShots(Movie& movie, ShotDetectorKind kind, ShotIndex& shots,
                          ProgressCallback callback, void* callbackData, int threads) {
  // The index is replaced before the refusal check, so a refused movie still ends with one shot
  // covering every frame.
  shots = ShotIndex(&movie.index(), movie.nFrames() - 1);
  if (const char* refusal = shotDetectionRefusal(movie)) {
    pushError(refusal);
    return {};
  }
  const std::unique_ptr<ShotDetector> detector = makeShotDetector(kind);
  // Threads must be set before the passes, which do the reading.
  if (auto* shotChanges = dynamic_cast<ShotChangeDetector*>(detector.get()))
    shotChanges->readOnThreads(threads, &movie);
  DetectedShots found;
  found.warning = runShotPass(*detector, ShotPass::Split, movie, shots, callback, callbackData);
  // The cull pass reports to no callback, and its warning is not kept.
  runShotPass(*detector, ShotPass::Cull, movie, shots, nullptr, nullptr);
  if (const auto* shotChanges = dynamic_cast<const ShotChangeDetector*>(detector.get()))
    found.changes = shotChanges->changes();
  return found;
}

}  // namespace cinelle
