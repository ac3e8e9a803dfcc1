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
#include <memory>
#include <string>
#include <string_view>

#include "Detectors.h"
#include "EditRecorder.h"
#include "MessageBuffer.h"
#include "Movie.h"
#include "MoviePlayer.h"
#include "PlayerMapping.h"
#include "ShotIndex.h"
#include "TkPhoto.h"

namespace cinelle::tcl {

// The `video` command's movie.
struct VideoState {
  Movie movie;
  long fileSize = 0;
  std::unique_ptr<TkPhoto> photo;  // the display photo of openTkPhoto
  // The conversion of pictures to RGB, kept from movie to movie.
  ColourRange colourRange = ColourRange::Full;

  void close();
};

// The `clip` command's shot index and the detector of a running pass. The
// index is made for the movie loaded at `clip new`; its name and frame
// count tell a later load (which may reuse the same address) from that
// movie.
struct ClipState {
  std::unique_ptr<ShotIndex> index;
  std::unique_ptr<ShotDetector> detector;
  std::string movieName;
  int movieFrames = 0;

  bool indexBelongsTo(const MovieIndex* movie) const;
  void close();
};

// The `copier` command's recorder and its current source, independent of
// the loaded movie.
struct CopierState {
  std::unique_ptr<EditRecorder> recorder;
  std::string sourceName;
  Movie source;

  void close();  // completes the output
};

// The `xplayer` command's pipeline and the Tk window it draws into.
struct XPlayerState {
  // Made afresh when the session is released, as at the start.
  std::unique_ptr<player::MoviePlayer> player = std::make_unique<player::MoviePlayer>();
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

  // The movie loaded by `video open`, or nullptr.
  Movie* loadedMovie() { return video.movie.isOpen() ? &video.movie : nullptr; }
  const Movie* loadedMovie() const { return video.movie.isOpen() ? &video.movie : nullptr; }

  // True, with the record "Cannot write WHAT over the movie `FILE'."
  // pushed, when file is the loaded movie under any name.
  bool writesOverMovie(const std::string& file, std::string_view what) const;

  // The progress callback script of the most recent call that accepted
  // one. Storing a script longer than kMaxCallback characters pushes
  // "callback string too long" and fails.
  static constexpr std::size_t kMaxCallback = 256;
  bool storeCallback(const char* script);
  const std::string& storedCallback() const { return callback_; }
  // Evaluates the stored script with " n" appended at global level;
  // ignores the outcome and keeps the interpreter's result.
  void reportProgress(long long n);

  // The words of the command whose callback scripts are running ("video
  // genIndex"), or "" when none runs (see RunningCommand).
  const std::string& running() const { return running_; }

  VideoState video;       // `video`
  ClipState clip;         // `clip`
  CopierState copier;     // `copier`
  PlayerMapping mapping;  // `player`
  XPlayerState xplayer;   // `xplayer`

 private:
  explicit Session(Tcl_Interp* interp);
  ~Session();
  static void free(ClientData session, Tcl_Interp* interp);

  friend class RunningCommand;

  Tcl_Interp* interp_;
  MessageBuffer messages_;
  std::string callback_;
  std::string running_;
};

// The core's progress callback: reportProgress of the session given as
// clientData; returns 0 (go on).
int progressCallback(void* session, int n);

// A command whose callback scripts run while it works on the movie, the
// shot index or a detector (video genIndex, the clip passes). While one
// runs, a script must not free or move what it uses: options that need
// the session idle are refused (kNeedsIdle). Runs do not nest: the refusal
// comes first.
class RunningCommand {
 public:
  RunningCommand(Session& session, std::string words);
  ~RunningCommand();
  RunningCommand(const RunningCommand&) = delete;
  RunningCommand& operator=(const RunningCommand&) = delete;

 private:
  Session& session_;
};

// When a command of the session is running its callbacks: the result
// "`WORDS' cannot be used while `RUNNING' is running." and true (the caller
// returns TCL_ERROR).
bool refuseWhileRunning(const Session& session, std::string_view words);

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
