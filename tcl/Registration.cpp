#include "Registration.h"

#include "OutputFile.h"
#include "Session.h"
#include "TkPhoto.h"

namespace cinelle::tcl {
namespace {

constexpr const char* kTkLibraryVariable = "tk_library";
constexpr int kTraceFlags = TCL_GLOBAL_ONLY | TCL_TRACE_WRITES;

// Tk sets tk_library while it initialises, once it is present in the
// interpreter: the bitmaps are defined then, also when Tk comes after the
// commands (package require Tk in a tclsh that loaded the package first).
char* onTkLibrarySet(ClientData, Tcl_Interp* interp, const char*, const char*, int) {
  if (!hasTk(interp)) return nullptr;
  Tcl_UntraceVar2(interp, kTkLibraryVariable, nullptr, kTraceFlags, onTkLibrarySet, nullptr);
  registerBitmaps(interp);
  return nullptr;
}

void defineBitmapsWithTk(Tcl_Interp* interp) {
  if (hasTk(interp)) {
    registerBitmaps(interp);
    return;
  }
  // Registering twice (the package loaded again) keeps one trace.
  Tcl_UntraceVar2(interp, kTkLibraryVariable, nullptr, kTraceFlags, onTkLibrarySet, nullptr);
  Tcl_TraceVar2(interp, kTkLibraryVariable, nullptr, kTraceFlags, onTkLibrarySet, nullptr);
}

}  // namespace
}  // namespace cinelle::tcl

extern "C" int Cinelle_RegisterCommands(Tcl_Interp* interp) {
  using namespace cinelle::tcl;
  if (!Tcl_InitStubs(interp, "8.6", 0)) return TCL_ERROR;
  Session::attach(interp);
  cinelle::removeTemporariesAtExit();
  registerVideoCommand(interp);
  registerClipCommand(interp);
  registerCopierCommand(interp);
  registerUtilCommands(interp);
  defineBitmapsWithTk(interp);
  registerPlayerCommand(interp);
  registerXPlayerCommand(interp);
  return TCL_OK;
}
