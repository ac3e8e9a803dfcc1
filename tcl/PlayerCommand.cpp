// The `player` command: the timeline mapping of the player panel.
#include "CommandSupport.h"
#include "CommandTable.h"
#include "PlayerMapping.h"
#include "Registration.h"
#include "Session.h"

namespace cinelle::tcl {
namespace {

// Every handler reaches the mapping through the call's session, so its values persist between
// calls and each interpreter's session keeps its own.
PlayerMapping& mapping(const Call& call) { return call.session.mapping; }

// init <vmin vmax npts fwidth zwidth canv_width>
int init(const Call& call) {
  // The table admits init only with exactly 8 words, so argv[2] to argv[7] are the six numbers in
  // the order of the usage line.
  int32_t a[6];
  for (int i = 0; i < 6; ++i) a[i] = parseInt(call.argv[2 + i]);
  // Replaces the whole mapping, so a selection moved by the set_ options is reset to the whole
  // movie.
  mapping(call) = PlayerMapping::init(a[0], a[1], a[2], a[3], a[4], a[5]);
  setResult(call.interp, "OK");
  return TCL_OK;
}

// One handler per field, picked by the member pointer written in the table:
// get<&PlayerMapping::p0> answers p0 as an integer.
template <int32_t PlayerMapping::*field>
int get(const Call& call) {
  return setIntResult(call.interp, mapping(call).*field);
}

// The conversion is a const member function taking one number; minArgs 3 guarantees that argv[2]
// exists.
template <int32_t (PlayerMapping::*convert)(int32_t) const>
int map(const Call& call) {
  return setIntResult(call.interp, (mapping(call).*convert)(parseInt(call.argv[2])));
}

// The setters answer the value given.
template <void (PlayerMapping::*setter)(int32_t)>
int set(const Call& call) {
  // The answer is the parsed argument, not a field read back: set_f0 answers the f given, although
  // setF0 derives v0 by rounding through a point index.
  const int32_t value = parseInt(call.argv[2]);
  (mapping(call).*setter)(value);
  return setIntResult(call.interp, value);
}

// Usage text shared by every option that takes one number.
constexpr const char* kOneNumber = "<#ARG>";

// The getters' help lines end in a blank.
const CommandTable& playerTable() {
  // clang-format off
  static const CommandTable table(
      "\", try player help\n",
      {
          {.name = "init", .usage = "<vmin vmax npts fwidth zwidth canv_width>",
           .help = " <vmin vmax npts fwidth zwidth canv_width>", .minArgs = 8, .maxArgs = 8,
           .handler = init},
          {.name = "get_p0", .help = " ", .handler = get<&PlayerMapping::p0>},
          {.name = "get_p1", .help = " ", .handler = get<&PlayerMapping::p1>},
          {.name = "get_v0", .help = " ", .handler = get<&PlayerMapping::v0>},
          {.name = "get_v1", .help = " ", .handler = get<&PlayerMapping::v1>},
          {.name = "get_f0", .help = " ", .handler = get<&PlayerMapping::f0>},
          {.name = "get_f1", .help = " ", .handler = get<&PlayerMapping::f1>},
          {.name = "v_to_f", .usage = kOneNumber, .help = " <v>", .minArgs = 3, .maxArgs = 3,
           .handler = map<&PlayerMapping::vToF>},
          {.name = "v_to_z", .usage = kOneNumber, .help = " <v>", .minArgs = 3, .maxArgs = 3,
           .handler = map<&PlayerMapping::vToZ>},
          {.name = "z_to_v", .usage = kOneNumber, .help = " <z>", .minArgs = 3, .maxArgs = 3,
           .handler = map<&PlayerMapping::zToV>},
          {.name = "f_to_p", .usage = kOneNumber, .help = " <f>", .minArgs = 3, .maxArgs = 3,
           .handler = map<&PlayerMapping::fToP>},
          {.name = "z_to_p", .usage = kOneNumber, .help = " <z>", .minArgs = 3, .maxArgs = 3,
           .handler = map<&PlayerMapping::zToP>},
          {.name = "p_to_z", .usage = kOneNumber, .help = " <p>", .minArgs = 3, .maxArgs = 3,
           .handler = map<&PlayerMapping::pToZ>},
          {.name = "p_to_v", .usage = kOneNumber, .help = " <p>", .minArgs = 3, .maxArgs = 3,
           .handler = map<&PlayerMapping::pToV>},
          {.name = "v_to_p", .usage = kOneNumber, .help = " <v>", .minArgs = 3, .maxArgs = 3,
           .handler = map<&PlayerMapping::vToP>},
          {.name = "set_v0", .usage = kOneNumber, .help = " <v0>", .minArgs = 3, .maxArgs = 3,
           .handler = set<&PlayerMapping::setV0>},
          {.name = "set_v1", .usage = kOneNumber, .help = " <v1>", .minArgs = 3, .maxArgs = 3,
           .handler = set<&PlayerMapping::setV1>},
          {.name = "set_f0", .usage = kOneNumber, .help = " <f0>", .minArgs = 3, .maxArgs = 3,
           .handler = set<&PlayerMapping::setF0>},
          {.name = "set_f1", .usage = kOneNumber, .help = " <f1>", .minArgs = 3, .maxArgs = 3,
           .handler = set<&PlayerMapping::setF1>},
          {.name = "help", .handler = answerHelp},
      });
  // clang-format on
  return table;
}

}  // namespace

// The table is a function-local static built on first use and shared by every interpreter; the
// mapping itself comes from each call's session.
void registerPlayerCommand(Tcl_Interp* interp) { playerTable().create(interp, "player"); }

}  // namespace cinelle::tcl
