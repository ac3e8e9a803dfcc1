#include "Commands.h"
#include "MessageBuffer.h"
#include "TkPhoto.h"

extern "C" int Cinelle_RegisterCommands(Tcl_Interp* interp) {
  using namespace cinelle::tcl;
  installMessageBuffer(interp, kPrintPrefix);
  registerVideoCommand(interp);
  registerClipCommand(interp);
  registerCopierCommand(interp);
  registerUtilCommands(interp);
  // The bitmaps exist only where Tk does: the program, or a package loaded
  // after Tk.
  if (hasTk(interp)) registerBitmaps(interp);
  registerPlayerCommand(interp);
  registerXPlayerCommand(interp);
  return TCL_OK;
}
