#include "Session.h"

#include "Commands.h"
#include "MessageStream.h"

namespace cinelle::tcl {
namespace {
constexpr const char* kAssocKey = "Cinelle";
}

Session::Session(Tcl_Interp* interp) : interp_(interp), messages_(interp, kPrintPrefix) {}

Session::~Session() {
  releasePlayer(xplayer);
  // A route left behind by a call that never returned must not outlive the buffer.
  if (messageStream().rdbuf() == &messages_) setMessageBuffer(nullptr);
}

Session& Session::attach(Tcl_Interp* interp) {
  if (auto* session = static_cast<Session*>(Tcl_GetAssocData(interp, kAssocKey, nullptr)))
    return *session;
  auto* session = new Session(interp);
  Tcl_SetAssocData(interp, kAssocKey, free, session);
  return *session;
}

Session& Session::of(Tcl_Interp* interp) {
  return *static_cast<Session*>(Tcl_GetAssocData(interp, kAssocKey, nullptr));
}

void Session::free(ClientData session, Tcl_Interp*) { delete static_cast<Session*>(session); }

void Session::release() {
  copierCleanUp();
  clipCleanUp();
  videoCleanUp();
  releasePlayer(xplayer);
}

MessageRoute::MessageRoute(Session& session)
    : previous_(messageStream().rdbuf(&session.messages())) {}

MessageRoute::~MessageRoute() { messageStream().rdbuf(previous_); }

}  // namespace cinelle::tcl
