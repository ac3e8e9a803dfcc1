/*
 * Implements the per-interpreter session: attach makes it once and stores it under one assoc-data
 * key with free as Tcl's delete proc, and of fetches it later. release closes the copier, clip,
 * video and player states in that order, and the destructor runs it too. RunningCommand and
 * MessageRoute are scope guards that set the running words and the message buffer on construction
 * and undo them on destruction.
 */
#include "Session.h"

#include <cstring>

#include "CommandSupport.h"
#include "ErrorList.h"
#include "FileInfo.h"
#include "MessageStream.h"
#include "Registration.h"

namespace cinelle::tcl {
namespace {
constexpr const char* kAssocKey = "Cinelle";
}

void VideoState::close() {
  movie.close();
  fileSize = 0;
  photo.reset();
}

bool ClipState::indexBelongsTo(const MovieIndex* movie) const {
  return movie && movie == index->movie() && movie->movieName() == movieName &&
         movie->nFrames() == movieFrames;
}

void ClipState::close() {
  detector.reset();
  index.reset();
}

void CopierState::close() {
  recorder.reset();
  source.close();
  sourceName.clear();
}

Session::Session(Tcl_Interp* interp) : interp_(interp), messages_(interp, kPrintPrefix) {}

Session::~Session() {
  release();
  // A route left behind by a call that never returned must not outlive the
  // buffer.
  if (messageStream().rdbuf() == &messages_) setMessageBuffer(nullptr);
}

Session& Session::attach(Tcl_Interp* interp) {
  if (auto* session = static_cast<Session*>(Tcl_GetAssocData(interp, kAssocKey, nullptr)))
    return *session;
  auto* session = new Session(interp);
  // free is the delete proc, so Tcl deletes the session together with the interpreter; a second
  // attach finds this one and makes none.
  Tcl_SetAssocData(interp, kAssocKey, free, session);
  return *session;
}

Session& Session::of(Tcl_Interp* interp) {
  // There is no null check, so this holds only after attach has run for interp, as
  // Cinelle_RegisterCommands does before creating any command.
  return *static_cast<Session*>(Tcl_GetAssocData(interp, kAssocKey, nullptr));
}

void Session::free(ClientData session, Tcl_Interp*) { delete static_cast<Session*>(session); }

void Session::release() {
  copier.close();
  clip.close();
  video.close();
  releasePlayer(xplayer);
}

bool Session::writesOverMovie(const std::string& file, std::string_view what) const {
  const Movie* movie = loadedMovie();
  if (!movie || !movie->isFileOf(file)) return false;
  pushError("Cannot write " + std::string(what) + " over the movie `" + file + "'.");
  return true;
}

bool Session::storeCallback(const char* script) {
  const std::size_t length = std::strlen(script);
  // A script of exactly 256 characters is accepted; on refusal the previously stored script stays.
  if (length > kMaxCallback) {
    pushError("callback string too long");
    return false;
  }
  callback_.assign(script, length);
  return true;
}

void Session::reportProgress(long long n) {
  const std::string command = callback_ + ' ' + std::to_string(n);
  // Saving and restoring the state keeps the calling command's result and error information; an
  // error in the script is dropped.
  Tcl_InterpState saved = Tcl_SaveInterpState(interp_, TCL_OK);
  Tcl_GlobalEval(interp_, command.c_str());
  Tcl_RestoreInterpState(interp_, saved);
}

int progressCallback(void* session, int n) {
  static_cast<Session*>(session)->reportProgress(n);
  return 0;
}

// The destructor clears running_ instead of restoring an earlier value, which holds only because
// refuseWhileRunning is checked before a run starts.
RunningCommand::RunningCommand(Session& session, std::string words) : session_(session) {
  session_.running_ = std::move(words);
}

RunningCommand::~RunningCommand() { session_.running_.clear(); }

bool refuseWhileRunning(const Session& session, std::string_view words) {
  const std::string& running = session.running();
  if (running.empty()) return false;
  std::string text = "`";
  text.append(words).append("' cannot be used while `").append(running).append("' is running.");
  setResult(session.interp(), text);
  return true;
}

// rdbuf installs the session's buffer and returns the one it replaced, which the destructor puts
// back; nested routes unwind in reverse order.
MessageRoute::MessageRoute(Session& session)
    : previous_(messageStream().rdbuf(&session.messages())) {}

MessageRoute::~MessageRoute() { messageStream().rdbuf(previous_); }

}  // namespace cinelle::tcl
