// The `player` command: the timeline mapping of the player panel.
#include "CommandSupport.h"
#include "Commands.h"
#include "PlayerMapping.h"

namespace cinelle::tcl {
namespace {

enum PlayerOption {
  kInit, kGetP0, kGetP1, kGetV0, kGetV1, kGetF0, kGetF1, kVToF, kVToZ, kZToV, kFToP, kZToP, kPToZ,
  kPToV, kVToP, kSetV0, kSetV1, kSetF0, kSetF1, kHelp
};

constexpr const char* kOneNumber = "<#ARG>";

const OptionTable& playerOptions() {
  static const OptionTable table(
      "\", try player help\n",
      {
          {"init", "<vmin vmax npts fwidth zwidth canv_width>", "", 8, 8},
          {"get_p0", "", "", 2, kAnyCount},
          {"get_p1", "", "", 2, kAnyCount},
          {"get_v0", "", "", 2, kAnyCount},
          {"get_v1", "", "", 2, kAnyCount},
          {"get_f0", "", "", 2, kAnyCount},
          {"get_f1", "", "", 2, kAnyCount},
          {"v_to_f", kOneNumber, "", 3, 3},
          {"v_to_z", kOneNumber, "", 3, 3},
          {"z_to_v", kOneNumber, "", 3, 3},
          {"f_to_p", kOneNumber, "", 3, 3},
          {"z_to_p", kOneNumber, "", 3, 3},
          {"p_to_z", kOneNumber, "", 3, 3},
          {"p_to_v", kOneNumber, "", 3, 3},
          {"v_to_p", kOneNumber, "", 3, 3},
          {"set_v0", kOneNumber, "", 3, 3},
          {"set_v1", kOneNumber, "", 3, 3},
          {"set_f0", kOneNumber, "", 3, 3},
          {"set_f1", kOneNumber, "", 3, 3},
          {"help", "", "", 2, kAnyCount},
      });
  return table;
}

// The help lines differ from the usage texts (the getters show a trailing
// blank), so they are listed here.
std::string helpText(const char* word) {
  static const char* const kLines[] = {
      " init <vmin vmax npts fwidth zwidth canv_width>\n", " get_p0 \n", " get_p1 \n", " get_v0 \n",
      " get_v1 \n", " get_f0 \n", " get_f1 \n", " v_to_f <v>\n", " v_to_z <v>\n", " z_to_v <z>\n",
      " f_to_p <f>\n", " z_to_p <z>\n", " p_to_z <p>\n", " p_to_v <p>\n", " v_to_p <v>\n",
      " set_v0 <v0>\n", " set_v1 <v1>\n", " set_f0 <f0>\n", " set_f1 <f1>\n", " help\n"};
  std::string text = "---------------HELP!--------------\n";
  for (const char* line : kLines) {
    text += word;
    text += line;
  }
  return text;
}

PlayerMapping& mapping() {
  static PlayerMapping instance;
  return instance;
}

int playerCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  int status = TCL_OK;
  // Without an option the help text is the answer, as for `help`.
  if (argc < 2) {
    Tcl_ResetResult(interp);
    setResult(interp, helpText(argv[0]));
    return TCL_OK;
  }
  const int option = playerOptions().dispatch(interp, argc, argv, &status);
  if (option < 0) return status;

  PlayerMapping& m = mapping();
  const int32_t n = argc > 2 ? parseInt(argv[2]) : 0;
  switch (option) {
    case kInit: {
      int32_t a[6];
      for (int i = 0; i < 6; ++i) a[i] = parseInt(argv[2 + i]);
      m = PlayerMapping::init(a[0], a[1], a[2], a[3], a[4], a[5]);
      setResult(interp, "OK");
      return TCL_OK;
    }
    case kGetP0: return setIntResult(interp, m.p0);
    case kGetP1: return setIntResult(interp, m.p1);
    case kGetV0: return setIntResult(interp, m.v0);
    case kGetV1: return setIntResult(interp, m.v1);
    case kGetF0: return setIntResult(interp, m.f0);
    case kGetF1: return setIntResult(interp, m.f1);
    case kVToF: return setIntResult(interp, m.vToF(n));
    case kVToZ: return setIntResult(interp, m.vToZ(n));
    case kZToV: return setIntResult(interp, m.zToV(n));
    case kFToP: return setIntResult(interp, m.fToP(n));
    case kZToP: return setIntResult(interp, m.zToP(n));
    case kPToZ: return setIntResult(interp, m.pToZ(n));
    case kPToV: return setIntResult(interp, m.pToV(n));
    case kVToP: return setIntResult(interp, m.vToP(n));
    case kSetV0: m.setV0(n); return setIntResult(interp, n);
    case kSetV1: m.setV1(n); return setIntResult(interp, n);
    case kSetF0: m.setF0(n); return setIntResult(interp, n);
    case kSetF1: m.setF1(n); return setIntResult(interp, n);
    default:
      setResult(interp, helpText(argv[0]));
      return TCL_OK;
  }
}

}  // namespace

void registerPlayerCommand(Tcl_Interp* interp) {
  playerOptions();
  Tcl_CreateCommand(interp, "player", playerCmd, nullptr, nullptr);
}

}  // namespace cinelle::tcl
