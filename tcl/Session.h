// What the commands of one interpreter keep between calls. Every
// interpreter that registers the commands gets its own session, attached to
// it with Tcl_SetAssocData: two interpreters in one process share nothing
// but the core's error list. Tcl frees the session when the interpreter is
// deleted, after the interpreter's commands, releasing its objects in the
// order of mpegTclCleanUp.
#pragma once

#include <tcl.h>
#include <tk.h>

#include <cstdint>
#include <string>

#include "MessageBuffer.h"
#include "MoviePlayer.h"
#include "PlayerMapping.h"

namespace cinelle::tcl {

// The `xplayer` command's pipeline and the Tk window it draws into.
struct XPlayerState {
  player::MoviePlayer player;
  bool initialised = false;  // init succeeded and no quit since
  uint64_t window = 0;
  Tk_Window owner = nullptr;  // the Tk window drawn into, watched for its destruction
  Tcl_TimerToken timer = nullptr;
  bool noticeShown = false;  // the notice about missing elements, once per session
};

class Session {
 public:
  // The session of interp, made and attached on first use.
  static Session& attach(Tcl_Interp* interp);
  // The session of an interpreter whose commands are registered.
  static Session& of(Tcl_Interp* interp);

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Releases the objects the commands own: those that may refer to the
  // loaded movie first (the copier's recorder, which completes its file, and
  // sources; the shot index and a running detector), then the movie's
  // stream, index and display photo, last the player's pipeline. The
  // commands still answer afterwards.
  void release();

  Tcl_Interp* interp() const { return interp_; }

  // Core output printed during this session's calls goes to the script
  // procedure of the print prefix (see MessageBuffer).
  MessageBuffer& messages() { return messages_; }

  PlayerMapping mapping;  // `player`
  XPlayerState xplayer;   // `xplayer`

 private:
  explicit Session(Tcl_Interp* interp);
  ~Session();
  static void free(ClientData session, Tcl_Interp* interp);

  Tcl_Interp* interp_;
  MessageBuffer messages_;
};

// Routes the core's printed output to a session's message buffer for the
// lifetime of the route, then back to where it went before (calls nest when
// a callback script calls another interpreter).
class MessageRoute {
 public:
  explicit MessageRoute(Session& session);
  ~MessageRoute();
  MessageRoute(const MessageRoute&) = delete;
  MessageRoute& operator=(const MessageRoute&) = delete;

 private:
  std::streambuf* previous_;
};

// Stops playback and releases the player (the command still answers).
void releasePlayer(XPlayerState& state);

}  // namespace cinelle::tcl
