// The single-purpose helper commands of the GUI: replaceExt, openLoadPath,
// openSavePath, spawnvp and mpegTclCleanUp.
#include <spawn.h>
#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "CommandSupport.h"
#include "Commands.h"
#include "ErrorList.h"
#include "MovieIndex.h"

extern char** environ;

namespace cinelle::tcl {
namespace {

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

int mpegTclCleanUpCmd(ClientData, Tcl_Interp* interp, int, const char*[]) {
  copierCleanUp();
  clipCleanUp();
  videoCleanUp();
  // The shot index, the detector and the copier's objects are released
  // here too once those commands exist.
  ErrorList::clear();
  Tcl_ResetResult(interp);
  return TCL_OK;
}

}  // namespace

void registerUtilCommands(Tcl_Interp* interp) {
  Tcl_CreateCommand(interp, "replaceExt", replaceExtCmd, nullptr, nullptr);
  Tcl_CreateCommand(interp, "openLoadPath", openLoadPathCmd, nullptr, nullptr);
  Tcl_CreateCommand(interp, "openSavePath", openSavePathCmd, nullptr, nullptr);
  Tcl_CreateCommand(interp, "spawnvp", spawnvpCmd, nullptr, nullptr);
  Tcl_CreateCommand(interp, "mpegTclCleanUp", mpegTclCleanUpCmd, nullptr, nullptr);
}

}  // namespace cinelle::tcl
