// The loadable Tcl package "Cinelle": the same commands as in the program,
// for plain tclsh scripts and the command-level tests.
#include <tcl.h>

#include "Registration.h"

extern "C" {

// A script that has not defined my_print_msg still sees printed records on
// standard output; a script may define its own procedure at any time.
static const char kDefaultPrintProc[] =
    "if {[info commands ::my_print_msg] eq {}} {\n"
    "  proc ::my_print_msg {text} {puts -nonewline $text; flush stdout}\n"
    "}\n";

__attribute__((visibility("default"))) int Cinelle_Init(Tcl_Interp* interp) {
  if (!Tcl_InitStubs(interp, "8.6", 0)) return TCL_ERROR;
  if (Cinelle_RegisterCommands(interp) != TCL_OK) return TCL_ERROR;
  if (Tcl_Eval(interp, kDefaultPrintProc) != TCL_OK) return TCL_ERROR;
  return Tcl_PkgProvide(interp, "Cinelle", CINELLE_VERSION);
}
}
