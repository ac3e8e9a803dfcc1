// The `copier` command: the edit list's way of writing a new movie. `new`
// names the output, the mode options choose GOP- or frame-accurate cutting,
// one `cut` per clip appends it, `done` completes the file. `readList`
// gives the editor the clips of an edit-list file.
#include <memory>
#include <string>
#include <vector>

#include "CommandSupport.h"
#include "CommandTable.h"
#include "EditList.h"
#include "EditRecorder.h"
#include "ErrorList.h"
#include "Movie.h"
#include "Registration.h"
#include "Session.h"

namespace cinelle::tcl {
namespace {

// Names compare on their first 256 characters.
constexpr size_t kMaxSourceName = 256;

CopierState& copier(const Call& call) { return call.session.copier; }

// new <recfile>: completes the previous output and starts this one.
int newOutput(const Call& call) {
  CopierState& c = copier(call);
  const char* name = call.argv[2];
  ErrorList::clear();
  c.recorder.reset();
  ErrorList::clear();
  if (call.session.writesOverMovie(name, "the output")) return finishAction(call.interp);
  if (c.source.isOpen() && c.source.isFileOf(name)) {
    pushError(std::string("Cannot write the output over the source `") + name + "'.");
    return finishAction(call.interp);
  }
  c.recorder = std::make_unique<EditRecorder>(name);
  if (!ErrorList::empty()) {
    ErrorList::clear();
    pushError(std::string("Cannot write to file ") + name);
    c.recorder.reset();
    return finishAction(call.interp);
  }
  c.sourceName.clear();
  return finishAction(call.interp);
}

// Opens the source of a clip unless it is the current one; false with
// "Cannot open file" pushed.
bool openSource(CopierState& c, const std::string& name) {
  if (c.source.isOpen() && name.compare(0, kMaxSourceName, c.sourceName, 0, kMaxSourceName) == 0)
    return true;
  c.sourceName = name.substr(0, kMaxSourceName);
  if (!c.source.open(name, IndexPolicy::UseFile)) {
    ErrorList::clear();
    pushError("Cannot open file " + name + "\nAbort.");
    c.sourceName.clear();
    return false;
  }
  return true;
}

// cut <srcfile> <inframe> <outframe>: appends the clip to the output.
int cutClip(const Call& call) {
  CopierState& c = copier(call);
  ErrorList::clear();
  const std::string name = call.argv[2];
  if (name.empty()) {
    pushError("Source filename is missing.");
    return finishAction(call.interp);
  }
  if (!c.recorder) {
    pushError(kNoRecorder);
    return finishAction(call.interp);
  }
  if (!openSource(c, name)) {
    c.recorder->abandon();  // the job cannot be whole: the output is not written
    return finishAction(call.interp);
  }
  c.recorder->cut(c.source, parseInt(call.argv[3]), parseInt(call.argv[4]), 0);
  if (!ErrorList::empty()) pushError("Problem processing " + name + ":\n");
  return finishAction(call.interp);
}

int done(const Call& call) {
  CopierState& c = copier(call);
  ErrorList::clear();
  c.recorder.reset();
  c.source.close();
  return finishAction(call.interp);
}

template <bool gopAccurate>
int setMode(const Call& call) {
  copier(call).recorder->setGopAccurate(gopAccurate);
  return finishAction(call.interp);
}

// readList <listfile> <rowsVar>: sets the caller's variable rowsVar to the
// clips of the edit list, a list of {source in out}; the answer is "OK", or
// why the list cannot be read, with rowsVar left as it was.
int readList(const Call& call) {
  ErrorList::clear();
  std::vector<EditListClip> clips;
  if (!readEditList(call.argv[2], clips)) return finishAction(call.interp);
  Tcl_DString rows;
  Tcl_DStringInit(&rows);
  for (const EditListClip& clip : clips) {
    Tcl_DStringStartSublist(&rows);
    for (const std::string& field :
         {clip.source, std::to_string(clip.in), std::to_string(clip.out)})
      Tcl_DStringAppendElement(&rows, field.c_str());
    Tcl_DStringEndSublist(&rows);
  }
  const bool set =
      Tcl_SetVar(call.interp, call.argv[3], Tcl_DStringValue(&rows), TCL_LEAVE_ERR_MSG);
  Tcl_DStringFree(&rows);
  return set ? finishAction(call.interp) : TCL_ERROR;
}

// `done` is not listed in the help text.
const CommandTable& copierTable() {
  // clang-format off
  static const CommandTable table(
      "\", try copier help\n",
      {
          {.name = "new", .usage = "<recfile>", .help = " <recfile>", .minArgs = 3, .maxArgs = 3,
           .handler = newOutput},
          {.name = "cut", .usage = "<srcfile> <inframe> <outframe>",
           .help = " <srcfile> <inframe> <outframe>", .minArgs = 5, .handler = cutClip},
          {.name = "done", .help = nullptr, .handler = done},
          {.name = "setFrameAccurate", .handler = setMode<false>, .needs = kNeedsRecorder},
          {.name = "setGOPAccurate", .handler = setMode<true>, .needs = kNeedsRecorder},
          {.name = "help", .handler = answerHelp},
          {.name = "readList", .usage = "<listfile> <rowsVar>", .help = " <listfile> <rowsVar>",
           .minArgs = 4, .maxArgs = 4, .handler = readList},
      });
  // clang-format on
  return table;
}

}  // namespace

void registerCopierCommand(Tcl_Interp* interp) { copierTable().create(interp, "copier"); }

}  // namespace cinelle::tcl
