/*
 * Dispatches each call of a table-driven Tcl command. create registers the static table as Tcl
 * client data, and every call reaches run with the interpreter's session. run checks the option
 * word, a photo, the argument count, the idle state and the needed state in that order, and only
 * then calls the handler under a MessageRoute. A failed check gives either a Tcl error or an
 * ErrorList answer with TCL_OK.
 */
#include "CommandTable.h"

#include <optional>

#include "CommandSupport.h"
#include "ErrorList.h"
#include "Session.h"

namespace cinelle::tcl {

CommandTable::CommandTable(std::string invalidSuffix, std::initializer_list<Option> options)
    : invalidSuffix_(std::move(invalidSuffix)), options_(options) {}

const Option* CommandTable::find(std::string_view word) const {
  // The scan goes in table order and the first match wins, so a later row with the same name is
  // never reached.
  for (const Option& option : options_)
    if (word == option.name) return &option;
  return nullptr;
}

std::string CommandTable::helpText(const char* commandWord) const {
  std::string text = "---------------HELP!--------------\n";
  for (const Option& option : options_) {
    // With help set to nullptr the option stays callable but unlisted, as with copier done.
    if (!option.help) continue;
    text.append(commandWord).append(" ").append(option.name).append(option.help).append("\n");
  }
  return text;
}

namespace {

bool countFits(const Option& option, int argc) {
  // For minArgs = maxArgs = 3, "clip get 5" (argc 3) fits, while "clip get" and "clip get 5 6" do
  // not.
  return argc >= option.minArgs && (option.maxArgs == kAnyCount || argc <= option.maxArgs);
}

bool refused(const Call& call, const Option& option) {
  return (option.needs & kNeedsIdle) && refuseWhileRunning(call.session, call.words());
}

// The Tcl error of a photo option called before openTkPhoto, or nothing.
std::optional<int> missingPhoto(const Call& call, const Option& option) {
  if (call.session.video.photo) return std::nullopt;
  if (option.needs & kNeedsPhoto) return fail(call.interp, "Call openTkPhoto first.");
  if (option.needs & kNeedsAnyPhoto)
    return fail(call.interp, "Call openTkPhoto or openQPhoto first.");
  return std::nullopt;
}

int answerFailure(Tcl_Interp* interp, const char* message) {
  // A missing need is answered like a core failure: the message becomes the result with TCL_OK,
  // not a Tcl error.
  pushError(message);
  return finishAction(interp);
}

// The answer of a call whose option lacks the movie, a frame of it, the
// shot index or the output, or nothing.
std::optional<int> missingState(const Call& call, unsigned needs) {
  const Session& s = call.session;
  if (needs & kNeedsMovie && !s.loadedMovie())
    return answerFailure(call.interp, "No movie is open.");
  if (needs & kNeedsFrame) {
    // This reads argv[2] after the count check, so a frame option's minArgs must be at least 3;
    // with 100 frames, -1 and 100 are both refused.
    const int frame = parseInt(call.argv[2]);
    if (frame < 0 || frame >= s.loadedMovie()->nFrames())
      return answerFailure(call.interp, "Invalid frame.");
  }
  // Stale records are cleared so that the answer, or the handler's later finishAction, reports
  // only this call's records.
  if (needs & (kNeedsShotIndex | kNeedsRecorder)) ErrorList::clear();
  if (needs & kNeedsShotIndex && !s.clip.index) return answerFailure(call.interp, kNoShotIndex);
  if (needs & kNeedsRecorder && !s.copier.recorder) return answerFailure(call.interp, kNoRecorder);
  return std::nullopt;
}

}  // namespace

int CommandTable::run(Session& session, Tcl_Interp* interp, int argc, const char* argv[]) const {
  // Handlers that append, such as drainErrors, then start from an empty result.
  Tcl_ResetResult(interp);
  if (argc < 2) {
    setResult(interp, helpText(argv[0]));
    return TCL_OK;
  }
  const Option* option = find(argv[1]);
  // "clip foo" gives: invalid option "foo", try clip help.
  if (!option) return fail(interp, std::string("invalid option \"") + argv[1] + invalidSuffix_);
  const Call call{interp, session, *this, argc, argv};
  // A photo option asks for its photo before it counts its arguments.
  if (option->needs & (kNeedsPhoto | kNeedsAnyPhoto)) {
    if (refused(call, *option)) return TCL_ERROR;
    if (auto status = missingPhoto(call, *option)) return *status;
  }
  if (!countFits(*option, argc)) return wrongArgs(interp, call.words(), option->usage);
  if (refused(call, *option)) return TCL_ERROR;
  if (auto status = missingState(call, option->needs)) return *status;
  MessageRoute route(session);
  return option->handler(call);
}

void CommandTable::create(Tcl_Interp* interp, const char* word) const {
  auto command = [](ClientData table, Tcl_Interp* interp, int argc, const char* argv[]) {
    return static_cast<const CommandTable*>(table)->run(Session::of(interp), interp, argc, argv);
  };
  // Tcl's ClientData is non-const, so constness is cast away here and restored in the lambda; the
  // table must outlive the command, which the static tables do.
  Tcl_CreateCommand(interp, word, command, const_cast<CommandTable*>(this), nullptr);
}

int answerHelp(const Call& call) {
  setResult(call.interp, call.table.helpText(call.argv[0]));
  return TCL_OK;
}

}  // namespace cinelle::tcl
