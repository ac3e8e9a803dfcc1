// The `xplayer` command: real-time playback with sound inside a window of
// the GUI (player/MoviePlayer on GStreamer). The pipeline's bus is read on
// the interpreter's thread: from a Tcl timer while playing, and whenever the
// script asks whether it still plays or which frame is shown.
#include <tk.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "CommandSupport.h"
#include "CommandTable.h"
#include "MoviePlayer.h"
#include "MpegElements.h"
#include "Registration.h"
#include "Session.h"
#include "TkPhoto.h"

namespace cinelle::tcl {
namespace {

using player::MoviePlayer;

constexpr const char* kNotInstalled =
    "GStreamer has not been installed - using internal player.\n"
    "Installing GStreamer will give you audio and real-time\n"
    "video. Refer to the Cinelle documentation for details\n"
    "on installing the Debian packages gstreamer1.0-plugins-base and gstreamer1.0-x.";

// While playing, the bus is read this often (ms).
constexpr int kPollInterval = 20;

XPlayerState& state(const Call& call) { return call.session.xplayer; }

void stopPolling(XPlayerState& s) {
  if (s.timer) Tcl_DeleteTimerHandler(s.timer);
  s.timer = nullptr;
}

void onPollTimer(ClientData state) {
  auto& s = *static_cast<XPlayerState*>(state);
  s.timer = nullptr;
  s.player->poll();
  if (s.player->playing()) s.timer = Tcl_CreateTimerHandler(kPollInterval, onPollTimer, &s);
}

void startPolling(XPlayerState& s) {
  if (!s.timer && s.player->playing())
    s.timer = Tcl_CreateTimerHandler(kPollInterval, onPollTimer, &s);
}

void onOwnerEvent(ClientData state, XEvent* event);

void forgetOwner(XPlayerState& s) {
  if (s.owner) Tk_DeleteEventHandler(s.owner, StructureNotifyMask, onOwnerEvent, &s);
  s.owner = nullptr;
}

// Stops playback and releases the pipeline, as quit does.
void quitPlayer(XPlayerState& s) {
  stopPolling(s);
  forgetOwner(s);
  s.player->tearDown();
  s.initialised = false;
}

// A window that goes away while the sink draws into it would end the
// process with an X error: the player quits first (Tk reports the
// destruction before the X window is destroyed, also when the program
// exits).
void onOwnerEvent(ClientData state, XEvent* event) {
  if (event->type != DestroyNotify) return;
  auto& s = *static_cast<XPlayerState*>(state);
  s.owner = nullptr;  // Tk drops the handlers of a destroyed window itself
  quitPlayer(s);
}

// The Tk window with this X window id in this application, or null.
Tk_Window tkWindow(Tcl_Interp* interp, uint64_t id) {
  if (!id || !hasTk(interp)) return nullptr;
  Tk_Window main = Tk_MainWindow(interp);
  if (!main) return nullptr;
  return Tk_IdToWindow(Tk_Display(main), static_cast<Window>(id));
}

int answerOk(const Call& call) {
  setResult(call.interp, "OK");
  return TCL_OK;
}

// init <window_id>: the player draws only into a window of this
// application: an X window that does not exist would end the process from
// inside the video sink. Anything else gets the sink's own window.
int init(const Call& call) {
  XPlayerState& s = state(call);
  quitPlayer(s);
  const uint64_t id = std::strtoull(call.argv[2], nullptr, 16);
  Tk_Window owner = tkWindow(call.interp, id);
  s.window = owner ? id : 0;
  s.initialised = s.player->setUp(s.window) == MoviePlayer::SetUp::kReady;
  if (s.initialised && owner) {
    s.owner = owner;
    Tk_CreateEventHandler(owner, StructureNotifyMask, onOwnerEvent, &s);
  }
  setResult(call.interp, s.initialised ? "OK" : kNotInstalled);
  return TCL_OK;
}

int quit(const Call& call) {
  quitPlayer(state(call));
  return answerOk(call);
}

// open <filename> <nframes> <nbytes> <nominalframerate>: the notice about
// missing elements is shown once.
int open(const Call& call) {
  XPlayerState& s = state(call);
  stopPolling(s);
  s.player->load(call.argv[2], parseReal(call.argv[3]), parseReal(call.argv[5]));
  const auto& missing = s.player->missingElements();
  if (!missing.empty() && s.player->isSetUp() && !s.noticeShown) {
    s.noticeShown = true;
    showMessageBox(call.interp, player::kMissingElementsTitle,
                   player::missingElementsNotice(missing));
  }
  return answerOk(call);
}

// close: the pipeline starts afresh on the same window.
int close(const Call& call) {
  XPlayerState& s = state(call);
  if (!s.initialised) return quit(call);
  stopPolling(s);
  s.player->tearDown();
  if (s.player->setUp(s.window) != MoviePlayer::SetUp::kReady) quitPlayer(s);
  return answerOk(call);
}

// The options that pass a frame (after the byte offset) or a number to the
// player and answer "OK".
template <void (MoviePlayer::*action)(int64_t)>
int passFrame(const Call& call) {
  ((*state(call).player).*action)(parseInt(call.argv[3]));
  return answerOk(call);
}

template <void (MoviePlayer::*action)(double)>
int passReal(const Call& call) {
  ((*state(call).player).*action)(parseReal(call.argv[2]));
  return answerOk(call);
}

int setLoop(const Call& call) {
  state(call).player->setLooping(parseInt(call.argv[2]) != 0);
  return answerOk(call);
}

int zoom(const Call& call) {
  XPlayerState& s = state(call);
  if (Tk_Window window = tkWindow(call.interp, s.window))
    s.player->fitTo(Tk_Width(window), Tk_Height(window));
  return answerOk(call);
}

int play(const Call& call) {
  XPlayerState& s = state(call);
  s.player->play();
  startPolling(s);
  return answerOk(call);
}

int pause(const Call& call) {
  state(call).player->pause();
  return answerOk(call);
}

int getPos(const Call& call) { return setIntResult(call.interp, 0); }

int getFrameNum(const Call& call) {
  MoviePlayer& p = *state(call).player;
  Tcl_Sleep(200);
  p.poll();
  return setIntResult(call.interp, p.frameOnScreen());
}

// frameNow: the frame on screen at once, for a caller that follows the
// playback at the display's pace (getFrameNum first lets a seek settle).
// Not listed in the help text.
int frameNow(const Call& call) {
  MoviePlayer& p = *state(call).player;
  p.poll();
  return setIntResult(call.interp, p.frameOnScreen());
}

int isPlaying(const Call& call) {
  MoviePlayer& p = *state(call).player;
  p.poll();
  return setIntResult(call.interp, p.playing() ? 2 : 0);
}

constexpr const char* kOffsetAndFrame = "<byte offset> <frame number>";

const CommandTable& xplayerTable() {
  // clang-format off
  static const CommandTable table(
      "\", try xplayer help\n",
      {
          {.name = "init", .usage = "<window_id>", .help = " <window_id>", .minArgs = 3,
           .handler = init},
          {.name = "quit", .handler = quit},
          {.name = "open", .usage = "<filename> <nframes> <nbytes> <nominalframerate>",
           .help = " <filename> <nframes> <nbytes> [<is_sys_stream>]", .minArgs = 6,
           .handler = open},
          {.name = "close", .handler = close},
          {.name = "clipStart", .usage = kOffsetAndFrame, .help = " <offset> <frame_num>",
           .minArgs = 4, .maxArgs = 4, .handler = passFrame<&MoviePlayer::setClipStart>},
          {.name = "playFrom", .usage = kOffsetAndFrame, .help = " <offset> <frame_num>",
           .minArgs = 4, .maxArgs = 4, .handler = passFrame<&MoviePlayer::playFrom>},
          {.name = "clipEnd", .usage = "<byte offset>  <frame number>",
           .help = " <offset> <frame_num>", .minArgs = 4, .maxArgs = 4,
           .handler = passFrame<&MoviePlayer::setClipEnd>},
          {.name = "setLoop", .usage = "<byte offset>", .help = " <1 or 0>", .minArgs = 3,
           .maxArgs = 3, .handler = setLoop},
          {.name = "zoom", .usage = "<1 or 2 or 3>", .help = " <1 or 2>", .minArgs = 3,
           .maxArgs = 3, .handler = zoom},
          {.name = "play", .handler = play},
          {.name = "pause", .handler = pause},
          {.name = "step", .handler = answerOk},
          {.name = "getPos", .handler = getPos},
          {.name = "getFrameNum", .handler = getFrameNum},
          {.name = "frameNow", .help = nullptr, .handler = frameNow},
          {.name = "isPlaying", .handler = isPlaying},
          {.name = "setVolume", .usage = "<volume>", .minArgs = 3, .maxArgs = 3,
           .handler = passReal<&MoviePlayer::setVolume>},
          {.name = "setRate", .usage = "<rate>", .help = " <rate>", .minArgs = 3, .maxArgs = 3,
           .handler = passReal<&MoviePlayer::setFrameRate>},
          {.name = "help", .handler = answerHelp},
      });
  // clang-format on
  return table;
}

}  // namespace

void registerXPlayerCommand(Tcl_Interp* interp) { xplayerTable().create(interp, "xplayer"); }

void releasePlayer(XPlayerState& state) {
  quitPlayer(state);
  state.player = std::make_unique<MoviePlayer>();
  state.window = 0;
}

}  // namespace cinelle::tcl
