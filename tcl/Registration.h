// Registration of the Tcl commands of Cinelle Pro.
//
// Adding a command: write it in a source file of its own in this folder
// (XxxCommand.cpp) as a CommandTable whose options carry their handlers and
// what they need, with a function `void registerXxxCommand(Tcl_Interp*)`
// that creates the command from the table; declare it here and call it from
// Cinelle_RegisterCommands in the command order of the program. What the
// command keeps between calls belongs in the Session, released by
// Session::release in the order of release.
#pragma once

#include <tcl.h>

#include <string>

namespace cinelle::tcl {

// The prefix of the command that receives printed lines.
inline constexpr const char* kPrintPrefix = "my_print_msg {";

void registerVideoCommand(Tcl_Interp* interp);
void registerClipCommand(Tcl_Interp* interp);
void registerCopierCommand(Tcl_Interp* interp);
void registerUtilCommands(Tcl_Interp* interp);  // util, replaceExt ... mpegTclCleanUp
void registerPlayerCommand(Tcl_Interp* interp);
void registerXPlayerCommand(Tcl_Interp* interp);
// The GUI bitmaps (film1 ... goFULL); needs Tk in the interpreter.
void registerBitmaps(Tcl_Interp* interp);

// A message box (tk_messageBox, information icon) when Tk is loaded in the
// interpreter, otherwise "TITLE: MESSAGE" on standard error.
void showMessageBox(Tcl_Interp* interp, const std::string& title, const std::string& message);

}  // namespace cinelle::tcl

extern "C" {
// Registers every command in interp with a session of its own and defines
// the GUI bitmaps once Tk is in it (now or later); used by the program and
// by the loadable package. Returns a Tcl status.
int Cinelle_RegisterCommands(Tcl_Interp* interp);
}
