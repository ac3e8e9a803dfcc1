// The `clip` command: the shot index of the loaded movie. `new` makes it
// one shot over the whole movie, the split and cull options run the cut,
// dissolve and shot-change detectors over it, `addShot`/`deleteShot` edit it
// boundary by boundary, `saveShots`/`loadShots` keep it in a shots file, and
// `get`, `nShots` read it back.
#include <cstdio>
#include <memory>
#include <string>

#include "CommandSupport.h"
#include "Commands.h"
#include "ErrorList.h"
#include "Movie.h"
#include "ShotDetection.h"
#include "ShotIndex.h"

namespace cinelle::tcl {
namespace {

enum ClipOption {
  kNew, kDelete, kLoadShots, kSaveShots, kAddShot, kDeleteShot, kSplitCut, kCullCut, kSplitDsv, kCullDsv,
  kGet, kNShots, kHelp, kSplitShot, kCullShot
};

const OptionTable& clipOptions() {
  static const OptionTable table(
      "\", try clip help\n",
      {
          {"new", "", "", 2, kAnyCount},
          {"delete", "", "", 2, kAnyCount},
          {"loadShots", "<file>", "<file>", 3, 3},
          {"saveShots", "<file>", "<file>", 3, 3},
          {"addShot", "<frame> [confidence]", "<frame> [confidence]", 3, kAnyCount},
          {"deleteShot", "<frame>", "<frame>", 3, 3},
          {"splitCut", "[callback]", "[callback]", 2, kAnyCount},
          {"cullCut", "[callback]", "[callback]", 2, kAnyCount},
          {"splitDsv", "[callback]", "[callback]", 2, kAnyCount},
          {"cullDsv", "[callback]", "[callback]", 2, kAnyCount},
          {"get", "<i>", "<i>", 3, 3},
          {"nShots", "", "", 2, kAnyCount},
          {"help", "", "", 2, kAnyCount},
          {"splitShot", "[callback]", "[callback]", 2, kAnyCount},
          {"cullShot", "[callback]", "[callback]", 2, kAnyCount},
      });
  return table;
}

// The shot index and the detector of a running pass. The index is made for
// the movie loaded at `clip new`; its name and frame count tell a later load
// (which may reuse the same address) from that movie.
struct Clip {
  std::unique_ptr<ShotIndex> index;
  std::unique_ptr<ShotDetector> detector;
  std::string movieName;
  int movieFrames = 0;

  bool indexBelongsTo(MovieIndex* movie) const {
    return movie && movie == index->movie() && movie->movieName() == movieName && movie->nFrames() == movieFrames;
  }
};

Clip& clip() {
  static Clip instance;
  return instance;
}

const char* kNoIndex = "There is no shot index: give clip new first.";
const char* kEmptyIndex = "The shot index is empty: give clip new or load a shots file first.";

int newIndex(Tcl_Interp* interp) {
  Clip& c = clip();
  Movie* loaded = loadedMovie();
  if (!loaded) {
    setResult(interp, "Load a movie first.");
    return TCL_ERROR;
  }
  MovieIndex* movie = &loaded->index();
  c.index = std::make_unique<ShotIndex>(movie, movie->nFrames() - 1);
  c.movieName = movie->movieName();
  c.movieFrames = movie->nFrames();
  return finishAction(interp);
}

// A split or cull pass of a fresh detector over the current index.
int runPass(Tcl_Interp* interp, int option, int argc, const char* argv[]) {
  Clip& c = clip();
  ErrorList::clear();
  if (!c.index) {
    pushError(kNoIndex);
    return finishAction(interp);
  }
  if (c.index->empty()) {
    pushError(kEmptyIndex);
    return finishAction(interp);
  }
  // The index refers to the movie loaded at `clip new`; a pass needs it to
  // be still loaded.
  Movie* movie = loadedMovie();
  if (!movie || !c.indexBelongsTo(&movie->index())) {
    pushError("The shot index belongs to another movie: give clip new first.");
    return finishAction(interp);
  }
  c.detector =
      makeShotDetector(option == kSplitCut || option == kCullCut     ? ShotDetectorKind::Cuts
                       : option == kSplitShot || option == kCullShot ? ShotDetectorKind::Adaptive
                                                                     : ShotDetectorKind::Dissolves);
  const bool split = option == kSplitCut || option == kSplitDsv || option == kSplitShot;
  if (split) c.index->reset();
  ProgressCallback callback = nullptr;
  if (argc > 2) {
    if (!storeCallback(argv[2])) {
      c.detector.reset();
      drainErrors(interp);
      return TCL_OK;
    }
    callback = progressCallback;
  }
  RunningCommand running(std::string(argv[0]) + ' ' + argv[1]);
  // Damaged pictures are passed over by the passes; the shot-change pass
  // says so, and the boundaries it found stay.
  const std::string warning = runShotPass(*c.detector, split ? ShotPass::Split : ShotPass::Cull,
                                          *movie, *c.index, callback, interp);
  if (!warning.empty()) pushError(warning);
  c.detector.reset();
  return finishAction(interp);
}

int getShot(Tcl_Interp* interp, const ShotIndex& index, const char* text) {
  ErrorList::clear();
  const int i = parseInt(text);
  if (i < 0 || i >= index.count()) {
    pushError("Shot index out of range.");
    return finishAction(interp);
  }
  const Shot& s = index[i];
  char line[96];
  std::snprintf(line, sizeof line, "%d %d %4.2f", int(s.start), int(s.end), double(s.confidence));
  setResult(interp, line);
  return TCL_OK;
}

int clipCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  int status = TCL_OK;
  const int option = clipOptions().dispatch(interp, argc, argv, &status);
  if (option < 0) return status;
  // A callback of a running pass or genIndex may read the shots, not change
  // them or the detector.
  const bool readsOnly =
      option == kHelp || option == kGet || option == kNShots || option == kSaveShots;
  if (!readsOnly && refuseWhileRunning(interp, std::string(argv[0]) + ' ' + argv[1]))
    return TCL_ERROR;
  Clip& c = clip();
  switch (option) {
    case kHelp:
      setResult(interp, clipOptions().helpText(argv[0]));
      return TCL_OK;
    case kNew:
      return newIndex(interp);
    case kDelete:
      c.detector.reset();
      c.index.reset();
      return finishAction(interp);
    case kSplitCut:
    case kCullCut:
    case kSplitDsv:
    case kCullDsv:
    case kSplitShot:
    case kCullShot:
      return runPass(interp, option, argc, argv);
    default:
      break;
  }

  ErrorList::clear();
  if (!c.index) {
    pushError(kNoIndex);
    return finishAction(interp);
  }
  ShotIndex& index = *c.index;
  switch (option) {
    case kLoadShots:
      loadShots(index, argv[2]);
      return finishAction(interp);
    case kSaveShots:
      if (!writesOverMovie(argv[2], "the shots")) saveShots(index, argv[2]);
      return finishAction(interp);
    case kAddShot:
      if (index.empty()) {
        pushError(kEmptyIndex);
      } else {
        index.addBoundary(parseInt(argv[2]), argc > 3 ? float(parseReal(argv[3])) : 1.0f);
      }
      return finishAction(interp);
    case kDeleteShot:
      if (index.empty())
        pushError(kEmptyIndex);
      else
        index.removeBoundary(parseInt(argv[2]));
      return finishAction(interp);
    case kGet:
      return getShot(interp, index, argv[2]);
    case kNShots:
      return setIntResult(interp, index.count());
    default:
      return finishAction(interp);
  }
}

}  // namespace

void registerClipCommand(Tcl_Interp* interp) {
  clipOptions();
  Tcl_CreateCommand(interp, "clip", clipCmd, nullptr, nullptr);
}

void clipCleanUp() {
  clip().detector.reset();
  clip().index.reset();
}

}  // namespace cinelle::tcl
