// The `xplayer` command: real-time playback with sound inside a window of
// the GUI (player/MoviePlayer on GStreamer). The pipeline's bus is read on
// the interpreter's thread: from a Tcl timer while playing, and whenever the
// script asks whether it still plays or which frame is shown.
#include <tk.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "CommandSupport.h"
#include "Commands.h"
#include "MoviePlayer.h"
#include "MpegElements.h"
#include "TkPhoto.h"

namespace cinelle::tcl {
namespace {

using player::MoviePlayer;

enum XPlayerOption {
  kInit,
  kQuit,
  kOpen,
  kClose,
  kClipStart,
  kPlayFrom,
  kSetLoop,
  kClipEnd,
  kZoom,
  kPlay,
  kPause,
  kStep,
  kGetPos,
  kGetFrameNum,
  kIsPlaying,
  kSetVolume,
  kSetRate,
  kHelp
};

constexpr const char* kOffsetAndFrame = "<byte offset> <frame number>";

const OptionTable& xplayerOptions() {
  static const OptionTable table(
      "\", try xplayer help\n",
      {
          {"init", "<window_id>", "", 3, kAnyCount},
          {"quit", "", "", 2, kAnyCount},
          {"open", "<filename> <nframes> <nbytes> <nominalframerate>", "", 6, kAnyCount},
          {"close", "", "", 2, kAnyCount},
          {"clipStart", kOffsetAndFrame, "", 4, 4},
          {"playFrom", kOffsetAndFrame, "", 4, 4},
          {"setLoop", "<byte offset>", "", 3, 3},
          {"clipEnd", "<byte offset>  <frame number>", "", 4, 4},
          {"zoom", "<1 or 2 or 3>", "", 3, 3},
          {"play", "", "", 2, kAnyCount},
          {"pause", "", "", 2, kAnyCount},
          {"step", "", "", 2, kAnyCount},
          {"getPos", "", "", 2, kAnyCount},
          {"getFrameNum", "", "", 2, kAnyCount},
          {"isPlaying", "", "", 2, kAnyCount},
          {"setVolume", "<volume>", "", 3, 3},
          {"setRate", "<rate>", "", 3, 3},
          {"help", "", "", 2, kAnyCount},
      });
  return table;
}

// The help lines are not the usage texts, nor in the same order.
std::string helpText(const char* word) {
  static const char* const kLines[] = {" init <window_id>\n",
                                       " quit\n",
                                       " open <filename> <nframes> <nbytes> [<is_sys_stream>]\n",
                                       " close\n",
                                       " clipStart <offset> <frame_num>\n",
                                       " playFrom <offset> <frame_num>\n",
                                       " clipEnd <offset> <frame_num>\n",
                                       " setLoop <1 or 0>\n",
                                       " zoom <1 or 2>\n",
                                       " play\n",
                                       " pause\n",
                                       " step\n",
                                       " getPos\n",
                                       " getFrameNum\n",
                                       " isPlaying\n",
                                       " setVolume\n",
                                       " setRate <rate>\n",
                                       " help\n"};
  std::string text = "---------------HELP!--------------\n";
  for (const char* line : kLines) {
    text += word;
    text += line;
  }
  return text;
}

constexpr const char* kNotInstalled =
    "GStreamer has not been installed - using internal player.\n"
    "Installing GStreamer will give you audio and real-time\n"
    "video. Refer to the Cinelle documentation for details\n"
    "on installing the Debian packages gstreamer1.0-plugins-base and gstreamer1.0-x.";

// While playing, the bus is read this often (ms).
constexpr int kPollInterval = 20;

struct XPlayerState {
  MoviePlayer player;
  bool initialised = false;  // init succeeded and no quit since
  uint64_t window = 0;
  Tk_Window owner = nullptr;  // the Tk window drawn into, watched for its destruction
  Tcl_TimerToken timer = nullptr;
};

std::unique_ptr<XPlayerState>& stateHolder() {
  static std::unique_ptr<XPlayerState> state;
  return state;
}

XPlayerState& state() {
  auto& holder = stateHolder();
  if (!holder) holder = std::make_unique<XPlayerState>();
  return *holder;
}

// The notice about missing elements is shown once per run of the program.
bool& noticeShown() {
  static bool shown = false;
  return shown;
}

void stopPolling(XPlayerState& s) {
  if (s.timer) Tcl_DeleteTimerHandler(s.timer);
  s.timer = nullptr;
}

void onPollTimer(ClientData) {
  XPlayerState& s = state();
  s.timer = nullptr;
  s.player.poll();
  if (s.player.playing()) s.timer = Tcl_CreateTimerHandler(kPollInterval, onPollTimer, nullptr);
}

void onOwnerEvent(ClientData, XEvent* event);

void forgetOwner(XPlayerState& s) {
  if (s.owner) Tk_DeleteEventHandler(s.owner, StructureNotifyMask, onOwnerEvent, nullptr);
  s.owner = nullptr;
}

// Stops playback and releases the pipeline, as quit does.
void quitPlayer(XPlayerState& s) {
  stopPolling(s);
  forgetOwner(s);
  s.player.tearDown();
  s.initialised = false;
}

// A window that goes away while the sink draws into it would end the
// process with an X error: the player quits first (Tk reports the
// destruction before the X window is destroyed, also when the program
// exits).
void onOwnerEvent(ClientData, XEvent* event) {
  if (event->type != DestroyNotify) return;
  XPlayerState& s = state();
  s.owner = nullptr;  // Tk drops the handlers of a destroyed window itself
  quitPlayer(s);
}

void startPolling(XPlayerState& s) {
  if (!s.timer && s.player.playing())
    s.timer = Tcl_CreateTimerHandler(kPollInterval, onPollTimer, nullptr);
}

// The Tk window with this X window id in this application, or null.
Tk_Window tkWindow(Tcl_Interp* interp, uint64_t id) {
  if (!id || !hasTk(interp)) return nullptr;
  Tk_Window main = Tk_MainWindow(interp);
  if (!main) return nullptr;
  return Tk_IdToWindow(Tk_Display(main), static_cast<Window>(id));
}

// The player draws only into a window of this application: an X window
// that does not exist would end the process from inside the video sink.
// Anything else gets the sink's own window.
int initPlayer(Tcl_Interp* interp, const char* windowId) {
  XPlayerState& s = state();
  quitPlayer(s);
  const uint64_t id = std::strtoull(windowId, nullptr, 16);
  Tk_Window owner = tkWindow(interp, id);
  s.window = owner ? id : 0;
  s.initialised = s.player.setUp(s.window) == MoviePlayer::SetUp::kReady;
  if (s.initialised && owner) {
    s.owner = owner;
    Tk_CreateEventHandler(owner, StructureNotifyMask, onOwnerEvent, nullptr);
  }
  Tcl_ResetResult(interp);
  setResult(interp, s.initialised ? "OK" : kNotInstalled);
  return TCL_OK;
}

void openMovie(Tcl_Interp* interp, const char* argv[]) {
  XPlayerState& s = state();
  stopPolling(s);
  s.player.load(argv[2], parseReal(argv[3]), parseReal(argv[5]));
  const auto& missing = s.player.missingElements();
  if (!missing.empty() && s.player.isSetUp() && !noticeShown()) {
    noticeShown() = true;
    showMessageBox(interp, player::kMissingElementsTitle, player::missingElementsNotice(missing));
  }
}

void fitToWindow(Tcl_Interp* interp) {
  XPlayerState& s = state();
  if (Tk_Window window = tkWindow(interp, s.window))
    s.player.fitTo(Tk_Width(window), Tk_Height(window));
}

int xplayerCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2) {
    Tcl_ResetResult(interp);
    setResult(interp, helpText(argv[0]));
    return TCL_OK;
  }
  int status = TCL_OK;
  const int option = xplayerOptions().dispatch(interp, argc, argv, &status);
  if (option < 0) return status;

  XPlayerState& s = state();
  MoviePlayer& p = s.player;
  switch (option) {
    case kInit:
      return initPlayer(interp, argv[2]);
    case kQuit:
      quitPlayer(s);
      break;
    case kOpen:
      openMovie(interp, argv);
      break;
    case kClose:
      if (!s.initialised) {
        quitPlayer(s);
        break;
      }
      stopPolling(s);
      p.tearDown();
      if (p.setUp(s.window) != MoviePlayer::SetUp::kReady) quitPlayer(s);
      break;
    case kClipStart:
      p.setClipStart(parseInt(argv[3]));
      break;
    case kPlayFrom:
      p.playFrom(parseInt(argv[3]));
      break;
    case kSetLoop:
      p.setLooping(parseInt(argv[2]) != 0);
      break;
    case kClipEnd:
      p.setClipEnd(parseInt(argv[3]));
      break;
    case kZoom:
      fitToWindow(interp);
      break;
    case kPlay:
      p.play();
      startPolling(s);
      break;
    case kPause:
      p.pause();
      break;
    case kStep:
      break;
    case kGetPos:
      return setIntResult(interp, 0);
    case kGetFrameNum:
      Tcl_Sleep(200);
      p.poll();
      return setIntResult(interp, p.frameOnScreen());
    case kIsPlaying:
      p.poll();
      return setIntResult(interp, p.playing() ? 2 : 0);
    case kSetVolume:
      p.setVolume(parseReal(argv[2]));
      break;
    case kSetRate:
      p.setFrameRate(parseReal(argv[2]));
      break;
    default:
      setResult(interp, helpText(argv[0]));
      return TCL_OK;
  }
  setResult(interp, "OK");
  return TCL_OK;
}

}  // namespace

void registerXPlayerCommand(Tcl_Interp* interp) {
  xplayerOptions();
  Tcl_CreateCommand(interp, "xplayer", xplayerCmd, nullptr, nullptr);
}

void xplayerCleanUp() {
  auto& holder = stateHolder();
  if (!holder) return;
  quitPlayer(*holder);
  holder.reset();
}

}  // namespace cinelle::tcl
