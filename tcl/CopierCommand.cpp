// The `copier` command: the edit list's way of writing a new movie. `new`
// names the output, the mode options choose GOP- or frame-accurate cutting,
// one `cut` per clip appends it, `done` completes the file.
#include <memory>
#include <string>

#include "CommandSupport.h"
#include "Commands.h"
#include "EditRecorder.h"
#include "ErrorList.h"
#include "Movie.h"

namespace cinelle::tcl {
namespace {

enum CopierOption { kNew, kCut, kDone, kSetFrameAccurate, kSetGOPAccurate, kHelp };

const OptionTable& copierOptions() {
  static const OptionTable table(
      "\", try copier help\n",
      {
          {"new", "<recfile>", "<recfile>", 3, 3},
          {"cut", "<srcfile> <inframe> <outframe>", "<srcfile> <inframe> <outframe>", 5, kAnyCount},
          {"done", "", "", 2, kAnyCount},
          {"setFrameAccurate", "", "", 2, kAnyCount},
          {"setGOPAccurate", "", "", 2, kAnyCount},
          {"help", "", "", 2, kAnyCount},
      });
  return table;
}

// Names compare on their first 256 characters.
constexpr size_t kMaxSourceName = 256;

// The recorder and the current source, independent of the loaded movie.
struct Copier {
  std::unique_ptr<EditRecorder> recorder;
  std::string sourceName;
  Movie source;

  void closeSource() { source.close(); }
};

Copier& copier() {
  static Copier instance;
  return instance;
}

const char* kNoRecorder = "No output file is open: give copier new <recfile> first.";

int newOutput(Tcl_Interp* interp, const char* name) {
  Copier& c = copier();
  ErrorList::clear();
  c.recorder.reset();  // completes the previous output
  ErrorList::clear();
  if (writesOverMovie(name, "the output")) return finishAction(interp);
  c.recorder = std::make_unique<EditRecorder>(name);
  if (!ErrorList::empty()) {
    ErrorList::clear();
    pushError(std::string("Cannot write to file ") + name);
    c.recorder.reset();
    return finishAction(interp);
  }
  c.sourceName.clear();
  return finishAction(interp);
}

int cutClip(Tcl_Interp* interp, const char* source, const char* inFrame, const char* outFrame) {
  Copier& c = copier();
  ErrorList::clear();
  const std::string name = source;
  if (name.empty()) {
    pushError("Source filename is missing.");
    return finishAction(interp);
  }
  if (!c.recorder) {
    pushError(kNoRecorder);
    return finishAction(interp);
  }
  if (!c.source.isOpen() || name.compare(0, kMaxSourceName, c.sourceName, 0, kMaxSourceName) != 0) {
    c.sourceName = name.substr(0, kMaxSourceName);
    if (!c.source.open(name, IndexPolicy::UseFile)) {
      ErrorList::clear();
      pushError("Cannot open file " + name + "\nAbort.");
      c.sourceName.clear();
      return finishAction(interp);
    }
  }
  c.recorder->cut(c.source, parseInt(inFrame), parseInt(outFrame), 0);
  if (!ErrorList::empty()) pushError("Problem processing " + name + ":\n");
  return finishAction(interp);
}

int copierCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  int status = TCL_OK;
  const int option = argc < 2 ? kHelp : copierOptions().dispatch(interp, argc, argv, &status);
  if (option < 0) return status;
  Copier& c = copier();
  switch (option) {
    case kNew:
      return newOutput(interp, argv[2]);
    case kCut:
      return cutClip(interp, argv[2], argv[3], argv[4]);
    case kDone:
      ErrorList::clear();
      c.recorder.reset();
      c.closeSource();
      return finishAction(interp);
    case kSetFrameAccurate:
    case kSetGOPAccurate:
      ErrorList::clear();
      if (!c.recorder) {
        pushError(kNoRecorder);
      } else {
        c.recorder->setGopAccurate(option == kSetGOPAccurate);
      }
      return finishAction(interp);
    case kHelp:
    default: {
      const std::string word = argv[0];
      setResult(interp, "---------------HELP!--------------\n" + word + " new <recfile>\n" + word +
                            " cut <srcfile> <inframe> <outframe>\n" + word + " setFrameAccurate\n" + word +
                            " setGOPAccurate\n" + word + " help\n");
      return TCL_OK;
    }
  }
}

}  // namespace

void registerCopierCommand(Tcl_Interp* interp) {
  Tcl_CreateCommand(interp, "copier", copierCmd, nullptr, nullptr);
}

void copierCleanUp() {
  Copier& c = copier();
  c.recorder.reset();
  c.closeSource();
  c.sourceName.clear();
}

}  // namespace cinelle::tcl
