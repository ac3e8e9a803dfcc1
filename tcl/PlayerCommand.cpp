// The `player` command: the timeline mapping of the player panel.
#include "CommandSupport.h"
#include "CommandTable.h"
#include "PlayerMapping.h"
#include "Registration.h"
#include "Session.h"

namespace cinelle::tcl {
namespace {

PlayerMapping& mapping(const Call& call) { return call.session.mapping; }

// init <vmin vmax npts fwidth zwidth canv_width>
int init(const Call& call) {
  int32_t a[6];
  for (int i = 0; i < 6; ++i) a[i] = parseInt(call.argv[2 + i]);
  mapping(call) = PlayerMapping::init(a[0], a[1], a[2], a[3], a[4], a[5]);
  setResult(call.interp, "OK");
  return TCL_OK;
}

template <int32_t PlayerMapping::*field>
int get(const Call& call) {
  return setIntResult(call.interp, mapping(call).*field);
}

template <int32_t (PlayerMapping::*convert)(int32_t) const>
int map(const Call& call) {
  return setIntResult(call.interp, (mapping(call).*convert)(parseInt(call.argv[2])));
}

// The setters answer the value given.
template <void (PlayerMapping::*setter)(int32_t)>
int set(const Call& call) {
  const int32_t value = parseInt(call.argv[2]);
  (mapping(call).*setter)(value);
  return setIntResult(call.interp, value);
}

constexpr const char* kOneNumber = "<#ARG>";

// The getters' help lines end in a blank.
const CommandTable& playerTable() {
  static const CommandTable table(
      "\", try player help\n",
      {
          {"init", "<vmin vmax npts fwidth zwidth canv_width>",
           " <vmin vmax npts fwidth zwidth canv_width>", 8, 8, init},
          {"get_p0", "", " ", 2, kAnyCount, get<&PlayerMapping::p0>},
          {"get_p1", "", " ", 2, kAnyCount, get<&PlayerMapping::p1>},
          {"get_v0", "", " ", 2, kAnyCount, get<&PlayerMapping::v0>},
          {"get_v1", "", " ", 2, kAnyCount, get<&PlayerMapping::v1>},
          {"get_f0", "", " ", 2, kAnyCount, get<&PlayerMapping::f0>},
          {"get_f1", "", " ", 2, kAnyCount, get<&PlayerMapping::f1>},
          {"v_to_f", kOneNumber, " <v>", 3, 3, map<&PlayerMapping::vToF>},
          {"v_to_z", kOneNumber, " <v>", 3, 3, map<&PlayerMapping::vToZ>},
          {"z_to_v", kOneNumber, " <z>", 3, 3, map<&PlayerMapping::zToV>},
          {"f_to_p", kOneNumber, " <f>", 3, 3, map<&PlayerMapping::fToP>},
          {"z_to_p", kOneNumber, " <z>", 3, 3, map<&PlayerMapping::zToP>},
          {"p_to_z", kOneNumber, " <p>", 3, 3, map<&PlayerMapping::pToZ>},
          {"p_to_v", kOneNumber, " <p>", 3, 3, map<&PlayerMapping::pToV>},
          {"v_to_p", kOneNumber, " <v>", 3, 3, map<&PlayerMapping::vToP>},
          {"set_v0", kOneNumber, " <v0>", 3, 3, set<&PlayerMapping::setV0>},
          {"set_v1", kOneNumber, " <v1>", 3, 3, set<&PlayerMapping::setV1>},
          {"set_f0", kOneNumber, " <f0>", 3, 3, set<&PlayerMapping::setF0>},
          {"set_f1", kOneNumber, " <f1>", 3, 3, set<&PlayerMapping::setF1>},
          {"help", "", "", 2, kAnyCount, answerHelp},
      });
  return table;
}

}  // namespace

void registerPlayerCommand(Tcl_Interp* interp) { playerTable().create(interp, "player"); }

}  // namespace cinelle::tcl
