// The `util` command (Video-CD conversion) and the single-purpose helper
// commands of the GUI: replaceExt, openLoadPath, openSavePath,
// overwritesInput, spawnvp and mpegTclCleanUp.
#include <spawn.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "CommandSupport.h"
#include "CommandTable.h"
#include "ErrorList.h"
#include "FileInfo.h"
#include "Movie.h"
#include "MovieIndex.h"
#include "Registration.h"
#include "SearchPath.h"
#include "Session.h"
#include "Settings.h"
#include "TkPhoto.h"
#include "VcdConverter.h"

extern char** environ;

namespace cinelle::tcl {
namespace {

// util dat2mpg <callback> <frequency> <in_file> <out_file>: the answer is
// "OK" whatever happens; a failure is shown to the user in a message box.
int dat2mpg(const Call& call) {
  Tcl_Interp* interp = call.interp;
  Session& session = call.session;
  const char** argv = call.argv;
  if (!session.storeCallback(argv[2])) return failWithErrors(interp);
  const long long frequency = parseInt(argv[3]);
  std::string failure;
  if (session.writesOverMovie(argv[5], "the MPEG stream")) {
    failure = drainErrorText();
  } else {
    failure = convertVcd(argv[4], argv[5], frequency, [&session](long long n) {
      session.reportProgress(n);
      return 0;
    });
  }
  if (!failure.empty()) showMessageBox(interp, "VCD to MPG error", failure);
  setResult(interp, "OK");
  return TCL_OK;
}

// util parameters <file>: what a clip's source must share with the others
// before they are joined, as a dict: kind (system or video), mpeg (1 or 2),
// width, height, rate (pictures per second), bitRate (bit/s) and frames. The
// movie's index is found or built and saved as a load does. An error when
// the file cannot be read as a movie, with the reason. Not listed in the
// help text.
int parameters(const Call& call) {
  ErrorList::clear();
  Movie movie;
  if (!movie.open(call.argv[2], IndexPolicy::UseFile)) return failWithErrors(call.interp);
  ErrorList::clear();
  MovieIndex& index = movie.index();
  const SequenceHeader* first = index.firstSequence();
  if (!first || index.nFrames() <= 0) {
    std::string text = "`";
    text.append(call.argv[2]).append("' holds no video frames.");
    return fail(call.interp, text);
  }
  const std::string values[][2] = {{"kind", index.stream()->isSystem() ? "system" : "video"},
                                   {"mpeg", index.isMpeg2() ? "2" : "1"},
                                   {"width", std::to_string(first->horizontalSize)},
                                   {"height", std::to_string(first->verticalSize)},
                                   {"rate", std::to_string(first->pictureRate())},
                                   {"bitRate", std::to_string(first->bitRate * 400)},
                                   {"frames", std::to_string(index.nFrames())}};
  Tcl_Obj* dict = Tcl_NewDictObj();
  for (const auto& [key, value] : values)
    Tcl_DictObjPut(nullptr, dict, Tcl_NewStringObj(key.c_str(), -1),
                   Tcl_NewStringObj(value.c_str(), -1));
  Tcl_SetObjResult(call.interp, dict);
  return TCL_OK;
}

const CommandTable& utilTable() {
  // clang-format off
  static const CommandTable table(
      "\", try Util help\n",
      {
          {.name = "dat2mpg", .usage = "<callback> <frequency> <in_file_fd> <out_file_fd>",
           .help = " <in_file> <out_file>", .minArgs = 6, .maxArgs = 6, .handler = dat2mpg},
          {.name = "parameters", .usage = "<file>", .help = nullptr, .minArgs = 3,
           .maxArgs = 3, .handler = parameters},
          {.name = "help", .handler = answerHelp},
      });
  // clang-format on
  return table;
}

int replaceExtCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc != 3) return wrongArgs(interp, argv[0], "old_name new_ext");
  setResult(interp, replaceExt(argv[1], argv[2]));
  return TCL_OK;
}

int openLoadPathCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc != 2) return wrongArgs(interp, argv[0], "path");
  setResult(interp, findLoadPath(argv[1], kDataRegistryPath));
  ErrorList::clear();
  return TCL_OK;
}

int openSavePathCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc != 2) return wrongArgs(interp, argv[0], "path");
  setResult(interp, findSavePath(argv[1], kDataRegistryPath));
  ErrorList::clear();
  return TCL_OK;
}

// overwritesInput output input: 1 when writing output would destroy the
// existing file input (the core's check, by device and inode), otherwise 0.
int overwritesInputCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc != 3) return wrongArgs(interp, argv[0], "output input");
  return setIntResult(interp, overwritesInput(argv[1], argv[2]) ? 1 : 0);
}

// Starts the program found along PATH with the given arguments, directly
// (no shell), without waiting for it. Tcl reaps the child later.
int spawnvpCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2) return wrongArgs(interp, argv[0], "cmd [arg arg ...]");
  std::vector<char*> args;
  for (int i = 1; i < argc; ++i) args.push_back(const_cast<char*>(argv[i]));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[1], nullptr, nullptr, args.data(), environ);
  if (rc != 0) {
    setResult(interp, std::string("couldn't execute \"") + argv[1] + "\": " + std::strerror(rc));
    return TCL_ERROR;
  }
  Tcl_Pid child = reinterpret_cast<Tcl_Pid>(static_cast<intptr_t>(pid));
  Tcl_DetachPids(1, &child);
  Tcl_ReapDetachedProcs();
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int mpegTclCleanUpCmd(ClientData, Tcl_Interp* interp, int, const char* argv[]) {
  Session& session = Session::of(interp);
  if (refuseWhileRunning(session, argv[0])) return TCL_ERROR;
  session.release();
  ErrorList::clear();
  Tcl_ResetResult(interp);
  return TCL_OK;
}

}  // namespace

void showMessageBox(Tcl_Interp* interp, const std::string& title, const std::string& message) {
  if (hasTk(interp)) {
    const char* words[] = {"tk_messageBox", "-icon",       "info",     "-type",        "ok",
                           "-title",        title.c_str(), "-message", message.c_str()};
    Tcl_Obj* objv[std::size(words)];
    for (std::size_t i = 0; i < std::size(words); ++i)
      Tcl_IncrRefCount(objv[i] = Tcl_NewStringObj(words[i], -1));
    Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
    Tcl_EvalObjv(interp, static_cast<int>(std::size(words)), objv, TCL_EVAL_GLOBAL);
    Tcl_RestoreInterpState(interp, saved);
    for (Tcl_Obj* obj : objv) Tcl_DecrRefCount(obj);
    return;
  }
  const std::string line = title + ": " + message + "\n";
  if (Tcl_Channel err = Tcl_GetStdChannel(TCL_STDERR)) {
    Tcl_WriteChars(err, line.c_str(), static_cast<int>(line.size()));
    Tcl_Flush(err);
  } else {
    std::fputs(line.c_str(), stderr);
  }
}

void registerUtilCommands(Tcl_Interp* interp) {
  utilTable().create(interp, "util");
  Tcl_CreateCommand(interp, "replaceExt", replaceExtCmd, nullptr, nullptr);
  Tcl_CreateCommand(interp, "openLoadPath", openLoadPathCmd, nullptr, nullptr);
  Tcl_CreateCommand(interp, "openSavePath", openSavePathCmd, nullptr, nullptr);
  Tcl_CreateCommand(interp, "overwritesInput", overwritesInputCmd, nullptr, nullptr);
  Tcl_CreateCommand(interp, "spawnvp", spawnvpCmd, nullptr, nullptr);
  Tcl_CreateCommand(interp, "mpegTclCleanUp", mpegTclCleanUpCmd, nullptr, nullptr);
}

}  // namespace cinelle::tcl
