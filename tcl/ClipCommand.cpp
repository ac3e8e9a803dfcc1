// The `clip` command: the shot index of the loaded movie. `new` makes it
// one shot over the whole movie, the split and cull options run the cut,
// dissolve and shot-change detectors over it, `addShot`/`deleteShot` edit it
// boundary by boundary, `saveShots`/`loadShots` keep it in a shots file,
// `get`, `nShots` read it back, and `summaryPage` writes its summary page.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CommandSupport.h"
#include "CommandTable.h"
#include "ErrorList.h"
#include "Movie.h"
#include "Registration.h"
#include "Session.h"
#include "ShotDetection.h"
#include "ShotIndex.h"
#include "SummaryPage.h"

namespace cinelle::tcl {
namespace {

const char* kEmptyIndex = "The shot index is empty: give clip new or load a shots file first.";

ClipState& clip(const Call& call) { return call.session.clip; }
// The shot index of an option that needs one.
ShotIndex& shots(const Call& call) { return *call.session.clip.index; }

// Edits and passes need a shot to work on; false with kEmptyIndex pushed.
bool hasShots(const ShotIndex& index) {
  if (!index.empty()) return true;
  pushError(kEmptyIndex);
  return false;
}

// new: one shot over the whole loaded movie.
int newIndex(const Call& call) {
  ClipState& c = clip(call);
  Movie* loaded = call.session.loadedMovie();
  if (!loaded) return fail(call.interp, "Load a movie first.");
  MovieIndex* movie = &loaded->index();
  c.index = std::make_unique<ShotIndex>(movie, movie->nFrames() - 1);
  c.movieName = movie->movieName();
  c.movieFrames = movie->nFrames();
  return finishAction(call.interp);
}

int deleteIndex(const Call& call) {
  clip(call).close();
  return finishAction(call.interp);
}

// A split or cull pass of a fresh detector over the current index.
template <ShotDetectorKind kind, ShotPass pass>
int runPass(const Call& call) {
  ClipState& c = clip(call);
  if (!hasShots(*c.index)) return finishAction(call.interp);
  // The index refers to the movie loaded at `clip new`; a pass needs it to
  // be still loaded.
  Movie* movie = call.session.loadedMovie();
  if (!movie || !c.indexBelongsTo(&movie->index())) {
    pushError("The shot index belongs to another movie: give clip new first.");
    return finishAction(call.interp);
  }
  c.detector = makeShotDetector(kind);
  if (pass == ShotPass::Split) c.index->reset();
  ProgressCallback callback = nullptr;
  if (call.argc > 2) {
    if (!call.session.storeCallback(call.argv[2])) {
      c.detector.reset();
      drainErrors(call.interp);
      return TCL_OK;
    }
    callback = progressCallback;
  }
  RunningCommand running(call.session, call.words());
  // Damaged pictures are passed over by the passes; the shot-change pass
  // says so, and the boundaries it found stay.
  const std::string warning =
      runShotPass(*c.detector, pass, *movie, *c.index, callback, &call.session);
  if (!warning.empty()) pushError(warning);
  c.detector.reset();
  return finishAction(call.interp);
}

int loadShotsFile(const Call& call) {
  loadShots(shots(call), call.argv[2]);
  return finishAction(call.interp);
}

int saveShotsFile(const Call& call) {
  if (!call.session.writesOverMovie(call.argv[2], "the shots"))
    saveShots(shots(call), call.argv[2]);
  return finishAction(call.interp);
}

int addShot(const Call& call) {
  ShotIndex& index = shots(call);
  if (hasShots(index))
    index.addBoundary(parseInt(call.argv[2]), call.argc > 3 ? float(parseReal(call.argv[3])) : 1.0f);
  return finishAction(call.interp);
}

int deleteShot(const Call& call) {
  ShotIndex& index = shots(call);
  if (hasShots(index)) index.removeBoundary(parseInt(call.argv[2]));
  return finishAction(call.interp);
}

// get <i>: "START END CONFIDENCE" of shot i.
int getShot(const Call& call) {
  const ShotIndex& index = shots(call);
  const int i = parseInt(call.argv[2]);
  if (i < 0 || i >= index.count()) {
    pushError("Shot index out of range.");
    return finishAction(call.interp);
  }
  const Shot& s = index[i];
  char line[96];
  std::snprintf(line, sizeof line, "%d %d %4.2f", int(s.start), int(s.end), double(s.confidence));
  setResult(call.interp, line);
  return TCL_OK;
}

int nShots(const Call& call) { return setIntResult(call.interp, shots(call).count()); }

// summaryPage <file> <moviename>: the summary page of the shots, the movie
// named moviename in its title; the pictures are the caller's to write.
int writeSummary(const Call& call) {
  ErrorList::clear();
  if (call.session.writesOverMovie(call.argv[2], "the summary page"))
    return finishAction(call.interp);
  const ShotIndex& index = shots(call);
  std::vector<int> frames;
  for (int i = 0; i < index.count(); ++i) frames.push_back(index[i].start);
  writeSummaryPage(call.argv[2], call.argv[3], frames);
  return finishAction(call.interp);
}

// A callback of a running pass or genIndex may read the shots, not change
// them or the detector.
constexpr unsigned kReads = kNeedsShotIndex;
constexpr unsigned kChanges = kNeedsIdle | kNeedsShotIndex;

const CommandTable& clipTable() {
  // clang-format off
  static const CommandTable table(
      "\", try clip help\n",
      {
          {.name = "new", .handler = newIndex, .needs = kNeedsIdle},
          {.name = "delete", .handler = deleteIndex, .needs = kNeedsIdle},
          {.name = "loadShots", .usage = "<file>", .help = " <file>", .minArgs = 3, .maxArgs = 3,
           .handler = loadShotsFile, .needs = kChanges},
          {.name = "saveShots", .usage = "<file>", .help = " <file>", .minArgs = 3, .maxArgs = 3,
           .handler = saveShotsFile, .needs = kReads},
          {.name = "addShot", .usage = "<frame> [confidence]", .help = " <frame> [confidence]",
           .minArgs = 3, .handler = addShot, .needs = kChanges},
          {.name = "deleteShot", .usage = "<frame>", .help = " <frame>", .minArgs = 3,
           .maxArgs = 3, .handler = deleteShot, .needs = kChanges},
          {.name = "splitCut", .usage = "[callback]", .help = " [callback]",
           .handler = runPass<ShotDetectorKind::Cuts, ShotPass::Split>, .needs = kChanges},
          {.name = "cullCut", .usage = "[callback]", .help = " [callback]",
           .handler = runPass<ShotDetectorKind::Cuts, ShotPass::Cull>, .needs = kChanges},
          {.name = "splitDsv", .usage = "[callback]", .help = " [callback]",
           .handler = runPass<ShotDetectorKind::Dissolves, ShotPass::Split>, .needs = kChanges},
          {.name = "cullDsv", .usage = "[callback]", .help = " [callback]",
           .handler = runPass<ShotDetectorKind::Dissolves, ShotPass::Cull>, .needs = kChanges},
          {.name = "get", .usage = "<i>", .help = " <i>", .minArgs = 3, .maxArgs = 3,
           .handler = getShot, .needs = kReads},
          {.name = "nShots", .handler = nShots, .needs = kReads},
          {.name = "help", .handler = answerHelp},
          {.name = "splitShot", .usage = "[callback]", .help = " [callback]",
           .handler = runPass<ShotDetectorKind::Adaptive, ShotPass::Split>, .needs = kChanges},
          {.name = "cullShot", .usage = "[callback]", .help = " [callback]",
           .handler = runPass<ShotDetectorKind::Adaptive, ShotPass::Cull>, .needs = kChanges},
          {.name = "summaryPage", .usage = "<file> <moviename>", .help = " <file> <moviename>",
           .minArgs = 4, .maxArgs = 4, .handler = writeSummary, .needs = kReads},
      });
  // clang-format on
  return table;
}

}  // namespace

void registerClipCommand(Tcl_Interp* interp) { clipTable().create(interp, "clip"); }

}  // namespace cinelle::tcl
