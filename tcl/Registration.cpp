#include "Commands.h"
#include "MessageBuffer.h"

extern "C" int Cinelle_RegisterCommands(Tcl_Interp* interp) {
  using namespace cinelle::tcl;
  installMessageBuffer(interp, kPrintPrefix);
  registerVideoCommand(interp);
  registerClipCommand(interp);
  registerCopierCommand(interp);
  // clip, copier and util come here, in this order.
  registerUtilCommands(interp);
  // player and xplayer come here.
  return TCL_OK;
}
