#include "CommandTable.h"

#include "CommandSupport.h"
#include "Session.h"

namespace cinelle::tcl {

CommandTable::CommandTable(std::string invalidSuffix, std::initializer_list<Option> options)
    : invalidSuffix_(std::move(invalidSuffix)), options_(options) {}

const Option* CommandTable::find(std::string_view word) const {
  for (const Option& option : options_)
    if (word == option.name) return &option;
  return nullptr;
}

std::string CommandTable::helpText(const char* commandWord) const {
  std::string text = "---------------HELP!--------------\n";
  for (const Option& option : options_) {
    if (!option.help) continue;
    text.append(commandWord).append(" ").append(option.name).append(option.help).append("\n");
  }
  return text;
}

namespace {

bool countFits(const Option& option, int argc) {
  return argc >= option.minArgs && (option.maxArgs == kAnyCount || argc <= option.maxArgs);
}

}  // namespace

int CommandTable::run(Session& session, Tcl_Interp* interp, int argc, const char* argv[]) const {
  Tcl_ResetResult(interp);
  if (argc < 2) {
    setResult(interp, helpText(argv[0]));
    return TCL_OK;
  }
  const Option* option = find(argv[1]);
  if (!option) return fail(interp, std::string("invalid option \"") + argv[1] + invalidSuffix_);
  const Call call{interp, session, *this, argc, argv};
  if (!countFits(*option, argc)) return wrongArgs(interp, call.words(), option->usage);
  MessageRoute route(session);
  return option->handler(call);
}

void CommandTable::create(Tcl_Interp* interp, const char* word) const {
  auto command = [](ClientData table, Tcl_Interp* interp, int argc, const char* argv[]) {
    return static_cast<const CommandTable*>(table)->run(Session::of(interp), interp, argc, argv);
  };
  Tcl_CreateCommand(interp, word, command, const_cast<CommandTable*>(this), nullptr);
}

int answerHelp(const Call& call) {
  setResult(call.interp, call.table.helpText(call.argv[0]));
  return TCL_OK;
}

}  // namespace cinelle::tcl
