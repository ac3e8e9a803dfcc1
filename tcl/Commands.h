// Registration of the Tcl commands of Cinelle Pro.
//
// Adding a command: write its handler in a source file of its own in this
// folder (XxxCommand.cpp) with a function `void registerXxxCommand(Tcl_Interp*)`
// that calls Tcl_CreateCommand, and, when the command owns core objects, a
// `void xxxCleanUp()` that destroys them; declare both here, call the first
// from Cinelle_RegisterCommands in the command order of the program and the
// second from mpegTclCleanUp (UtilCommands.cpp) in the order of release.
#pragma once

#include <tcl.h>

#include <string>

namespace cinelle {
class Movie;
}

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

// Destroy what the commands own (the loaded movie and its index).
void videoCleanUp();
void copierCleanUp();
void clipCleanUp();
// Stops playback and releases the player (the command still answers).
void xplayerCleanUp();

// The movie loaded by `video open`, or nullptr.
Movie* loadedMovie();

}  // namespace cinelle::tcl

extern "C" {
// Registers every command and binds the message stream to interp; used by
// the program and by the loadable package. Returns a Tcl status.
int Cinelle_RegisterCommands(Tcl_Interp* interp);
}
